//===- Compile.cpp - The instructions of a cycle as native code -----------===//
//
// Compiles the instructions of a prepared program into one function of
// straight-line machine code: each instruction becomes the
// `arith` operation it came from, at its own width, between a load of its
// operands and a store of its result (words in place; a wide value in the
// words of its APInt, which keeps them while its width stays); MLIR's lowering
// of `arith` and `func` to the LLVM dialect and its execution engine (LLVM's
// JIT) make the code, which `runCompiledCycle` calls. The operations keep
// their defined results only on IR whose edge cases the arith-results rewrite
// has made explicit (no division by zero, no shift past the width), which is
// what `pipeline-prepare` produces.
//
//===----------------------------------------------------------------------===//

#include "Program.h"

#include "mlir/Conversion/ArithToLLVM/ArithToLLVM.h"
#include "mlir/Conversion/FuncToLLVM/ConvertFuncToLLVMPass.h"
#include "mlir/Conversion/ReconcileUnrealizedCasts/ReconcileUnrealizedCasts.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Arith/Transforms/Passes.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/LLVMIR/LLVMDialect.h"
#include "mlir/ExecutionEngine/ExecutionEngine.h"
#include "mlir/ExecutionEngine/OptUtils.h"
#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Target/LLVMIR/Dialect/Builtin/BuiltinToLLVMIRTranslation.h"
#include "mlir/Target/LLVMIR/Dialect/LLVMIR/LLVMToLLVMIRTranslation.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/Support/TargetSelect.h"

#include <mutex>

using namespace mlir;

namespace quarn {
namespace pipeline {
namespace sim {
namespace detail {

/// The JIT that holds the compiled code. The MLIR context the code was
/// built in goes once it is compiled.
struct CompiledCycle {
  std::unique_ptr<ExecutionEngine> engine;
};

/// The name of the `arith` operation behind `opcode`.
static StringRef getOperationName(Opcode opcode) {
  switch (opcode) {
  case Opcode::Copy:
    break;
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG)                       \
  case Opcode::OPCODE:                                                         \
    return arith::CLASS::getOperationName();
#include "pipeline/ArithOperations.def"
  }
  llvm_unreachable("a copy has no operation");
}

namespace {
/// Writes the function `cycle(words)` that executes the instructions.
class CycleWriter {
public:
  CycleWriter(OpBuilder &builder, Value words, Value wide)
      : builder(builder), words(words), wide(wide),
        loc(builder.getUnknownLoc()) {}

  /// Writes `instruction`, storing its result only when `keep`: else only
  /// later instructions of the same function read it.
  void write(const Instruction &instruction, bool keep);

private:
  /// The value of the place `index` of `placeWidth` bits, at `width` bits:
  /// loaded on first use.
  Value read(uint32_t index, unsigned placeWidth, unsigned width);
  void store(uint32_t index, unsigned placeWidth, Value value, bool keep);
  /// The address of place `index` of `placeWidth` bits.
  Value pointer(uint32_t index, unsigned placeWidth);
  /// Converts `value` from its width to `width` bits, sign-extending when
  /// `isSigned`.
  Value resize(Value value, unsigned width, bool isSigned);
  /// `arith.floordivsi` of `lhs` by `rhs` from the truncating division: the
  /// quotient less 1 where the remainder is not 0 and its sign is not the
  /// divisor's. MLIR's own lowering of the operation is wrong above 64 bits
  /// (the 1 it subtracts is a -1 of 64 bits, zero-extended).
  Value floorQuotient(Value lhs, Value rhs);

  OpBuilder &builder;
  Value words, wide;
  Location loc;
  /// The value of each place read or written so far, at the width it is
  /// stored at (64 bits for a word): words, then wide values.
  llvm::DenseMap<uint32_t, Value> knownWords, knownWide;
};
} // namespace

/// The address of element `index` of the array of `elementType` at `base`.
static Value getElementAddress(OpBuilder &builder, Location loc, Value base,
                               Type elementType, uint32_t index) {
  return LLVM::GEPOp::create(
      builder, loc, LLVM::LLVMPointerType::get(builder.getContext()),
      elementType, base, ArrayRef<LLVM::GEPArg>{int32_t(index)});
}

/// Loads element `index` of the array of `elementType` at `base`.
static Value loadElement(OpBuilder &builder, Location loc, Value base,
                         Type elementType, uint32_t index) {
  return LLVM::LoadOp::create(
      builder, loc, elementType,
      getElementAddress(builder, loc, base, elementType, index));
}

Value CycleWriter::pointer(uint32_t index, unsigned placeWidth) {
  auto pointerType = LLVM::LLVMPointerType::get(builder.getContext());
  if (placeWidth <= 64)
    return getElementAddress(builder, loc, words, builder.getI64Type(), index);
  Value entry =
      LLVM::GEPOp::create(builder, loc, pointerType, pointerType, wide,
                          ArrayRef<LLVM::GEPArg>{int32_t(index)});
  return LLVM::LoadOp::create(builder, loc, pointerType, entry);
}

/// The width at which a place of `placeWidth` bits is stored: its words.
static unsigned getStoredWidth(unsigned placeWidth) {
  return placeWidth <= 64 ? 64 : llvm::alignTo(placeWidth, 64);
}

Value CycleWriter::resize(Value value, unsigned width, bool isSigned) {
  unsigned from = cast<IntegerType>(value.getType()).getWidth();
  Type type = builder.getIntegerType(width);
  if (from == width)
    return value;
  if (from > width)
    return arith::TruncIOp::create(builder, loc, type, value);
  if (isSigned)
    return arith::ExtSIOp::create(builder, loc, type, value);
  return arith::ExtUIOp::create(builder, loc, type, value);
}

Value CycleWriter::floorQuotient(Value lhs, Value rhs) {
  using arith::CmpIPredicate;
  Value zero = arith::ConstantOp::create(
      builder, loc, builder.getIntegerAttr(lhs.getType(), 0));
  Value quotient = arith::DivSIOp::create(builder, loc, lhs, rhs);
  Value remainder = arith::RemSIOp::create(builder, loc, lhs, rhs);
  Value inexact =
      arith::CmpIOp::create(builder, loc, CmpIPredicate::ne, remainder, zero);
  Value remainderNegative =
      arith::CmpIOp::create(builder, loc, CmpIPredicate::slt, remainder, zero);
  Value divisorNegative =
      arith::CmpIOp::create(builder, loc, CmpIPredicate::slt, rhs, zero);
  Value signsDiffer =
      arith::XOrIOp::create(builder, loc, remainderNegative, divisorNegative);
  Value down = arith::AndIOp::create(builder, loc, inexact, signsDiffer);
  return arith::SubIOp::create(builder, loc, quotient,
                               resize(down,
                                      lhs.getType().getIntOrFloatBitWidth(),
                                      /*isSigned=*/false));
}

Value CycleWriter::read(uint32_t index, unsigned placeWidth, unsigned width) {
  Value &stored = (placeWidth <= 64 ? knownWords : knownWide)[index];
  if (!stored)
    stored = LLVM::LoadOp::create(
        builder, loc, builder.getIntegerType(getStoredWidth(placeWidth)),
        pointer(index, placeWidth));
  return resize(stored, width, /*isSigned=*/false);
}

void CycleWriter::store(uint32_t index, unsigned placeWidth, Value value,
                        bool keep) {
  // Whole words, with the bits above the width clear, as APInt keeps them.
  Value stored = resize(value, getStoredWidth(placeWidth), /*isSigned=*/false);
  (placeWidth <= 64 ? knownWords : knownWide)[index] = stored;
  if (keep)
    LLVM::StoreOp::create(builder, loc, stored, pointer(index, placeWidth));
}

void CycleWriter::write(const Instruction &instruction, bool keep) {
  Opcode opcode = instruction.opcode;
  unsigned width = instruction.width, operandWidth = instruction.operandWidth;
  Value result;
  // The places an instruction reads have the widths the interpreter
  // fetches them at.
  auto operand = [&](uint32_t index, unsigned placeWidth) {
    return read(index, placeWidth, placeWidth);
  };
  if (opcode == Opcode::Copy) {
    result = resize(operand(instruction.a, operandWidth), width, false);
  } else if (opcode == Opcode::CastSigned || opcode == Opcode::CastUnsigned) {
    // Index casts on hardware widths: a sign or zero extension, or a
    // truncation.
    result = resize(operand(instruction.a, operandWidth), width,
                    opcode == Opcode::CastSigned);
  } else if (opcode == Opcode::FloorDivSI) {
    result = floorQuotient(operand(instruction.a, width),
                           operand(instruction.b, width));
  } else {
    OperationState state(loc, getOperationName(opcode));
    if (opcode == Opcode::Select) {
      state.addOperands({operand(instruction.a, 1),
                         operand(instruction.b, width),
                         operand(instruction.c, width)});
    } else {
      state.addOperands(operand(instruction.a, operandWidth));
      if (!isUnary(opcode))
        state.addOperands(operand(instruction.b, operandWidth));
    }
    if (opcode == Opcode::CmpI)
      state.addAttribute("predicate", arith::CmpIPredicateAttr::get(
                                          builder.getContext(),
                                          static_cast<arith::CmpIPredicate>(
                                              instruction.predicate)));
    state.addTypes(builder.getIntegerType(width));
    result = builder.create(state)->getResult(0);
  }
  store(instruction.dst, width, result, keep);
}

/// The instructions of one compiled function.
static constexpr size_t kInstructionsPerPiece = 128;

static void initializeNativeTarget() {
  static std::once_flag once;
  std::call_once(once, [] {
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
  });
}

/// Writes the functions `edge<i>(words, fired, held)`, in the order of
/// their calls, that load the word registers of the boundaries of
/// `program`, from the last boundary to the first as the clock edge does.
/// Returns their number.
static unsigned writeEdge(OpBuilder &builder, ModuleOp module,
                          const Program &program) {
  Location loc = builder.getUnknownLoc();
  auto pointerType = LLVM::LLVMPointerType::get(builder.getContext());
  Type i64 = builder.getI64Type(), i8 = builder.getI8Type();
  FunctionType type =
      builder.getFunctionType({pointerType, pointerType, pointerType}, {});
  Value words, fired, held;
  Value zeroWord, zeroByte;
  unsigned numPieces = 0;
  size_t inPiece = kInstructionsPerPiece;
  auto endPiece = [&] {
    if (numPieces)
      func::ReturnOp::create(builder, loc);
  };
  for (unsigned b = program.boundaryBegin.size() - 1; b-- > 0;) {
    uint32_t begin = program.boundaryBegin[b],
             end = program.boundaryBegin[b + 1];
    auto registers =
        llvm::ArrayRef(program.registers).slice(begin, end - begin);
    if (llvm::all_of(registers,
                     [](const Register &reg) { return reg.dst.isWide(); }))
      continue;
    if (inPiece >= kInstructionsPerPiece) {
      endPiece();
      builder.setInsertionPointToEnd(module.getBody());
      auto piece = func::FuncOp::create(
          builder, loc, "edge" + std::to_string(numPieces++), type);
      Block *body = piece.addEntryBlock();
      builder.setInsertionPointToEnd(body);
      words = body->getArgument(0);
      fired = body->getArgument(1);
      held = body->getArgument(2);
      zeroWord = LLVM::ConstantOp::create(builder, loc, i64, 0);
      zeroByte = LLVM::ConstantOp::create(builder, loc, i8, 0);
      inPiece = 0;
    }
    // if (fired[b] && !held[b + 1]) { the loads }
    Block *current = builder.getInsertionBlock();
    Region *region = current->getParent();
    Block *moves = new Block(), *next = new Block();
    region->push_back(moves);
    region->push_back(next);
    auto isSet = [&](Value bytes, uint32_t index) {
      return LLVM::ICmpOp::create(builder, loc, LLVM::ICmpPredicate::ne,
                                  loadElement(builder, loc, bytes, i8, index),
                                  zeroByte);
    };
    Value fires = isSet(fired, b), holds = isSet(held, b + 1);
    Value notHeld = LLVM::XOrOp::create(
        builder, loc, holds,
        LLVM::ConstantOp::create(builder, loc, builder.getI1Type(), 1));
    LLVM::CondBrOp::create(builder, loc,
                           LLVM::AndOp::create(builder, loc, fires, notHeld),
                           moves, next);
    builder.setInsertionPointToEnd(moves);
    for (const Register &reg : registers) {
      if (reg.dst.isWide())
        continue;
      Value value = loadElement(builder, loc, words, i64, reg.src);
      if (reg.gatesBegin != reg.gatesEnd) {
        // Without a branch: gates often change from cycle to cycle.
        Value open;
        for (uint32_t g = reg.gatesBegin; g < reg.gatesEnd; ++g) {
          Value gate = LLVM::ICmpOp::create(
              builder, loc, LLVM::ICmpPredicate::ne,
              loadElement(builder, loc, words, i64, program.gates[g]),
              zeroWord);
          open = open ? LLVM::AndOp::create(builder, loc, open, gate) : gate;
        }
        Value kept = loadElement(builder, loc, words, i64, reg.dst.index);
        value = LLVM::SelectOp::create(builder, loc, open, value, kept);
      }
      LLVM::StoreOp::create(
          builder, loc, value,
          getElementAddress(builder, loc, words, i64, reg.dst.index));
      ++inPiece;
    }
    LLVM::BrOp::create(builder, loc, ValueRange(), next);
    builder.setInsertionPointToEnd(next);
  }
  endPiece();
  return numPieces;
}

/// Looks up the functions `<prefix>0 .. <prefix><count - 1>` of `engine`.
template <typename Fn>
static LogicalResult lookUp(ExecutionEngine &engine, StringRef prefix,
                            unsigned count, std::vector<Fn> &functions) {
  for (unsigned i = 0; i < count; ++i) {
    llvm::Expected<void *> address =
        engine.lookup((prefix + llvm::Twine(i)).str());
    if (!address) {
      llvm::consumeError(address.takeError());
      return failure();
    }
    functions.push_back(reinterpret_cast<Fn>(*address));
  }
  return success();
}

namespace {
/// The order in which the compiled code runs the instructions, cut into
/// functions, and which results it must store.
struct CodeLayout {
  /// Instruction indices: each register's value right after the ones it
  /// depends on, boundary by boundary, so that a stage's chain of operations
  /// stays together in a function and in machine registers; then the rest.
  std::vector<uint32_t> order;
  /// Per instruction: its result is read outside the function that computes
  /// it (by another function, the clock edge, the outputs or the wires).
  std::vector<uint8_t> keep;
};
} // namespace

/// The key of place `index` of `width` bits among the words and wide values.
static uint64_t getPlaceKey(uint32_t index, unsigned width) {
  return uint64_t(index) << 1 | (width > 64);
}

/// The places an instruction reads, as keys; unused operands read word 0.
static llvm::SmallVector<uint64_t, 3> getOperandKeys(const Instruction &inst) {
  llvm::SmallVector<uint64_t, 3> keys;
  if (inst.opcode == Opcode::Select) {
    keys.push_back(getPlaceKey(inst.a, 1));
    keys.push_back(getPlaceKey(inst.b, inst.width));
    keys.push_back(getPlaceKey(inst.c, inst.width));
    return keys;
  }
  keys.push_back(getPlaceKey(inst.a, inst.operandWidth));
  if (!isUnary(inst.opcode))
    keys.push_back(getPlaceKey(inst.b, inst.operandWidth));
  return keys;
}

static CodeLayout layOutCode(const Program &program) {
  const std::vector<Instruction> &instructions = program.instructions;
  size_t size = instructions.size();
  CodeLayout layout;
  llvm::DenseMap<uint64_t, uint32_t> writer;
  for (auto [i, inst] : llvm::enumerate(instructions))
    writer[getPlaceKey(inst.dst, inst.width)] = i;
  // Depth first from the values the clock edge and the outputs read, each
  // instruction after the instructions it reads.
  std::vector<uint8_t> placed(size, 0);
  llvm::SmallVector<std::pair<uint32_t, unsigned>> stack;
  auto placeInstruction = [&](uint32_t first) {
    if (placed[first])
      return;
    stack.push_back({first, 0});
    placed[first] = 1;
    while (!stack.empty()) {
      auto &[i, next] = stack.back();
      llvm::SmallVector<uint64_t, 3> operands = getOperandKeys(instructions[i]);
      if (next == operands.size()) {
        layout.order.push_back(i);
        stack.pop_back();
        continue;
      }
      auto producer = writer.find(operands[next++]);
      if (producer != writer.end() && !placed[producer->second]) {
        placed[producer->second] = 1;
        stack.push_back({producer->second, 0});
      }
    }
  };
  auto place = [&](uint64_t key) {
    auto it = writer.find(key);
    if (it != writer.end())
      placeInstruction(it->second);
  };
  // The keys the code must leave in memory for the rest of the simulator.
  llvm::DenseSet<uint64_t> external;
  for (const Register &reg : program.registers) {
    uint64_t key = getPlaceKey(reg.src, reg.dst.width);
    external.insert(key);
    place(key);
    for (uint32_t g = reg.gatesBegin; g < reg.gatesEnd; ++g) {
      external.insert(getPlaceKey(program.gates[g], 1));
      place(getPlaceKey(program.gates[g], 1));
    }
  }
  for (const std::vector<Place> *places : {&program.outputs, &program.wires})
    for (Place p : *places) {
      external.insert(getPlaceKey(p.index, p.width));
      place(getPlaceKey(p.index, p.width));
    }
  for (uint32_t i = 0; i < size; ++i)
    placeInstruction(i);

  // A result is kept when something outside its function reads it.
  std::vector<uint32_t> piece(size);
  for (auto [position, i] : llvm::enumerate(layout.order))
    piece[i] = position / kInstructionsPerPiece;
  layout.keep.assign(size, 0);
  for (auto [i, inst] : llvm::enumerate(instructions))
    layout.keep[i] = external.contains(getPlaceKey(inst.dst, inst.width));
  for (auto [i, inst] : llvm::enumerate(instructions))
    for (uint64_t key : getOperandKeys(inst)) {
      auto it = writer.find(key);
      if (it != writer.end() && piece[it->second] != piece[i])
        layout.keep[it->second] = 1;
    }
  return layout;
}

LogicalResult compileProgram(Program &program) {
  initializeNativeTarget();
  auto compiled = std::make_shared<CompiledCycle>();
  DialectRegistry registry;
  registry.insert<arith::ArithDialect, func::FuncDialect, LLVM::LLVMDialect>();
  registerBuiltinDialectTranslation(registry);
  registerLLVMDialectTranslation(registry);
  // Only while compiling: the engine keeps its own LLVM module.
  MLIRContext compileContext(registry);
  MLIRContext *context = &compileContext;
  context->disableMultithreading();
  context->loadAllAvailableDialects();

  const std::vector<Instruction> &instructions = program.instructions;
  OpBuilder builder(context);
  OwningOpRef<ModuleOp> module = ModuleOp::create(builder.getUnknownLoc());
  auto pointerType = LLVM::LLVMPointerType::get(context);
  FunctionType type = builder.getFunctionType({pointerType, pointerType}, {});
  CodeLayout layout = layOutCode(program);
  unsigned numPieces = 0;
  for (size_t begin = 0; begin < instructions.size();
       begin += kInstructionsPerPiece) {
    builder.setInsertionPointToEnd(module->getBody());
    auto piece =
        func::FuncOp::create(builder, builder.getUnknownLoc(),
                             "cycle" + std::to_string(numPieces++), type);
    Block *body = piece.addEntryBlock();
    builder.setInsertionPointToEnd(body);
    CycleWriter writer(builder, body->getArgument(0), body->getArgument(1));
    size_t end = std::min(instructions.size(), begin + kInstructionsPerPiece);
    for (uint32_t i : llvm::ArrayRef(layout.order).slice(begin, end - begin))
      writer.write(instructions[i], layout.keep[i]);
    func::ReturnOp::create(builder, builder.getUnknownLoc());
  }
  unsigned numEdgePieces =
      program.boundaryBegin.empty() ? 0 : writeEdge(builder, *module, program);

  PassManager lowering(context);
  lowering.addPass(arith::createArithExpandOpsPass());
  lowering.addPass(createArithToLLVMConversionPass());
  lowering.addPass(createConvertFuncToLLVMPass());
  lowering.addPass(createReconcileUnrealizedCastsPass());
  if (failed(lowering.run(*module)))
    return failure();

  ExecutionEngineOptions options;
  // The code is straight-line already, with each value loaded once: LLVM's
  // optimizations gain no speed here, only compile time.
  auto transformer = makeOptimizingTransformer(/*optLevel=*/0,
                                               /*sizeLevel=*/0, nullptr);
  options.transformer = transformer;
  options.jitCodeGenOptLevel = llvm::CodeGenOptLevel::Default;
  options.enableGDBNotificationListener = false;
  llvm::Expected<std::unique_ptr<ExecutionEngine>> engine =
      ExecutionEngine::create(*module, options);
  if (!engine) {
    llvm::consumeError(engine.takeError());
    return failure();
  }
  std::vector<CycleFn> cycle;
  std::vector<EdgeFn> edge;
  if (failed(lookUp(**engine, "cycle", numPieces, cycle)) ||
      failed(lookUp(**engine, "edge", numEdgePieces, edge)))
    return failure();
  compiled->engine = std::move(*engine);
  program.compiledCycle = std::move(cycle);
  program.compiledEdge = std::move(edge);
  program.compiled = std::move(compiled);
  return success();
}

// Clang's -fsanitize=function checks an indirect call by reading a type
// signature from the 8 bytes before the callee's entry, where clang puts one
// in the functions it compiles. The JIT's code has none, and its entry can be
// the first byte of a fresh mapping: the check then reads the unmapped page
// below and faults. The calls into the compiled code, of the types `CycleFn`
// and `EdgeFn` by construction, are exempt from that check; the rest of the
// sanitizer build keeps it.
#if defined(__clang__)
#define QUARN_NO_SANITIZE_FUNCTION __attribute__((no_sanitize("function")))
#else
#define QUARN_NO_SANITIZE_FUNCTION
#endif

QUARN_NO_SANITIZE_FUNCTION void
runCompiledCycle(llvm::ArrayRef<CycleFn> functions, uint64_t *words,
                 uint64_t *const *wide) {
  for (CycleFn function : functions)
    function(words, wide);
}

QUARN_NO_SANITIZE_FUNCTION void
runCompiledEdge(llvm::ArrayRef<EdgeFn> functions, uint64_t *words,
                const uint8_t *fired, const uint8_t *held) {
  for (EdgeFn function : functions)
    function(words, fired, held);
}

} // namespace detail
} // namespace sim
} // namespace pipeline
} // namespace quarn
