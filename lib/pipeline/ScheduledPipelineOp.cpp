//===- ScheduledPipelineOp.cpp - Stage graph and its verification ---------===//
//
// The stage chain of a `pipeline.scheduled`: stage order, stage map, last
// stage, appending stages, the materialization test and stall
// classification, and the verifier that keeps the chain well formed and every
// stage isolated.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"

#include "llvm/ADT/DenseSet.h"

using namespace mlir;
using namespace quarn::pipeline;

//===----------------------------------------------------------------------===//
// Stage graph
//===----------------------------------------------------------------------===//

/// Walks the stage chain from the entry stage. Reports a cycle on the
/// pipeline and fails when a stage is reached twice.
static FailureOr<llvm::SmallVector<Block *, 6>>
getOrderedStagesFailable(ScheduledPipelineOp pipeline) {
  Region &body = pipeline.getBody();
  bool isCyclic = false;
  llvm::SmallVector<Block *, 6> order =
      getStageChain(body.empty() ? nullptr : &body.front(), &isCyclic);
  if (isCyclic)
    return pipeline.emitOpError("pipeline contains a cycle.");
  return order;
}

llvm::SmallVector<Block *, 6> ScheduledPipelineOp::getOrderedStages() {
  FailureOr<llvm::SmallVector<Block *, 6>> order =
      getOrderedStagesFailable(*this);
  if (failed(order))
    return {};
  return std::move(*order);
}

/// Maps the stages of the chain from the entry stage to their indices, in
/// one walk that uses the map as its record of stages seen, sized for the
/// `numBlocks` blocks of the body. Reports a cycle on the pipeline and fails
/// when a stage is reached twice.
static FailureOr<llvm::DenseMap<Block *, unsigned>>
getStageMapFailable(ScheduledPipelineOp pipeline, size_t numBlocks) {
  Region &body = pipeline.getBody();
  llvm::DenseMap<Block *, unsigned> map;
  map.reserve(numBlocks);
  for (Block *stage = body.empty() ? nullptr : &body.front(); stage;
       stage = getNextStage(stage))
    if (!map.try_emplace(stage, map.size()).second)
      return pipeline.emitOpError("pipeline contains a cycle.");
  return map;
}

llvm::DenseMap<Block *, unsigned> ScheduledPipelineOp::getStageMap() {
  FailureOr<llvm::DenseMap<Block *, unsigned>> map =
      getStageMapFailable(*this, getBody().getBlocks().size());
  if (failed(map))
    return llvm::DenseMap<Block *, unsigned>();
  return std::move(*map);
}

Block *ScheduledPipelineOp::getLastStage() {
  llvm::SmallVector<Block *, 6> order = getOrderedStages();
  return order.empty() ? nullptr : order.back();
}

Block *ScheduledPipelineOp::addStage() {
  // A builder of our own, so that the caller's insertion point is kept.
  OpBuilder builder(getContext());
  Block *stage = builder.createBlock(&getBody(), getBody().end());
  stage->addArgument(builder.getI1Type(), getLoc());
  return stage;
}

bool ScheduledPipelineOp::isMaterialized() {
  return llvm::any_of(llvm::drop_begin(getBody().getBlocks()),
                      [](Block &block) { return block.getNumArguments() > 1; });
}

/// Returns true when the stallability array marks stage `index` exempt.
static bool isStallExempt(ArrayAttr stallability, size_t index) {
  if (index >= stallability.size())
    return false;
  auto stallable = dyn_cast<BoolAttr>(stallability[index]);
  return stallable && !stallable.getValue();
}

/// The kind of stage `index` of a pipeline with a stall signal and a
/// stallability array, given whether an exempt stage lies among stages
/// 1..index-1. Stage 0 never makes the stages behind it exempt, nor do
/// stages beyond the array.
static StageStallKind classifyStage(ArrayAttr stallability, size_t index,
                                    bool behindExempt) {
  if (isStallExempt(stallability, index))
    return StageStallKind::StallExempt;
  return behindExempt ? StageStallKind::BehindExempt
                      : StageStallKind::FollowsStall;
}

StageStallKind ScheduledPipelineOp::getStageKind(size_t stageIndex) {
  if (!getStall())
    return StageStallKind::NoStallSignal;
  std::optional<ArrayAttr> stallability = getStallability();
  if (!stallability)
    return StageStallKind::FollowsStall;
  bool behindExempt = false;
  size_t end = std::min(stageIndex, stallability->size());
  for (size_t index = 1; index < end && !behindExempt; ++index)
    behindExempt = isStallExempt(*stallability, index);
  return classifyStage(*stallability, stageIndex, behindExempt);
}

llvm::SmallVector<StageStallKind, 6> ScheduledPipelineOp::getStageKinds() {
  size_t numStages = getOrderedStages().size();
  std::optional<ArrayAttr> stallability = getStallability();
  if (!getStall() || !stallability)
    return llvm::SmallVector<StageStallKind, 6>(
        numStages, getStall() ? StageStallKind::FollowsStall
                              : StageStallKind::NoStallSignal);
  llvm::SmallVector<StageStallKind, 6> kinds;
  bool behindExempt = false;
  for (size_t index = 0; index < numStages; ++index) {
    kinds.push_back(classifyStage(*stallability, index, behindExempt));
    behindExempt |= index >= 1 && isStallExempt(*stallability, index);
  }
  return kinds;
}

//===----------------------------------------------------------------------===//
// Verification
//===----------------------------------------------------------------------===//

/// Checks that every operation in `stage`, at any depth, uses only values of
/// its own stage and values that every stage may use (values from outside
/// the pipeline, its clock, reset and stall, constants and stage-invariant
/// values); other stages' values must come through `pipeline.src` before
/// register materialization and through block arguments after it.
/// Collects the stage's `pipeline.latency` operations into `latencyOps` on
/// the way.
static LogicalResult
verifyStageIsolation(ScheduledPipelineOp pipeline, Block &stage,
                     bool materialized, StageInvariance &invariance,
                     llvm::SmallVectorImpl<LatencyOp> &latencyOps) {
  // Most operands are defined directly in the stage; only the others need
  // the walk out to their stage.
  auto isOwnValue = [&](Value value) {
    return value.getParentBlock() == &stage ||
           getParentStageInPipeline(pipeline, value) == &stage;
  };
  auto checkOperation = [&](Operation *op) -> WalkResult {
    if (isa<SourceOp>(op)) {
      if (!materialized)
        return WalkResult::advance();
      op->emitOpError("Pipeline is in register materialized mode - "
                      "pipeline.src operations are not allowed");
      return WalkResult::interrupt();
    }
    for (OpOperand &operand : op->getOpOperands()) {
      Value value = operand.get();
      // A null operand is reported by the verification of its operation.
      if (!value || isOwnValue(value) || invariance.isUsableInEveryStage(value))
        continue;
      op->emitOpError("operand ")
          << operand.getOperandNumber() << " is defined in a different stage. "
          << (materialized
                  ? "Value should have been passed through block arguments"
                  : "Value should have been passed through a `pipeline.src` "
                    "op");
      return WalkResult::interrupt();
    }
    return WalkResult::advance();
  };
  for (Operation &op : stage) {
    // The walk visits nested operations first, then `op`; without regions
    // it is `op` alone.
    WalkResult result =
        op.getNumRegions() == 0 ? checkOperation(&op) : op.walk(checkOperation);
    if (result.wasInterrupted())
      return failure();
    if (auto latency = dyn_cast<LatencyOp>(op))
      latencyOps.push_back(latency);
  }
  return success();
}

/// Returns true when the last argument of `block`, its stage enable, is a
/// 1-bit integer of any signedness.
static bool hasStageEnable(Block &block) {
  if (block.getNumArguments() == 0)
    return false;
  auto enableType =
      dyn_cast<IntegerType>(block.getArguments().back().getType());
  return enableType && enableType.getWidth() == 1;
}

LogicalResult ScheduledPipelineOp::verify() {
  // One pass over the blocks checks the terminators and gathers what the
  // later block rules need; those are reported in their turn below.
  Region &body = getBody();
  std::optional<size_t> firstBlockWithoutEnable;
  bool materialized = false;
  size_t numBlocks = 0;
  for (Block &block : body) {
    if (block.empty() || !isa<StageOp, ReturnOp>(block.back()))
      return emitOpError("all blocks must be terminated with a "
                         "`pipeline.stage` or `pipeline.return` op.");
    if (!firstBlockWithoutEnable && !hasStageEnable(block))
      firstBlockWithoutEnable = numBlocks;
    // The same test as isMaterialized(): a non-entry block with more than
    // its stage enable.
    materialized |= numBlocks != 0 && block.getNumArguments() > 1;
    ++numBlocks;
  }

  if (numBlocks == 0)
    return emitOpError("body must hold at least the entry stage.");
  FailureOr<llvm::DenseMap<Block *, unsigned>> stageMap =
      getStageMapFailable(*this, numBlocks);
  if (failed(stageMap))
    return failure();

  if (firstBlockWithoutEnable)
    return emitOpError("block ")
           << *firstBlockWithoutEnable
           << " must have an i1 argument as the last block argument (stage "
              "valid signal).";

  StageInvariance invariance(*this);
  llvm::SmallVector<LatencyOp> latencyOps;
  for (Block &stage : body)
    if (failed(verifyStageIsolation(*this, stage, materialized, invariance,
                                    latencyOps)))
      return failure();

  if (std::optional<ArrayAttr> stallability = getStallability()) {
    if (!getStall())
      return emitOpError("cannot specify stallability without a stall signal.");
    size_t numStages = numBlocks - 1;
    if (stallability->size() != numStages)
      return emitOpError("stallability array must be the same length as the "
                         "number of stages. Pipeline has ")
             << numStages << " stages but array had " << stallability->size()
             << " elements.";
  }
  return LatencyOp::verifyInPipeline(*this, *stageMap, latencyOps);
}
