//===- ExportVerilog.cpp - SystemVerilog from scheduled pipelines ---------===//
//
// Each scheduled pipeline becomes one module. Every value of the body is one
// signal, named as the printed IR names it, so values used across stages
// (stage-invariant values) are simply the same wire. A stage becomes its
// control signals (valid register, enable, fire) and one `assign` per
// operation; each stage boundary becomes one `always_ff` that updates the
// next stage's valid bit, the registers of the `pipeline.stage` and the
// latency registers that advance across it.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Target/ExportVerilog.h"

#include "VerilogNames.h"

#include "pipeline/ConstantFolding.h"
#include "pipeline/HardwareLimits.h"
#include "pipeline/HardwareWidth.h"
#include "pipeline/Passes.h"
#include "pipeline/PipelineQueries.h"
#include "pipeline/Scheduling.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/AsmState.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/TypeSwitch.h"
#include "llvm/Support/StringSaver.h"

#include <charconv>
#include <deque>

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::verilog;

namespace {
/// Prints as `file:line:col`, looking through names, call sites and fusions,
/// or as "unknown location".
struct PrintLocation {
  Location loc;
};
/// Prints the declaration range of a `width`-bit signal, with its space.
struct PrintRange {
  unsigned width;
};
/// Prints a number in decimal: each line carries a few, and formatting them
/// in place costs a fraction of `raw_ostream`'s general integer output.
struct PrintDecimal {
  uint64_t value;
};
} // namespace

static llvm::raw_ostream &operator<<(llvm::raw_ostream &os,
                                     PrintDecimal number) {
  char digits[20];
  char *end = std::to_chars(digits, std::end(digits), number.value).ptr;
  return os.write(digits, end - digits);
}

static llvm::raw_ostream &operator<<(llvm::raw_ostream &os,
                                     PrintLocation location) {
  Location loc = location.loc;
  if (auto file = dyn_cast<FileLineColLoc>(loc))
    return os << CommentText{file.getFilename().getValue()} << ':'
              << PrintDecimal{file.getLine()} << ':'
              << PrintDecimal{file.getColumn()};
  if (auto name = dyn_cast<NameLoc>(loc))
    return os << PrintLocation{name.getChildLoc()};
  if (auto call = dyn_cast<CallSiteLoc>(loc))
    return os << PrintLocation{call.getCallee()};
  if (auto fused = dyn_cast<FusedLoc>(loc);
      fused && !fused.getLocations().empty())
    return os << PrintLocation{fused.getLocations().front()};
  return os << "unknown location";
}

static llvm::raw_ostream &operator<<(llvm::raw_ostream &os, PrintRange range) {
  if (range.width == 1)
    return os;
  return os << '[' << PrintDecimal{range.width - 1} << ":0] ";
}

static std::string getRangeText(unsigned width) {
  std::string text;
  llvm::raw_string_ostream os(text);
  os << PrintRange{width};
  return text;
}

/// Returns `text` quoted and escaped so that it fits in a line comment.
static std::string quote(llvm::StringRef text) {
  std::string quoted;
  llvm::raw_string_ostream os(quoted);
  os << '"' << CommentText{text} << '"';
  return quoted;
}

/// The widest literal or replication in the generated code: Verilator
/// refuses literals of more than 65,536 bits and warns of replications of
/// more than 8,192, so wider ones are written as concatenations of parts of
/// at most this width.
static constexpr unsigned kMaxLiteralBits = 4096;

/// Returns `count` copies of the one-bit expression `bit`.
static std::string replicate(unsigned count, llvm::StringRef bit) {
  if (count <= kMaxLiteralBits)
    return "{" + std::to_string(count) + "{" + bit.str() + "}}";
  std::string parts = "{";
  for (unsigned left = count; left > 0;) {
    unsigned part = std::min(left, kMaxLiteralBits);
    left -= part;
    parts += replicate(part, bit) + (left ? ", " : "}");
  }
  return parts;
}

/// Returns `value` as a SystemVerilog literal of `width` bits.
static std::string literal(const APInt &value, unsigned width) {
  if (width == 1)
    return value.isZero() ? "1'b0" : "1'b1";
  if (width > kMaxLiteralBits) {
    std::string parts = "{";
    for (unsigned high = width; high > 0;) {
      unsigned low = high > kMaxLiteralBits ? high - kMaxLiteralBits : 0;
      parts += literal(value.extractBits(high - low, low), high - low);
      parts += low ? ", " : "}";
      high = low;
    }
    return parts;
  }
  if (value.getActiveBits() <= 32)
    return std::to_string(width) + "'d" + llvm::toString(value, 10, false);
  return std::to_string(width) + "'h" +
         llvm::toString(value, 16, false, /*formatAsCLiteral=*/false,
                        /*UpperCase=*/false);
}

/// Reports, at `op`'s location and naming it, that `op` has no hardware form.
static LogicalResult reportUnsupportedOperation(Operation *op) {
  return emitError(op->getLoc())
         << "'" << op->getName()
         << "' cannot be exported to SystemVerilog: only arith integer "
            "operations have a hardware form";
}

/// Reports that `op` has a value of `type`, which has no hardware form.
static LogicalResult reportUnsupportedType(Operation *op, Type type) {
  return emitError(op->getLoc())
         << "'" << op->getName() << "' cannot be exported to SystemVerilog: "
         << "type " << type
         << " has no hardware form: " << getNoHardwareFormReason(type);
}

static std::optional<APInt> getConstantValue(Value value) {
  if (IntegerAttr attr = getConstantInt(value))
    return attr.getValue();
  return std::nullopt;
}

namespace {

/// A register load at a stage boundary: of a `pipeline.stage` register, or
/// the `index`-th of the `cycles` latency registers of a latency result.
struct Load {
  llvm::StringRef target, source, gates;
  Location loc;
  unsigned index = 0, cycles = 0;
};

/// Prints the comment of a latency register.
struct PrintLatencyRegister {
  unsigned index, cycles;
  Location loc;
};

/// Writes the module of one pipeline.
class ModuleEmitter {
public:
  /// The module goes to `os` as it is made: its header, then its
  /// declarations, then its logic.
  ModuleEmitter(ScheduledPipelineOp pipeline, ModuleSignature &interface,
                Namespace &names, PrintedNames &valueNames,
                const ExportVerilogOptions &options, llvm::raw_ostream &os,
                StateSignals *state)
      : pipeline(pipeline), interface(interface), names(names),
        valueNames(valueNames), options(options), state(state), os(os) {}

  LogicalResult emit();

private:
  llvm::StringRef nameOf(Value value);
  llvm::raw_ostream &declare(llvm::StringRef name, unsigned width,
                             bool isRegister = false);
  /// `read(value)` to stream: a signal's name goes out without a copy.
  struct Reading {
    ModuleEmitter &emitter;
    Value value;
  };
  friend llvm::raw_ostream &operator<<(llvm::raw_ostream &os,
                                       const Reading &reading) {
    if (std::optional<APInt> constant = getConstantValue(reading.value))
      return os << literal(*constant,
                           getHardwareWidth(reading.value.getType()));
    return os << reading.emitter.readName(reading.value);
  }
  Reading reading(Value value) { return {*this, value}; }
  std::string read(Value value);
  std::string readBit(Value value, unsigned bit);
  std::string resize(Value value, unsigned toWidth, bool signExtend);
  unsigned getSelectedWidth(mlir::arith::SelectOp select);
  void writeExpression(Operation *op, llvm::raw_ostream &os);
  LogicalResult emitOperation(Operation *op, unsigned stage);
  LogicalResult emitLatency(LatencyOp latency, unsigned stage);
  LogicalResult walkStages();
  LogicalResult emitStage(unsigned stage);
  void addStageSignals(unsigned stage);
  void emitStageControl(unsigned stage);
  void emitBoundary(unsigned stage);
  void writeHeader();

  llvm::StringRef getHold(unsigned stage) {
    return stage < stages.size() &&
                   pipeline.getStageKind(stage) == StageStallKind::FollowsStall
               ? stallName
               : "";
  }

  /// Every signal name is stored once, in `names`, which keeps whether all
  /// of its bits are read. Reads are noted as the logic is written, in its
  /// order: a later read of a value's low bits unmarks it.
  void markRead(llvm::StringRef name) {
    if (writingLogic)
      Namespace::setFullyRead(name, true);
  }
  /// Notes, in the logic's walk, the read of `value` that the first walk made
  /// for a register load.
  void noteRead(Value value) {
    if (!getConstantValue(value))
      readName(value);
  }
  llvm::StringRef readName(Value value);
  /// Returns `read(value)` kept as long as the emitter.
  llvm::StringRef readKept(Value value);

  ScheduledPipelineOp pipeline;
  ModuleSignature &interface;
  Namespace &names;
  PrintedNames &valueNames;
  const ExportVerilogOptions &options;
  /// Where the signals of the state go, if anywhere.
  StateSignals *state;
  llvm::SmallVector<Block *, 6> stages;

  /// Every name below lives in `names`.
  llvm::StringRef clockName, resetName, goName, stallName;
  /// The pipeline's stall and reset operands, or null.
  Value stall, reset;
  /// The `pipeline.latency` operations of the current stage so far.
  unsigned numLatencies = 0;
  /// Per stage, real and past the end: the valid and fire signals.
  llvm::SmallVector<llvm::StringRef> valid, fire;
  /// Per boundary k -> k+1: the loads of the registers into stage k+1.
  llvm::SmallVector<llvm::SmallVector<Load>> loads;
  /// Signals in declaration order: identifiers of `names`, which end with a
  /// null, one word each, in blocks that are never copied as they fill.
  std::deque<const char *> declared;

  /// The known bits of the values, as the delay model sees them.
  ConstantFolder constants;

  /// Whether the walk over the stages writes the logic, or (the first walk)
  /// names and declares the signals: the declarations precede the logic, so
  /// the stages are walked twice rather than the logic held until the
  /// declarations are complete.
  bool writingLogic = false;
  llvm::raw_ostream &os;
  /// Texts of expressions that wait for their stage boundary.
  llvm::BumpPtrAllocator keptText;
  llvm::StringSaver kept{keptText};
};

} // namespace

static llvm::raw_ostream &operator<<(llvm::raw_ostream &os,
                                     const PrintLatencyRegister &reg) {
  return os << "latency register " << PrintDecimal{reg.index} << " of "
            << PrintDecimal{reg.cycles} << ", " << PrintLocation{reg.loc};
}

llvm::StringRef ModuleEmitter::nameOf(Value value) {
  // Each value's signal is kept with its printed name.
  if (llvm::StringRef signal = valueNames.getKeptName(value); !signal.empty())
    return signal;
  // Numbered values (`%3`, `%4#1`) read better as `v3`, `v4_1`.
  llvm::SmallString<32> buffer;
  llvm::StringRef signal = names.add(getSignalName(value, valueNames, buffer));
  valueNames.setKeptName(value, signal);
  return signal;
}

/// Writes the declaration of `name`, up to its semicolon; the caller ends
/// the line, with a comment or without.
llvm::raw_ostream &ModuleEmitter::declare(llvm::StringRef name, unsigned width,
                                          bool isRegister) {
  os << "  logic " << PrintRange{width} << name;
  if (isRegister)
    os << " = "
       << (width == 1                ? "1'b0"
           : width > kMaxLiteralBits ? literal(APInt(width, 0), width)
                                     : "'0");
  declared.push_back(name.data());
  return os << ";";
}

/// Returns the signal that holds `value`, which is no constant, marked as
/// fully read.
llvm::StringRef ModuleEmitter::readName(Value value) {
  llvm::StringRef name;
  if (value == stall)
    name = stallName;
  else if (value == reset)
    name = resetName;
  else if (auto it = interface.extraPorts.find(value);
           it != interface.extraPorts.end())
    name = interface.portNames[it->second];
  else
    name = nameOf(value);
  markRead(name);
  return name;
}

std::string ModuleEmitter::read(Value value) {
  if (std::optional<APInt> constant = getConstantValue(value))
    return literal(*constant, getHardwareWidth(value.getType()));
  return readName(value).str();
}

llvm::StringRef ModuleEmitter::readKept(Value value) {
  if (std::optional<APInt> constant = getConstantValue(value))
    return kept.save(literal(*constant, getHardwareWidth(value.getType())));
  return readName(value);
}

std::string ModuleEmitter::readBit(Value value, unsigned bit) {
  if (std::optional<APInt> constant = getConstantValue(value))
    return constant->extractBitsAsZExtValue(1, bit) ? "1'b1" : "1'b0";
  if (getHardwareWidth(value.getType()) == 1)
    return read(value);
  return read(value) + "[" + std::to_string(bit) + "]";
}

/// Returns `value` zero- or sign-extended, or truncated, to `toWidth` bits.
std::string ModuleEmitter::resize(Value value, unsigned toWidth,
                                  bool signExtend) {
  unsigned width = getHardwareWidth(value.getType());
  if (std::optional<APInt> constant = getConstantValue(value))
    return literal(signExtend ? constant->sextOrTrunc(toWidth)
                              : constant->zextOrTrunc(toWidth),
                   toWidth);
  if (toWidth == width)
    return read(value);
  if (toWidth < width) {
    // Only the low bits are read: the signal is not marked as fully read.
    llvm::StringRef name = readName(value);
    if (width > 1)
      Namespace::setFullyRead(name, false);
    if (toWidth == 1)
      return (name + "[0]").str();
    return (name + "[" + llvm::Twine(toWidth - 1) + ":0]").str();
  }
  unsigned extra = toWidth - width;
  if (!signExtend)
    return "{" + literal(APInt(extra, 0), extra) + ", " + read(value) + "}";
  if (width == 1)
    return replicate(toWidth, read(value));
  return "{" + replicate(extra, readBit(value, width - 1)) + ", " +
         read(value) + "}";
}

/// Fails, with a diagnostic, unless `op` is one of the operations that have
/// a hardware form, on values that have one.
static LogicalResult checkSupported(Operation *op) {
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG) arith::CLASS,
  if (!isa<
#include "pipeline/ArithOperations.def"
          arith::ConstantOp>(op))
    return reportUnsupportedOperation(op);
  for (Type type :
       llvm::concat<Type>(op->getOperandTypes(), op->getResultTypes()))
    if (!getHardwareWidth(type))
      return reportUnsupportedType(op, type);
  return success();
}

/// Returns the SystemVerilog operator of `op` when it is `a OP b` on its
/// operands as they are, or "".
static llvm::StringRef getVerilogOperator(Operation *op) {
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG)                       \
  if (isa<arith::CLASS>(op))                                                   \
    return VERILOG;
#include "pipeline/ArithOperations.def"
  return "";
}

/// Returns the low bits of the result of `select` that may be one, when it
/// takes a subtraction guarded by a comparison of its operands, whose high
/// bits are then known to be zero from the guard alone; its whole width
/// otherwise. Written as zeros, those bits let synthesis narrow the
/// subtraction and the comparisons that follow as the delay model does.
unsigned ModuleEmitter::getSelectedWidth(arith::SelectOp select) {
  unsigned width = getHardwareWidth(select.getType());
  if (!constants.getGuardedDifference(select, true) &&
      !constants.getGuardedDifference(select, false))
    return width;
  llvm::KnownBits known = constants.getKnownBits(select.getResult());
  if (known.getBitWidth() != width)
    return width;
  return std::max(1u, width - known.countMinLeadingZeros());
}

void ModuleEmitter::writeExpression(Operation *op, llvm::raw_ostream &os) {
  auto operand = [&](unsigned i) { return reading(op->getOperand(i)); };
  auto binary = [&](llvm::StringRef symbol) {
    os << operand(0) << ' ' << symbol << ' ' << operand(1);
  };
  auto signedBinary = [&](llvm::StringRef symbol) {
    os << "$signed(" << operand(0) << ") " << symbol << " $signed("
       << operand(1) << ')';
  };
  unsigned width =
      op->getNumOperands() ? getHardwareWidth(op->getOperand(0).getType()) : 0;
  auto zero = [&] { return literal(APInt(std::max(width, 1u), 0), width); };
  auto one = [&] { return literal(APInt(std::max(width, 1u), 1), width); };
  auto signedQuotient = [&] {
    os << "$unsigned(";
    signedBinary("/");
    os << ')';
  };
  auto signedRemainderIsNonzero = [&] {
    os << "$unsigned(";
    signedBinary("%");
    os << ") != " << zero();
  };
  auto signsDiffer = [&] {
    os << readBit(op->getOperand(0), width - 1)
       << " != " << readBit(op->getOperand(1), width - 1);
  };
  auto select = [&](llvm::function_ref<void()> condition) {
    os << '(';
    condition();
    os << ") ? " << operand(0) << " : " << operand(1);
  };
  // Signed rounding of the quotient: `adjust` (" + 1" or " - 1") when the
  // remainder is nonzero and the signs differ (or agree).
  auto roundedQuotient = [&](bool whenSignsDiffer, llvm::StringRef adjust) {
    os << '(';
    signedRemainderIsNonzero();
    os << (whenSignsDiffer ? " && (" : " && !(");
    signsDiffer();
    os << ")) ? ";
    signedQuotient();
    os << ' ' << adjust << ' ' << one() << " : ";
    signedQuotient();
  };
  // Tools take shift amounts of up to 32 bits (Verilator rejects a wider
  // constant amount). The amount is below the width (`pipeline-prepare`), so
  // its low 32 bits are all of it.
  auto shift = [&](llvm::function_ref<void(llvm::StringRef)> shifted) {
    Value amount = op->getOperand(1);
    if (getHardwareWidth(amount.getType()) <= 32)
      return shifted(read(amount));
    shifted(resize(amount, 32, /*signExtend=*/false));
  };
  auto logicalShift = [&](llvm::StringRef symbol) {
    shift([&](llvm::StringRef amount) {
      os << operand(0) << ' ' << symbol << ' ' << amount;
    });
  };
  // The input is prepared (`pipeline-prepare`): no divisor is zero or
  // overflows and no shift amount reaches the width, so SystemVerilog's
  // operators give the defined results as they are.
  if (llvm::StringRef symbol = getVerilogOperator(op); !symbol.empty())
    return binary(symbol);
  using namespace arith;
  llvm::TypeSwitch<Operation *>(op)
      .Case([&](ShLIOp) { logicalShift("<<"); })
      .Case([&](ShRUIOp) { logicalShift(">>"); })
      .Case([&](ShRSIOp) {
        shift([&](llvm::StringRef amount) {
          os << "$unsigned($signed(" << operand(0) << ") >>> " << amount << ')';
        });
      })
      .Case([&](DivSIOp) { signedQuotient(); })
      .Case([&](RemSIOp) {
        os << "$unsigned(";
        signedBinary("%");
        os << ')';
      })
      .Case([&](CeilDivUIOp) {
        os << '(';
        binary("%");
        os << " != " << zero() << ") ? ";
        binary("/");
        os << " + " << one() << " : ";
        binary("/");
      })
      .Case([&](CeilDivSIOp) { roundedQuotient(false, "+"); })
      .Case([&](FloorDivSIOp) { roundedQuotient(true, "-"); })
      .Case([&](MinUIOp) { select([&] { binary("<"); }); })
      .Case([&](MaxUIOp) { select([&] { binary(">"); }); })
      .Case([&](MinSIOp) { select([&] { signedBinary("<"); }); })
      .Case([&](MaxSIOp) { select([&] { signedBinary(">"); }); })
      .Case([&](CmpIOp cmp) {
        switch (cmp.getPredicate()) {
        case CmpIPredicate::eq:
          return binary("==");
        case CmpIPredicate::ne:
          return binary("!=");
        case CmpIPredicate::slt:
          return signedBinary("<");
        case CmpIPredicate::sle:
          return signedBinary("<=");
        case CmpIPredicate::sgt:
          return signedBinary(">");
        case CmpIPredicate::sge:
          return signedBinary(">=");
        case CmpIPredicate::ult:
          return binary("<");
        case CmpIPredicate::ule:
          return binary("<=");
        case CmpIPredicate::ugt:
          return binary(">");
        case CmpIPredicate::uge:
          return binary(">=");
        }
        llvm_unreachable("unknown predicate");
      })
      .Case([&](SelectOp select) {
        unsigned used = getSelectedWidth(select);
        unsigned zeros = getHardwareWidth(select.getType()) - used;
        if (!zeros) {
          os << operand(0) << " ? " << operand(1) << " : " << operand(2);
          return;
        }
        os << '{' << literal(APInt(zeros, 0), zeros) << ", " << operand(0)
           << " ? " << resize(select.getTrueValue(), used, false) << " : "
           << resize(select.getFalseValue(), used, false) << '}';
      })
      .Case<ExtUIOp, IndexCastUIOp>([&](Operation *) {
        os << resize(op->getOperand(0),
                     getHardwareWidth(op->getResult(0).getType()), false);
      })
      .Case<ExtSIOp, TruncIOp, IndexCastOp>([&](Operation *) {
        os << resize(op->getOperand(0),
                     getHardwareWidth(op->getResult(0).getType()), true);
      })
      .Default([&](Operation *) {
        llvm_unreachable("checkSupported admits only the operations above");
      });
}

LogicalResult ModuleEmitter::emitOperation(Operation *op, unsigned stage) {
  if (auto latency = dyn_cast<LatencyOp>(op))
    return emitLatency(latency, stage);
  if (op->hasTrait<OpTrait::ConstantLike>() && op->getNumResults() == 1 &&
      getConstantValue(op->getResult(0)) &&
      getHardwareWidth(op->getResult(0).getType()))
    return success(); // Inlined where it is used.
  Value result = op->getResult(0);
  if (!writingLogic) {
    if (failed(checkSupported(op)))
      return failure();
    declare(nameOf(result), getHardwareWidth(result.getType())) << "\n";
    return success();
  }
  os << "  assign " << nameOf(result) << " = ";
  writeExpression(op, os);
  os << ";  // " << PrintLocation{op->getLoc()} << "\n";
  return success();
}

LogicalResult ModuleEmitter::emitLatency(LatencyOp latency, unsigned stage) {
  Block &body = latency.getBody().front();
  for (Operation &op : body.without_terminator())
    if (failed(emitOperation(&op, stage)))
      return failure();
  auto returned = cast<LatencyReturnOp>(body.getTerminator()).getInputs();
  if (writingLogic) {
    // The loads were made by the first walk; their reads of the returned
    // values are noted here, where that walk made them.
    for (Value value : returned)
      noteRead(value);
    return success();
  }
  unsigned cycles = latency.getLatency();
  // Results that become available past the last stage travel through
  // stages appended to the chain.
  while (loads.size() < stage + cycles)
    loads.emplace_back();
  Location location = latency.getLoc();
  unsigned ordinal = numLatencies++;
  for (auto [i, result, value] :
       llvm::enumerate(latency.getResults(), returned)) {
    unsigned width = getHardwareWidth(result.getType());
    if (!width)
      return reportUnsupportedType(latency, result.getType());
    // The first register loads the returned value; each further one loads
    // the register before it, which no other read unmarks.
    llvm::StringRef source = readKept(value);
    llvm::StringRef previous;
    for (unsigned j = 1; j <= cycles; ++j) {
      llvm::StringRef name =
          names.add(getLatencyRegisterName(stage, ordinal, i, j));
      // The last register is the result.
      if (j == cycles)
        valueNames.setKeptName(result, name);
      declare(name, width, /*isRegister=*/true)
          << "  // " << PrintLatencyRegister{j, cycles, location} << "\n";
      if (state)
        state->registers[{result, j}] = name.str();
      if (j > 1) {
        source = previous;
        Namespace::setFullyRead(previous, true);
      }
      loads[stage + j - 1].push_back({name, source, "", location, j, cycles});
      previous = name;
    }
  }
  return success();
}

/// Names the valid and fire signals of the stages up to `stage`.
void ModuleEmitter::addStageSignals(unsigned stage) {
  while (valid.size() <= stage) {
    std::string index = std::to_string(valid.size());
    valid.push_back(valid.empty() ? "" : names.add("s" + index + "_valid"));
    fire.push_back(names.add("s" + index + "_fire"));
  }
}

void ModuleEmitter::emitStageControl(unsigned stage) {
  addStageSignals(stage);
  llvm::StringRef enable;
  if (stage > 0) {
    if (!writingLogic)
      declare(valid[stage], 1, /*isRegister=*/true) << "  // valid bit\n";
    enable = valid[stage];
  }
  if (stage < stages.size()) {
    // The stage enable is the block's last argument.
    Value argument = stages[stage]->getArguments().back();
    llvm::StringRef source = stage ? valid[stage] : goName;
    enable = nameOf(argument);
    if (!writingLogic) {
      declare(enable, 1) << "  // stage enable\n";
    } else {
      os << "  assign " << enable << " = " << source << ";\n";
      markRead(source);
    }
  }
  if (!writingLogic) {
    declare(fire[stage], 1) << "\n";
    if (state && stage < stages.size()) {
      state->enables.push_back(enable.str());
      state->fires.push_back(fire[stage].str());
    }
    return;
  }
  llvm::StringRef hold = getHold(stage);
  os << "  assign " << fire[stage] << " = " << enable;
  if (!hold.empty())
    os << " & ~" << hold;
  os << ";\n";
  markRead(enable);
  if (!hold.empty())
    markRead(hold);
}

LogicalResult ModuleEmitter::emitStage(unsigned stage) {
  Block *block = stages[stage];
  numLatencies = 0;
  llvm::StringRef kind;
  switch (pipeline.getStageKind(stage)) {
  case StageStallKind::NoStallSignal:
    kind = "no stall signal";
    break;
  case StageStallKind::FollowsStall:
    kind = "follows the stall";
    break;
  case StageStallKind::StallExempt:
    kind = "stall exempt";
    break;
  case StageStallKind::BehindExempt:
    kind = "behind an exempt stage";
    break;
  }
  // Both the declarations and the logic of a stage start with its heading.
  os << "\n  // Stage " << stage << " (" << kind << "), "
     << PrintLocation{block->getArguments().back().getLoc()} << "\n";
  emitStageControl(stage);

  // The arguments before the enable: registers, then passthroughs, of the
  // previous stage's `pipeline.stage`.
  if (stage > 0) {
    auto previous = cast<StageOp>(stages[stage - 1]->getTerminator());
    unsigned numRegisters = previous.getRegisters().size();
    for (auto [i, argument] :
         llvm::enumerate(block->getArguments().drop_back())) {
      if (writingLogic) {
        if (i < numRegisters)
          continue;
        Value operand = previous.getPassthroughs()[i - numRegisters];
        os << "  assign " << nameOf(argument) << " = " << reading(operand)
           << ";\n";
        continue;
      }
      unsigned width = getHardwareWidth(argument.getType());
      if (!width)
        return reportUnsupportedType(previous, argument.getType());
      llvm::StringRef name = nameOf(argument);
      PrintLocation location{argument.getLoc()};
      if (i < numRegisters) {
        declare(name, width, /*isRegister=*/true)
            << "  // register " << i << ", " << location << "\n";
        if (state)
          state->registers[{argument, 0}] = name.str();
        continue;
      }
      declare(name, width) << "  // passthrough " << i - numRegisters << ", "
                           << location << "\n";
    }
  }

  for (Operation &op : block->without_terminator())
    if (failed(emitOperation(&op, stage)))
      return failure();

  Operation *terminator = block->getTerminator();
  if (auto returnOp = dyn_cast<ReturnOp>(terminator)) {
    if (!writingLogic)
      return success();
    os << "\n  // Outputs, " << PrintLocation{returnOp.getLoc()} << "\n";
    unsigned output = 0;
    for (auto [port, name] : llvm::zip(interface.ports, interface.portNames)) {
      if (port.kind == Port::Kind::Output)
        os << "  assign " << name << " = "
           << reading(returnOp.getOperand(output++)) << ";\n";
      else if (port.kind == Port::Kind::Done)
        os << "  assign " << name << " = " << fire[stage] << ";\n";
    }
    markRead(fire[stage]);
    return success();
  }

  auto stageOp = cast<StageOp>(terminator);
  if (writingLogic) {
    // The register loads were made by the first walk; their reads are noted
    // here, where that walk made them.
    for (auto [i, value] : llvm::enumerate(stageOp.getRegisters())) {
      for (Value gate : stageOp.getClockGatesForReg(i))
        noteRead(gate);
      noteRead(value);
    }
    return success();
  }
  Block *next = stages[stage + 1];
  while (loads.size() <= stage)
    loads.emplace_back();
  for (auto [i, value] : llvm::enumerate(stageOp.getRegisters())) {
    std::string gates;
    for (Value gate : stageOp.getClockGatesForReg(i))
      gates += (gates.empty() ? "" : " && ") + read(gate);
    Value argument = next->getArgument(i);
    llvm::StringRef target = nameOf(argument);
    loads[stage].push_back({target, readKept(value),
                            gates.empty() ? "" : kept.save(gates),
                            argument.getLoc()});
  }
  return success();
}

void ModuleEmitter::emitBoundary(unsigned stage) {
  unsigned target = stage + 1;
  addStageSignals(target);
  if (!writingLogic)
    return;
  llvm::StringRef source = fire[stage];
  llvm::StringRef hold = getHold(target);
  bool hasReset = static_cast<bool>(reset);
  os << "\n  // Stage " << stage << " -> " << target;
  if (stage < stages.size() && stage + 1 < stages.size())
    os << ", " << PrintLocation{stages[stage]->getTerminator()->getLoc()};
  else
    os << " (appended for latency registers)";
  os << "\n  always_ff @(posedge clock) begin\n";
  markRead(clockName);
  if (hasReset)
    markRead(resetName);
  std::string indent = "    ";
  if (hasReset) {
    os << indent << "if (reset) begin\n"
       << indent << "  " << valid[target] << " <= 1'b0;\n";
    if (options.resetClearsData)
      for (const Load &load : loads[stage])
        os << indent << "  " << load.target << " <= '0;\n";
    os << indent << "end else ";
    if (!hold.empty())
      os << "if (!" << hold << ") ";
    os << "begin\n";
  } else if (!hold.empty()) {
    os << indent << "if (!" << hold << ") begin\n";
  }
  std::string inner = hasReset || !hold.empty() ? indent + "  " : indent;
  os << inner << valid[target] << " <= " << source << ";\n";
  markRead(source);
  if (!loads[stage].empty()) {
    os << inner << "if (" << source << ") begin\n";
    for (const Load &load : loads[stage]) {
      os << inner << "  ";
      if (!load.gates.empty())
        os << "if (" << load.gates << ") ";
      os << load.target << " <= " << load.source << ";  // ";
      if (load.cycles)
        os << PrintLatencyRegister{load.index, load.cycles, load.loc};
      else
        os << PrintLocation{load.loc};
      os << "\n";
    }
    os << inner << "end\n";
  }
  if (hasReset || !hold.empty())
    os << indent << "end\n";
  os << "  end\n";
}

LogicalResult ModuleEmitter::walkStages() {
  // Each boundary follows its stage: by then every latency operation that
  // loads registers at that boundary has been seen.
  for (unsigned stage = 0; stage < stages.size(); ++stage) {
    if (failed(emitStage(stage)))
      return failure();
    if (stage + 1 < stages.size())
      emitBoundary(stage);
  }
  // Stages appended for latency registers that reach past the last stage.
  for (unsigned stage = stages.size(); stage <= loads.size(); ++stage) {
    os << "\n  // Stage " << stage << ", appended for latency registers\n";
    emitStageControl(stage);
    emitBoundary(stage - 1);
  }
  return success();
}

void ModuleEmitter::writeHeader() {
  os << "\n// Pipeline";
  if (std::optional<llvm::StringRef> name = pipeline.getName())
    os << " " << quote(*name);
  os << ", " << PrintLocation{pipeline.getLoc()} << ": " << stages.size()
     << (stages.size() == 1 ? " stage" : " stages") << ".\n";
  // Latency regions the scheduler could not spread over their cycles.
  for (Block *stage : stages)
    for (Operation &op : *stage)
      if (auto latency = dyn_cast<LatencyOp>(op);
          latency && latency->hasAttr(kRetimeAttrName))
        os << "// The " << PrintDecimal{latency.getLatency()}
           << " registers of the latency operation at "
           << PrintLocation{latency.getLoc()}
           << " follow all of its logic,\n// longer than the clock period "
              "allows: synthesis is meant to retime them into it.\n";
  os << "module " << interface.name << " (\n";
  unsigned maxRange = 0;
  for (const Port &port : interface.ports)
    maxRange = std::max<unsigned>(maxRange, getRangeText(port.width).size());
  for (auto [i, port] : llvm::enumerate(interface.ports)) {
    llvm::StringRef name = interface.portNames[i];
    std::string declaredRange = getRangeText(port.width);
    declaredRange.resize(maxRange, ' ');
    os << "  " << (port.isInput() ? "input " : "output") << " logic "
       << declaredRange << name << (i + 1 == interface.ports.size() ? "" : ",");
    if (port.kind == Port::Kind::Extra)
      os << "  // value from outside the pipeline, "
         << PrintLocation{port.value.getLoc()};
    else if ((port.kind == Port::Kind::Input ||
              port.kind == Port::Kind::Output) &&
             port.name != name)
      os << "  // column " << quote(port.name);
    os << "\n";
  }
  os << ");\n";
}

LogicalResult ModuleEmitter::emit() {
  valueNames.nameValuesIn(pipeline);
  stages = pipeline.getOrderedStages();
  stall = pipeline.getStall();
  reset = pipeline.getReset();
  writeHeader();
  for (auto [port, name] : llvm::zip(interface.ports, interface.portNames)) {
    switch (port.kind) {
    case Port::Kind::Input:
      valueNames.setKeptName(port.value, name);
      break;
    case Port::Kind::Clock:
      clockName = name;
      break;
    case Port::Kind::Reset:
      resetName = name;
      break;
    case Port::Kind::Go:
      goName = name;
      break;
    case Port::Kind::Stall:
      stallName = name;
      break;
    default:
      break;
    }
  }
  // The first walk names and declares every signal and finds the register
  // loads; the second writes the logic, which fails no more.
  if (failed(walkStages()))
    return failure();
  writingLogic = true;
  (void)walkStages();

  // Signals of which some bits are never read, named in one wire that
  // lint tools recognize as deliberately unused.
  llvm::SmallVector<llvm::StringRef> unread;
  for (auto [port, name] : llvm::zip(interface.ports, interface.portNames))
    if (port.isInput() && !Namespace::isFullyRead(name))
      unread.push_back(name);
  for (llvm::StringRef name : declared)
    if (!Namespace::isFullyRead(name))
      unread.push_back(name);
  if (!unread.empty()) {
    os << "\n  // Not read, or not every bit of it.\n";
    os << "  wire " << names.add("_unused") << " = &{1'b0";
    for (llvm::StringRef name : unread)
      os << ", " << name;
    os << "};\n";
  }
  os << "endmodule\n";
  return success();
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

/// The extra inputs of each scheduled pipeline.
using ExtraInputMap = llvm::DenseMap<Operation *, llvm::SmallVector<Value>>;

/// Rejects unscheduled pipelines and runs `pipeline-prepare` on the others:
/// the emitter only reads what that pipeline made. Returns the extra inputs
/// of the pipelines as written, which folding may have left without a use.
static FailureOr<ExtraInputMap> prepareForExport(ModuleOp module,
                                                 bool inputVerified) {
  ExtraInputMap extraInputs;
  WalkResult result = module.walk([&](PipelineOpInterface pipeline) {
    if (isa<UnscheduledPipelineOp>(pipeline.getOperation())) {
      emitError(pipeline.getLoc(), "cannot export an unscheduled pipeline to "
                                   "SystemVerilog; schedule it first");
      return WalkResult::interrupt();
    }
    extraInputs[pipeline] = getExtraInputs(pipeline);
    return WalkResult::advance();
  });
  if (result.wasInterrupted() ||
      failed(runPreparePipeline(module, inputVerified)))
    return failure();
  return extraInputs;
}

namespace quarn {
namespace pipeline {
namespace verilog {

/// Calls `emit` with each scheduled pipeline of `module` and its interface,
/// after preparing the module; stops at the first failure.
LogicalResult forEachExportedPipeline(
    ModuleOp module, const ExportVerilogOptions &options,
    llvm::function_ref<LogicalResult(ScheduledPipelineOp, ModuleSignature &,
                                     Namespace &)>
        emit) {
  FailureOr<ExtraInputMap> extraInputs =
      prepareForExport(module, options.inputVerified);
  if (failed(extraInputs))
    return failure();
  Namespace moduleNames;
  llvm::DenseMap<Operation *, std::string> wantedNames =
      getWantedModuleNames(module);
  WalkResult result = module.walk([&](ScheduledPipelineOp pipeline) {
    if (failed(checkHardwareLimits(pipeline)))
      return WalkResult::interrupt();
    Namespace names;
    FailureOr<ModuleSignature> interface =
        getModuleSignature(pipeline, (*extraInputs)[pipeline], names);
    if (failed(interface))
      return WalkResult::interrupt();
    // Unique among the modules, and different from every port and signal
    // of its own, which Verilator requires.
    std::string wanted = options.modulePrefix + wantedNames.lookup(pipeline);
    do
      interface->name = moduleNames.add(wanted).str();
    while (names.contains(interface->name));
    names.add(interface->name);
    if (failed(emit(pipeline, *interface, names)))
      return WalkResult::interrupt();
    return WalkResult::advance();
  });
  return failure(result.wasInterrupted());
}

LogicalResult emitModule(ScheduledPipelineOp pipeline,
                         ModuleSignature &interface, Namespace &names,
                         PrintedNames &valueNames,
                         const ExportVerilogOptions &options,
                         llvm::raw_ostream &os, StateSignals *state) {
  return ModuleEmitter(pipeline, interface, names, valueNames, options, os,
                       state)
      .emit();
}

} // namespace verilog
} // namespace pipeline
} // namespace quarn

namespace {
/// Forwards what is written to another stream in blocks: the emitter makes
/// many writes of a few bytes, which then cost a copy each whatever `out`
/// does with a write.
class BlockStream : public llvm::raw_ostream {
public:
  explicit BlockStream(llvm::raw_ostream &out) : out(out) { SetBuffered(); }
  ~BlockStream() override { flush(); }

private:
  void write_impl(const char *data, size_t size) override {
    out.write(data, size);
  }
  uint64_t current_pos() const override { return out.tell(); }

  llvm::raw_ostream &out;
};
} // namespace

LogicalResult
quarn::pipeline::exportVerilog(ModuleOp module, llvm::raw_ostream &os,
                               const ExportVerilogOptions &options) {
  // Each module goes out as it is complete, so that the text is never held
  // whole.
  BlockStream out(os);
  std::optional<PrintedNames> valueNames;
  LogicalResult result = forEachExportedPipeline(
      module, options,
      [&](ScheduledPipelineOp pipeline, ModuleSignature &interface,
          Namespace &names) {
        if (!valueNames) {
          // Value names as the printed IR shows them, after materialization.
          valueNames.emplace(module);
          out << "// Generated by pipeline-translate --export-verilog.\n";
        }
        return emitModule(pipeline, interface, names, *valueNames, options,
                          out);
      });
  if (failed(result))
    return failure();
  // A translation that would write only its header has nothing to say.
  if (!valueNames)
    return emitError(module.getLoc(), "no scheduled pipeline to export");
  return success();
}
