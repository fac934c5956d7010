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

#include "pipeline/ConstantFolding.h"
#include "pipeline/HardwareWidth.h"
#include "pipeline/Passes.h"
#include "pipeline/Rewrites.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/PatternMatch.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_FOLDCONSTANTLOGICPASS
#include "pipeline/Passes.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;

/// True for the operations that folding may replace: the supported ones, on
/// integers the hardware holds. Constants, the only supported operations
/// without operands, are left as they are. Most operands have the result's
/// type, whose width is then looked up once.
static bool isFoldable(Operation *op) {
  if (op->getNumResults() != 1 || op->getNumOperands() == 0)
    return false;
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG) arith::CLASS,
  if (!isa<
#include "pipeline/ArithOperations.def"
          arith::ConstantOp>(op))
    return false;
  Type resultType = op->getResult(0).getType();
  if (!getHardwareWidth(resultType))
    return false;
  return llvm::all_of(op->getOperandTypes(), [&](Type type) {
    return type == resultType || getHardwareWidth(type) != 0;
  });
}

/// Replaces `value`'s uses by a constant `attr` built at `builder`'s point.
static void replaceByConstant(RewriterBase &rewriter, Value value,
                              IntegerAttr attr, Location loc) {
  Value constant = arith::ConstantOp::create(rewriter, loc, attr);
  rewriter.replaceAllUsesWith(value, constant);
}

/// Folds `op` given the operands known to be constant; returns true when it
/// replaced `op` by a constant or another value.
static bool foldAway(RewriterBase &rewriter, Operation *op) {
  if (!isFoldable(op))
    return false;
  llvm::SmallVector<OpFoldResult> results;
  // A folder that succeeds without results has changed `op` in place (it
  // moved a constant to the right, say); the operands are read again.
  for (unsigned attempt = 0; attempt < 2 && results.empty(); ++attempt) {
    llvm::SmallVector<Attribute> operands;
    for (Value operand : op->getOperands())
      operands.push_back(getConstantInt(operand));
    rewriter.startOpModification(op);
    if (failed(foldOperation(op, operands, results))) {
      rewriter.cancelOpModification(op);
      return false;
    }
    rewriter.finalizeOpModification(op);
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
    foldAway(rewriter, &op);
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
      if (IntegerAttr attr = getConstantInt(operand)) {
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
