//===- PipelineQueries.h - Region and stage queries -------------*- C++ -*-===//

#ifndef QUARN_PIPELINE_PIPELINEQUERIES_H
#define QUARN_PIPELINE_PIPELINEQUERIES_H

#include "mlir/IR/Block.h"
#include "mlir/IR/Region.h"
#include "mlir/IR/Value.h"
#include "llvm/ADT/SmallVector.h"

namespace quarn {
namespace pipeline {

class ScheduledPipelineOp;

namespace detail {
/// Returns the values used inside `region`, at any depth, but defined outside
/// it, without duplicates and in the order of their first use. Operations are
/// visited in post-order, so uses in nested regions come before the uses of
/// the operation holding them.
llvm::SmallVector<mlir::Value, 6>
getValuesDefinedOutsideRegion(mlir::Region &region);
} // namespace detail

/// Returns the stage of `pipeline` that contains `block`: the block itself
/// when it is a stage, else the stage holding the operation that owns its
/// region, and so on outward. Returns null when `block` is not nested in the
/// pipeline's body.
mlir::Block *getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                      mlir::Block *block);

/// Returns the stage of `pipeline` that contains `op`, or null.
mlir::Block *getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                      mlir::Operation *op);

/// Returns the stage of `pipeline` that defines `value`, or null.
mlir::Block *getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                      mlir::Value value);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_PIPELINEQUERIES_H
