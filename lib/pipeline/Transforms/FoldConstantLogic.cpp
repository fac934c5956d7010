//===- FoldConstantLogic.cpp - Fold what hardware would compute constant --===//
//
// Folds the operations of every scheduled pipeline, stage by stage in stage
// order, with the operations' own folders and a few folds that they leave
// alone (against the extremes of an ordering, a select between equal
// constants), so that the RTL carries no logic that lint tools would flag as
// constant. A constant that crosses a passthrough (a wire) folds on in the
// stage that reads it.
//
// Folders fold only what they define, and after `pipeline-define-arith-results`
// every operation is defined on every operand, so folding changes nothing
// that a pipeline computes.
//
//===----------------------------------------------------------------------===//

#include "pipeline/HardwareWidth.h"
#include "pipeline/Passes.h"
#include "pipeline/Rewrites.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/Matchers.h"
#include "mlir/IR/PatternMatch.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_FOLDCONSTANTLOGICPASS
#include "pipeline/Passes.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;

/// Returns the predicate that holds for (b, a) when `predicate` holds for
/// (a, b).
static arith::CmpIPredicate swapOperands(arith::CmpIPredicate predicate) {
  using arith::CmpIPredicate;
  switch (predicate) {
  case CmpIPredicate::slt:
    return CmpIPredicate::sgt;
  case CmpIPredicate::sle:
    return CmpIPredicate::sge;
  case CmpIPredicate::sgt:
    return CmpIPredicate::slt;
  case CmpIPredicate::sge:
    return CmpIPredicate::sle;
  case CmpIPredicate::ult:
    return CmpIPredicate::ugt;
  case CmpIPredicate::ule:
    return CmpIPredicate::uge;
  case CmpIPredicate::ugt:
    return CmpIPredicate::ult;
  case CmpIPredicate::uge:
    return CmpIPredicate::ule;
  default:
    return predicate;
  }
}

/// Folds a comparison, minimum or maximum whose one constant operand is the
/// least or greatest value of the ordering, which the operations' folders
/// leave alone: `x < 0` unsigned is false, `minui(x, 0)` is 0, and so on.
static OpFoldResult foldAgainstExtreme(Operation *op,
                                       llvm::ArrayRef<Attribute> operands) {
  using namespace arith;
  if (!isa<CmpIOp, MinUIOp, MaxUIOp, MinSIOp, MaxSIOp>(op))
    return {};
  auto lhsConstant = dyn_cast_or_null<IntegerAttr>(operands[0]);
  auto rhsConstant = dyn_cast_or_null<IntegerAttr>(operands[1]);
  if (!lhsConstant == !rhsConstant)
    return {};
  // Normalize to `x op c`.
  bool swapped = static_cast<bool>(lhsConstant);
  Value x = op->getOperand(swapped ? 1 : 0);
  Value c = op->getOperand(swapped ? 0 : 1);
  APInt value = (swapped ? lhsConstant : rhsConstant).getValue();
  auto cmp = dyn_cast<CmpIOp>(op);
  CmpIPredicate predicate = CmpIPredicate::eq;
  bool isSigned = isa<MinSIOp, MaxSIOp>(op);
  if (cmp) {
    predicate = swapped ? swapOperands(cmp.getPredicate()) : cmp.getPredicate();
    isSigned =
        predicate == CmpIPredicate::slt || predicate == CmpIPredicate::sle ||
        predicate == CmpIPredicate::sgt || predicate == CmpIPredicate::sge;
  }
  bool isLeast = isSigned ? value.isMinSignedValue() : value.isZero();
  bool isGreatest = isSigned ? value.isMaxSignedValue() : value.isAllOnes();
  if (!isLeast && !isGreatest)
    return {};
  if (!cmp) {
    // min(x, least) = least, min(x, greatest) = x, and the other way round.
    bool isMin = isa<MinUIOp, MinSIOp>(op);
    return isMin == isLeast ? OpFoldResult(c) : OpFoldResult(x);
  }
  std::optional<bool> result;
  switch (predicate) {
  case CmpIPredicate::ult:
  case CmpIPredicate::slt:
    if (isLeast)
      result = false;
    break;
  case CmpIPredicate::uge:
  case CmpIPredicate::sge:
    if (isLeast)
      result = true;
    break;
  case CmpIPredicate::ugt:
  case CmpIPredicate::sgt:
    if (isGreatest)
      result = false;
    break;
  case CmpIPredicate::ule:
  case CmpIPredicate::sle:
    if (isGreatest)
      result = true;
    break;
  default:
    break;
  }
  if (!result)
    return {};
  Builder builder(op->getContext());
  return builder.getIntegerAttr(builder.getI1Type(), *result);
}

/// Folds a select between two equal constants, which the select's folder
/// leaves alone when they are distinct operations (`c ? 0 : 0`, as defining
/// the results of an operation whose result folded can leave).
static OpFoldResult
foldSelectOfEqualValues(Operation *op, llvm::ArrayRef<Attribute> operands) {
  if (!isa<arith::SelectOp>(op) || !operands[1] || operands[1] != operands[2])
    return {};
  return operands[1];
}

static IntegerAttr getConstant(Value value) {
  IntegerAttr attr;
  if (matchPattern(value, m_Constant(&attr)))
    return attr;
  return {};
}

/// True for the operations that folding may replace: the supported ones, on
/// integers the hardware holds.
static bool isFoldable(Operation *op) {
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG) arith::CLASS,
  if (!isa<
#include "pipeline/ArithOperations.def"
          arith::ConstantOp>(op) ||
      op->hasTrait<OpTrait::ConstantLike>() || op->getNumResults() != 1)
    return false;
  auto isHardwareType = [](Type type) { return getHardwareWidth(type) != 0; };
  return llvm::all_of(op->getOperandTypes(), isHardwareType) &&
         isHardwareType(op->getResult(0).getType());
}

/// Replaces `value`'s uses by a constant `attr` built at `builder`'s point.
static void replaceByConstant(RewriterBase &rewriter, Value value,
                              IntegerAttr attr, Location loc) {
  Value constant = arith::ConstantOp::create(rewriter, loc, attr);
  rewriter.replaceAllUsesWith(value, constant);
}

/// Folds `op` given the operands known to be constant; returns true when it
/// replaced `op` by a constant or another value.
static bool foldOperation(RewriterBase &rewriter, Operation *op) {
  if (!isFoldable(op))
    return false;
  llvm::SmallVector<Attribute> operands;
  llvm::SmallVector<OpFoldResult> results;
  // A folder that succeeds without results has changed `op` in place (it
  // moved a constant to the right, say); the operands are read again.
  for (unsigned attempt = 0; attempt < 2 && results.empty(); ++attempt) {
    operands.clear();
    for (Value operand : op->getOperands())
      operands.push_back(getConstant(operand));
    rewriter.startOpModification(op);
    if (failed(op->fold(operands, results))) {
      rewriter.cancelOpModification(op);
      break;
    }
    rewriter.finalizeOpModification(op);
  }
  if (results.empty())
    for (auto fold : {foldAgainstExtreme, foldSelectOfEqualValues})
      if (OpFoldResult folded = fold(op, operands)) {
        results.push_back(folded);
        break;
      }
  if (results.size() != 1)
    return false;
  Value result = op->getResult(0);
  if (auto value = dyn_cast<Value>(results.front())) {
    if (value == result)
      return false;
    rewriter.replaceOp(op, value);
    return true;
  }
  auto attr = dyn_cast<IntegerAttr>(cast<Attribute>(results.front()));
  if (!attr || attr.getType() != result.getType())
    return false;
  rewriter.setInsertionPoint(op);
  replaceByConstant(rewriter, result, attr, op->getLoc());
  rewriter.eraseOp(op);
  return true;
}

static void foldBlock(RewriterBase &rewriter, Block &block) {
  for (Operation &op : llvm::make_early_inc_range(block)) {
    if (auto latency = dyn_cast<LatencyOp>(op)) {
      foldBlock(rewriter, latency.getBody().front());
      continue;
    }
    foldOperation(rewriter, &op);
  }
}

void quarn::pipeline::foldConstantLogic(RewriterBase &rewriter,
                                        ScheduledPipelineOp pipeline) {
  llvm::SmallVector<Block *, 6> stages = pipeline.getOrderedStages();
  for (auto [k, stage] : llvm::enumerate(stages)) {
    foldBlock(rewriter, *stage);
    auto stageOp = dyn_cast<StageOp>(stage->getTerminator());
    if (!stageOp || k + 1 == stages.size())
      continue;
    // A passthrough is a wire: what reads it reads the constant.
    Block *next = stages[k + 1];
    unsigned first = stageOp.getRegisters().size();
    for (auto [i, operand] : llvm::enumerate(stageOp.getPassthroughs()))
      if (IntegerAttr attr = getConstant(operand)) {
        BlockArgument argument = next->getArgument(first + i);
        if (argument.use_empty())
          continue;
        rewriter.setInsertionPointToStart(next);
        replaceByConstant(rewriter, argument, attr,
                          operand.getDefiningOp()->getLoc());
      }
  }
}

namespace {
struct FoldConstantLogic
    : public quarn::pipeline::impl::FoldConstantLogicPassBase<
          FoldConstantLogic> {
  void runOnOperation() override {
    IRRewriter rewriter(&getContext());
    getOperation()->walk([&](ScheduledPipelineOp pipeline) {
      foldConstantLogic(rewriter, pipeline);
    });
  }
};
} // namespace
