//===- ConstantFolder.cpp - Constants and known bits of values ------------===//
//
// Decides which operations compute constants and which bits of integer
// values are known, without changing the IR. An operation without regions
// or memory effects whose operands are all constants is folded as the
// SystemVerilog export folds it (`pipeline/ConstantFolding.h`); the known
// bits of the `arith` integer operations follow LLVM's `KnownBits` rules.
// Each operation is decided once, in a depth-first walk over the
// definitions of its operands with an explicit stack, as chains may be
// long; a value of a dependence cycle of a graph region, a block argument
// and a value of another type are not constant and have no known bits.
//
// A value that crosses stages is the value it carries: a `pipeline.src` is
// its input, a latency result what the latency body returns, and a stage's
// register or passthrough argument the value that the previous stage hands
// on. Only known-zero bits are kept (a register
// starts at 0, so synthesis keeps a register of zeros constant, but not one
// of ones), so that the known bits of a value are the same before and after
// scheduling and register materialization.
//
//===----------------------------------------------------------------------===//

#include "pipeline/ConstantFolding.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/Scheduling.h"
#include "pipeline/ValueRanges.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Interfaces/SideEffectInterfaces.h"
#include "llvm/ADT/TypeSwitch.h"

using namespace mlir;
using namespace quarn::pipeline;

/// Returns the value that `value` carries across stages: the input of a
/// `pipeline.src`, the value a `pipeline.latency` body returns (through its
/// registers), the operand a `pipeline.stage` hands to a register or
/// passthrough argument, repeatedly; else `value` itself.
static Value getCarriedValue(Value value) {
  while (true) {
    if (auto source = value.getDefiningOp<SourceOp>()) {
      value = source.getInput();
      continue;
    }
    if (auto latency = value.getDefiningOp<LatencyOp>()) {
      Operation *terminator = latency.getBody().front().getTerminator();
      value = terminator->getOperand(cast<OpResult>(value).getResultNumber());
      continue;
    }
    auto argument = dyn_cast<BlockArgument>(value);
    if (!argument)
      return value;
    Block *block = argument.getOwner();
    if (!isa_and_nonnull<ScheduledPipelineOp>(block->getParentOp()) ||
        block->isEntryBlock())
      return value;
    Block *previous = block->getSinglePredecessor();
    auto stage =
        previous ? dyn_cast<StageOp>(previous->getTerminator()) : StageOp();
    if (!stage)
      return value;
    unsigned index = argument.getArgNumber();
    unsigned numRegisters = stage.getRegisters().size();
    if (index < numRegisters)
      value = stage.getRegisters()[index];
    else if (index - numRegisters < stage.getPassthroughs().size())
      value = stage.getPassthroughs()[index - numRegisters];
    else
      return value;
  }
}

Attribute ConstantFolder::getConstant(Value value) {
  auto [it, inserted] = valueConstants.try_emplace(value);
  if (!inserted)
    return it->second;
  Value carried = getCarriedValue(value);
  Operation *def = carried.getDefiningOp();
  Attribute constant =
      def && isConstant(def) ? constants.lookup(carried) : Attribute();
  valueConstants[value] = constant;
  return constant;
}

bool ConstantFolder::isConstant(Operation *op) {
  visit(op);
  return states.lookup(op) == State::Constant;
}

llvm::KnownBits ConstantFolder::getKnownBits(Value value) {
  auto type = dyn_cast<IntegerType>(value.getType());
  if (!type)
    return {};
  if (auto it = valueKnownBits.find(value); it != valueKnownBits.end())
    return it->second;
  Value carried = getCarriedValue(value);
  llvm::KnownBits bits(type.getWidth());
  if (Operation *def = carried.getDefiningOp()) {
    visit(def);
    if (auto it = knownBits.find(carried); it != knownBits.end())
      bits = it->second;
  }
  valueKnownBits[value] = bits;
  return bits;
}

/// Returns true for operations whose results depend on their operands
/// only, so that constants and known bits can be computed.
static bool dependsOnOperandsOnly(Operation *op) {
  return op->getNumRegions() == 0 && isMemoryEffectFree(op);
}

void ConstantFolder::visit(Operation *root) {
  if (!states.try_emplace(root, State::Visiting).second)
    return;
  // Whether an operation depends on its operands only is asked once per
  // operation: the question goes through its memory-effect interface.
  struct Entry {
    Operation *op;
    unsigned next;
    bool operandsOnly;
  };
  llvm::SmallVector<Entry> stack = {{root, 0, dependsOnOperandsOnly(root)}};
  while (!stack.empty()) {
    Entry &top = stack.back();
    if (top.operandsOnly && top.next < top.op->getNumOperands()) {
      Value operand = top.op->getOperand(top.next++);
      if (Operation *def = getCarriedValue(operand).getDefiningOp())
        if (states.try_emplace(def, State::Visiting).second)
          stack.push_back({def, 0, dependsOnOperandsOnly(def)});
      continue;
    }
    Entry entry = stack.pop_back_val();
    states[entry.op] = fold(entry.op, entry.operandsOnly) ? State::Constant
                                                          : State::NotConstant;
    if (entry.operandsOnly)
      computeKnownBits(entry.op);
  }
}

bool ConstantFolder::fold(Operation *op, bool operandsOnly) {
  if (op->hasTrait<OpTrait::ConstantLike>()) {
    constants[op->getResult(0)] = getConstantAttr(op->getResult(0));
    return true;
  }
  if (!operandsOnly)
    return false;
  llvm::SmallVector<Attribute, 4> operands;
  for (Value operand : op->getOperands()) {
    operand = getCarriedValue(operand);
    Operation *def = operand.getDefiningOp();
    Attribute constant = def && states.lookup(def) == State::Constant
                             ? constants.lookup(operand)
                             : Attribute();
    if (!constant)
      return false;
    operands.push_back(constant);
  }
  llvm::SmallVector<OpFoldResult, 1> results;
  if (failed(evaluateOperation(op, operands, results)))
    return false;
  llvm::SmallVector<Attribute, 1> values;
  for (OpFoldResult folded : results) {
    Attribute value =
        isa<Attribute>(folded)
            ? cast<Attribute>(folded)
            : constants.lookup(getCarriedValue(cast<Value>(folded)));
    if (!value)
      return false;
    values.push_back(value);
  }
  for (auto [result, value] : llvm::zip(op->getResults(), values))
    constants[result] = value;
  return true;
}

/// Returns the known bits of the result of `op` given those of its
/// operands, or nothing when the rules do not cover it. A shift by an
/// amount that may reach the width is not covered.
static std::optional<llvm::KnownBits>
inferKnownBits(Operation *op, llvm::ArrayRef<llvm::KnownBits> in,
               unsigned width) {
  using llvm::KnownBits;
  auto shift = [&](auto rule) -> std::optional<KnownBits> {
    if (in[1].getMaxValue().uge(width))
      return std::nullopt;
    return rule(in[0], in[1]);
  };
  using Result = std::optional<KnownBits>;
  return llvm::TypeSwitch<Operation *, Result>(op)
      .Case([&](arith::AndIOp) { return in[0] & in[1]; })
      .Case([&](arith::OrIOp) { return in[0] | in[1]; })
      .Case([&](arith::XOrIOp) { return in[0] ^ in[1]; })
      .Case([&](arith::AddIOp) { return KnownBits::add(in[0], in[1]); })
      .Case([&](arith::SubIOp) { return KnownBits::sub(in[0], in[1]); })
      .Case([&](arith::MulIOp) { return KnownBits::mul(in[0], in[1]); })
      .Case([&](arith::ShLIOp) {
        return shift([](const KnownBits &a, const KnownBits &b) {
          return KnownBits::shl(a, b);
        });
      })
      .Case([&](arith::ShRUIOp) {
        return shift([](const KnownBits &a, const KnownBits &b) {
          return KnownBits::lshr(a, b);
        });
      })
      .Case([&](arith::ShRSIOp) {
        return shift([](const KnownBits &a, const KnownBits &b) {
          return KnownBits::ashr(a, b);
        });
      })
      .Case([&](arith::ExtUIOp) { return in[0].zext(width); })
      .Case([&](arith::ExtSIOp) { return in[0].sext(width); })
      .Case([&](arith::TruncIOp) { return in[0].trunc(width); })
      .Case([&](arith::SelectOp) {
        if (in[0].isConstant())
          return in[0].getConstant().isOne() ? in[1] : in[2];
        return in[1].intersectWith(in[2]);
      })
      .Default([](Operation *) { return std::nullopt; });
}

bool ConstantFolder::isRestored(Value value, unsigned width, bool isSigned) {
  llvm::KnownBits known = getKnownBits(value);
  unsigned dropped = known.getBitWidth() - std::min(width, known.getBitWidth());
  if (isSigned)
    return known.getBitWidth() && known.countMinSignBits() > dropped;
  return known.countMinLeadingZeros() >= dropped;
}

std::optional<std::pair<Value, Value>>
ConstantFolder::getGuardedDifference(arith::SelectOp select, bool holds) {
  return quarn::pipeline::getGuardedDifference(
      select, holds, [&](Value value, unsigned width, bool isSigned) {
        return isRestored(value, width, isSigned);
      });
}

void ConstantFolder::computeKnownBits(Operation *op) {
  if (op->getNumResults() != 1)
    return;
  Value result = op->getResult(0);
  auto type = dyn_cast<IntegerType>(result.getType());
  if (!type)
    return;
  if (auto constant = dyn_cast_or_null<IntegerAttr>(constants.lookup(result))) {
    knownBits[result] = llvm::KnownBits::makeConstant(constant.getValue());
    return;
  }
  llvm::SmallVector<llvm::KnownBits, 3> in;
  for (Value operand : op->getOperands()) {
    if (!isa<IntegerType>(operand.getType()))
      return;
    auto it = knownBits.find(getCarriedValue(operand));
    in.push_back(
        it != knownBits.end()
            ? it->second
            : llvm::KnownBits(operand.getType().getIntOrFloatBitWidth()));
  }
  // The arm of a select that is a subtraction guarded by a comparison of
  // its operands does not wrap where it is taken: it is at most its
  // minuend.
  if (auto select = dyn_cast<arith::SelectOp>(op))
    for (bool holds : {true, false})
      if (auto operands = getGuardedDifference(select, holds))
        in[holds ? 1 : 2] = llvm::KnownBits::sub(getKnownBits(operands->first),
                                                 getKnownBits(operands->second),
                                                 /*NSW=*/false, /*NUW=*/true);
  std::optional<llvm::KnownBits> bits = inferKnownBits(op, in, type.getWidth());
  if (!bits || bits->hasConflict())
    return;
  bits->One.clearAllBits();
  knownBits[result] = *bits;
}
