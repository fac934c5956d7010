//===- ValueRanges.cpp - The values a pipeline's integers can hold --------===//
//
// The ranges are computed on demand by a depth-first walk over the values
// each range is computed from, with an explicit stack (a chain of operations
// may be as long as the pipeline), so that every range is computed once,
// after those of its inputs.
//
//===----------------------------------------------------------------------===//

#include "pipeline/ValueRanges.h"
#include "pipeline/ConstantFolding.h"
#include "pipeline/HardwareWidth.h"
#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "llvm/ADT/DenseSet.h"

using namespace mlir;
using namespace quarn::pipeline;

RegisterWidth quarn::pipeline::getRegisterWidth(const ConstantIntRanges &range,
                                                Type type) {
  unsigned full = getHardwareWidth(type);
  if (!type.isSignlessInteger() ||
      range.umax().getBitWidth() != type.getIntOrFloatBitWidth())
    return {full, false};
  unsigned zeroExtended = std::max(1u, range.umax().getActiveBits());
  unsigned signExtended = std::max(range.smin().getSignificantBits(),
                                   range.smax().getSignificantBits());
  if (std::min(zeroExtended, signExtended) >= full)
    return {full, false};
  if (zeroExtended <= signExtended)
    return {zeroExtended, false};
  return {signExtended, true};
}

/// Returns true for the `arith` operations of `pipeline/ArithOperations.def`
/// on signless integers and `index`, whose ranges the interface infers.
static bool isSupportedArith(Operation *op) {
  bool supported =
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG)                       \
  isa<arith::CLASS>(op) ||
#include "pipeline/ArithOperations.def"
      false;
  auto hasRange = [](Type type) {
    return ConstantIntRanges::getStorageBitwidth(type) > 0;
  };
  return supported && isa<InferIntRangeInterface>(op) &&
         llvm::all_of(op->getOperandTypes(), hasRange) &&
         llvm::all_of(op->getResultTypes(), hasRange);
}

/// Returns true when `range` holds `value`.
static bool contains(const ConstantIntRanges &range, const APInt &value) {
  return range.umin().ule(value) && range.umax().uge(value);
}

ValueRanges::ValueRanges(Operation *pipeline,
                         std::function<bool(Operation *)> isOpaque)
    : pipeline(pipeline), isOpaque(std::move(isOpaque)) {}

bool ValueRanges::canInfer(Operation *op,
                           llvm::ArrayRef<ConstantIntRanges> operands) const {
  // The pipeline defines a wrapped result where overflow flags would make
  // it poison, and the interface takes the flags at their word.
  if (auto flagged = dyn_cast<arith::ArithIntegerOverflowFlagsInterface>(op);
      flagged && (flagged.hasNoSignedWrap() || flagged.hasNoUnsignedWrap()))
    return false;
  // It leaves out the 0 that a division by zero gives. (It takes a shift by
  // the width or more, the signed minimum divided by -1 and inexact results
  // to give any value, or the value the pipeline defines.)
  if (isa<arith::DivUIOp, arith::CeilDivUIOp, arith::RemUIOp, arith::DivSIOp,
          arith::CeilDivSIOp, arith::FloorDivSIOp, arith::RemSIOp>(op)) {
    const ConstantIntRanges &divisor = operands[1];
    return !contains(divisor, APInt::getZero(divisor.umin().getBitWidth()));
  }
  return true;
}

/// Returns the register or passthrough of a stage that `arg`, an argument
/// of a later stage, receives, with whether its register is clock-gated;
/// null for any other block argument.
static std::pair<Value, bool> getStageOperand(BlockArgument arg) {
  Block *block = arg.getOwner();
  if (!isa<ScheduledPipelineOp>(block->getParentOp()) || block->isEntryBlock())
    return {};
  Block *predecessor = block->getSinglePredecessor();
  auto stage =
      predecessor ? dyn_cast<StageOp>(predecessor->getTerminator()) : StageOp();
  if (!stage || !stage.hasValidSegmentSizes())
    return {};
  unsigned index = arg.getArgNumber();
  unsigned numRegisters = stage.getRegisters().size();
  if (index < numRegisters)
    return {stage.getRegisters()[index],
            !stage.getClockGatesForReg(index).empty()};
  index -= numRegisters;
  if (index < stage.getPassthroughs().size())
    return {stage.getPassthroughs()[index], false};
  return {};
}

/// Returns the value that `value` is in the same cycle: through
/// `pipeline.src`, the passthroughs and registers of stages that are not
/// clock-gated (a gated one may still hold its 0), and the extension of a
/// truncation that `isRestored` says loses nothing (a narrowed register).
static Value getSameValue(Value value, const RestoredCheck &isRestored) {
  while (true) {
    if (auto src = value.getDefiningOp<SourceOp>()) {
      value = src.getInput();
      continue;
    }
    if (isa_and_nonnull<arith::ExtUIOp, arith::ExtSIOp>(
            value.getDefiningOp())) {
      Operation *extension = value.getDefiningOp();
      auto truncation = getSameValue(extension->getOperand(0), isRestored)
                            .getDefiningOp<arith::TruncIOp>();
      if (!truncation || truncation.getIn().getType() != value.getType() ||
          !isa<IntegerType>(value.getType()) ||
          !isRestored(truncation.getIn(),
                      truncation.getType().getIntOrFloatBitWidth(),
                      isa<arith::ExtSIOp>(extension)))
        return value;
      value = truncation.getIn();
      continue;
    }
    auto arg = dyn_cast<BlockArgument>(value);
    auto [operand, isGated] =
        arg ? getStageOperand(arg) : std::pair<Value, bool>();
    if (!operand || isGated)
      return value;
    value = operand;
  }
}

bool ValueRanges::isInside(Value value) const {
  return pipeline->isAncestor(value.getParentBlock()->getParentOp());
}

void ValueRanges::getInputs(Value value, llvm::SmallVectorImpl<Value> &inputs) {
  if (!isInside(value))
    return;
  if (auto arg = dyn_cast<BlockArgument>(value)) {
    if (Value operand = getStageOperand(arg).first)
      inputs.push_back(operand);
    return;
  }
  Operation *def = value.getDefiningOp();
  if (auto src = dyn_cast<SourceOp>(def))
    inputs.push_back(src.getInput());
  else if (isSupportedArith(def) && !(isOpaque && isOpaque(def)))
    llvm::append_range(inputs, def->getOperands());
}

/// Returns the operands (x, y) of `condition`, a `cmpi`, such that x >= y
/// (unsigned) wherever `condition` equals `holds`.
static std::optional<std::pair<Value, Value>>
getImpliedUnsignedOrder(arith::CmpIOp compare, bool holds) {
  arith::CmpIPredicate predicate = compare.getPredicate();
  if (!holds)
    predicate = arith::invertPredicate(predicate);
  switch (predicate) {
  case arith::CmpIPredicate::uge:
  case arith::CmpIPredicate::ugt:
    return std::make_pair(compare.getLhs(), compare.getRhs());
  case arith::CmpIPredicate::ule:
  case arith::CmpIPredicate::ult:
    return std::make_pair(compare.getRhs(), compare.getLhs());
  default:
    return std::nullopt;
  }
}

std::optional<std::pair<Value, Value>>
quarn::pipeline::getGuardedDifference(arith::SelectOp select, bool holds,
                                      const RestoredCheck &isRestored) {
  auto same = [&](Value value) { return getSameValue(value, isRestored); };
  auto difference = same(holds ? select.getTrueValue() : select.getFalseValue())
                        .getDefiningOp<arith::SubIOp>();
  auto compare = same(select.getCondition()).getDefiningOp<arith::CmpIOp>();
  if (!difference || !compare)
    return std::nullopt;
  std::optional<std::pair<Value, Value>> order =
      getImpliedUnsignedOrder(compare, holds);
  if (!order || same(order->first) != same(difference.getLhs()) ||
      same(order->second) != same(difference.getRhs()))
    return std::nullopt;
  return std::make_pair(difference.getLhs(), difference.getRhs());
}

std::optional<ConstantIntRanges>
ValueRanges::getConditionalDifference(arith::SelectOp select,
                                      bool holds) const {
  auto isRestored = [&](Value value, unsigned width, bool isSigned) {
    ConstantIntRanges range = lookupOrMax(value);
    if (isSigned)
      return std::max(range.smin().getSignificantBits(),
                      range.smax().getSignificantBits()) <= width;
    return range.umax().getActiveBits() <= width;
  };
  std::optional<std::pair<Value, Value>> operands =
      getGuardedDifference(select, holds, isRestored);
  if (!operands)
    return std::nullopt;
  // The branch is taken only where x >= y, and there x - y does not wrap.
  APInt largest = lookupOrMax(operands->first).umax();
  APInt smallest = lookupOrMax(operands->second).umin();
  APInt bound = largest.uge(smallest) ? largest - smallest
                                      : APInt::getZero(largest.getBitWidth());
  return ConstantIntRanges::fromUnsigned(APInt::getZero(bound.getBitWidth()),
                                         bound);
}

ConstantIntRanges ValueRanges::lookupOrMax(Value value) const {
  auto it = ranges.find(value);
  if (it != ranges.end())
    return it->second;
  return ConstantIntRanges::maxRange(
      ConstantIntRanges::getStorageBitwidth(value.getType()));
}

void ValueRanges::compute(Value value) {
  auto setAllResults = [&](Operation *op, auto rangeOf) {
    for (Value result : op->getResults())
      ranges.try_emplace(result, rangeOf(result));
  };
  auto anyValue = [](Value v) {
    return ConstantIntRanges::maxRange(
        ConstantIntRanges::getStorageBitwidth(v.getType()));
  };

  IntegerAttr constant = getConstantInt(value);
  if (constant && constant.getValue().getBitWidth() ==
                      ConstantIntRanges::getStorageBitwidth(value.getType())) {
    ranges.try_emplace(value, ConstantIntRanges::constant(constant.getValue()));
    return;
  }
  if (!isInside(value)) {
    ranges.try_emplace(value, anyValue(value));
    return;
  }
  if (auto arg = dyn_cast<BlockArgument>(value)) {
    auto [operand, isGated] = getStageOperand(arg);
    if (!operand) {
      ranges.try_emplace(value, anyValue(value));
      return;
    }
    ConstantIntRanges range = lookupOrMax(operand);
    // A gated register may be read before it first loads, holding 0.
    if (isGated)
      range = range.rangeUnion(ConstantIntRanges::constant(
          APInt::getZero(range.umin().getBitWidth())));
    ranges.try_emplace(value, range);
    return;
  }

  Operation *def = value.getDefiningOp();
  if (auto src = dyn_cast<SourceOp>(def)) {
    ranges.try_emplace(value, lookupOrMax(src.getInput()));
    return;
  }
  if (!isSupportedArith(def) || (isOpaque && isOpaque(def))) {
    setAllResults(def, anyValue);
    return;
  }
  llvm::SmallVector<ConstantIntRanges, 3> operands;
  for (Value operand : def->getOperands())
    operands.push_back(lookupOrMax(operand));
  if (!canInfer(def, operands)) {
    setAllResults(def, anyValue);
    return;
  }
  // A select between x - y, taken where x >= y, and another value: a
  // restoring step of a division or a square root.
  if (auto select = dyn_cast<arith::SelectOp>(def))
    for (bool holds : {true, false})
      if (std::optional<ConstantIntRanges> refined =
              getConditionalDifference(select, holds))
        operands[holds ? 1 : 2] = *refined;
  cast<InferIntRangeInterface>(def).inferResultRanges(
      operands, [&](Value result, const ConstantIntRanges &range) {
        ranges.try_emplace(result, range);
      });
  // Results the interface left alone can hold any value.
  setAllResults(def, anyValue);
}

ConstantIntRanges ValueRanges::getRange(Value value) {
  if (auto it = ranges.find(value); it != ranges.end())
    return it->second;
  // Each entry is a value and whether its inputs have been pushed; a value
  // is computed when it is met again with its inputs done.
  llvm::SmallVector<std::pair<Value, bool>> stack = {{value, false}};
  llvm::DenseSet<Value> visiting;
  llvm::SmallVector<Value, 3> inputs;
  while (!stack.empty()) {
    auto [current, expanded] = stack.back();
    if (ranges.contains(current)) {
      stack.pop_back();
      continue;
    }
    if (expanded) {
      compute(current);
      visiting.erase(current);
      stack.pop_back();
      continue;
    }
    stack.back().second = true;
    visiting.insert(current);
    inputs.clear();
    getInputs(current, inputs);
    for (Value input : inputs)
      if (!ranges.contains(input) && !visiting.contains(input))
        stack.push_back({input, false});
  }
  return ranges.find(value)->second;
}

RegisterWidth ValueRanges::getRegisterWidth(Value value) {
  Type type = value.getType();
  if (!type.isSignlessInteger())
    return {getHardwareWidth(type), false};
  return quarn::pipeline::getRegisterWidth(getRange(value), type);
}
