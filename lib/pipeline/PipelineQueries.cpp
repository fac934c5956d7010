//===- PipelineQueries.cpp - Region and stage queries ---------------------===//

#include "pipeline/PipelineQueries.h"
#include "pipeline/PipelineOps.h"

#include "llvm/ADT/DenseSet.h"

using namespace mlir;
using namespace quarn::pipeline;

llvm::SmallVector<Value, 6>
quarn::pipeline::detail::getValuesDefinedOutsideRegion(Region &region) {
  llvm::SmallVector<Value, 6> values;
  llvm::DenseSet<Value> listed;
  auto isDefinedInside = [&](Value value) {
    Region *parent = value.getParentRegion();
    return parent && region.isAncestor(parent);
  };
  for (Block &block : region)
    for (Operation &op : block)
      op.walk([&](Operation *nested) {
        for (Value operand : nested->getOperands())
          if (!isDefinedInside(operand) && listed.insert(operand).second)
            values.push_back(operand);
      });
  return values;
}

Block *quarn::pipeline::getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                                 Block *block) {
  Region *body = &pipeline.getBody();
  while (block) {
    Region *parent = block->getParent();
    if (parent == body)
      return block;
    Operation *owner = parent ? parent->getParentOp() : nullptr;
    if (!owner)
      return nullptr;
    block = owner->getBlock();
  }
  return nullptr;
}

Block *quarn::pipeline::getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                                 Operation *op) {
  return getParentStageInPipeline(pipeline, op->getBlock());
}

Block *quarn::pipeline::getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                                 Value value) {
  if (auto arg = dyn_cast<BlockArgument>(value))
    return getParentStageInPipeline(pipeline, arg.getOwner());
  return getParentStageInPipeline(pipeline, value.getDefiningOp());
}
