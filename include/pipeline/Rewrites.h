//===- Rewrites.h - Pipeline rewrites for patterns and passes ---*- C++ -*-===//
//
// The rewrites behind the dialect's transformation passes, as entry points
// that take a `RewriterBase &`, so that patterns and conversions can call
// them and every change goes through the rewriter. The scheduler's rewrite,
// `applySchedule`, is in `pipeline/Scheduling.h`.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_REWRITES_H
#define QUARN_PIPELINE_REWRITES_H

#include "pipeline/PipelineOps.h"

#include "mlir/IR/PatternMatch.h"

namespace quarn {
namespace pipeline {

/// Materializes the registers of `pipeline`, which must verify, as
/// `--pipeline-materialize-registers` describes; pipelines nested in its
/// stages are the caller's to materialize first. With `narrowRegisters`,
/// registers hold only the bits that their values' ranges need
/// (`pipeline/ValueRanges.h`), as the pass's option `narrow-registers`
/// describes. A materialized pipeline is left as it is. Fails, reporting why
/// and changing nothing, where no stage chain can carry the crossings.
mlir::LogicalResult materializeRegisters(mlir::RewriterBase &rewriter,
                                         ScheduledPipelineOp pipeline,
                                         bool narrowRegisters = false);

/// Rewrites `op`, an `arith` operation inside a pipeline, so that its result
/// is defined on every operand by every target, as
/// `--pipeline-define-arith-results` describes. Returns true when `op` is a
/// division, remainder or shift on a signless integer or `index` (rewritten
/// or, with a safe constant operand, left as it is); its poison flags are
/// dropped in any case.
bool defineArithResult(mlir::RewriterBase &rewriter, mlir::Operation *op);

/// `defineArithResult` on every `arith` operation in a pipeline body under
/// `root`.
void defineArithResults(mlir::RewriterBase &rewriter, mlir::Operation *root);

/// Folds the operations of `pipeline`, as `--pipeline-fold-constant-logic`
/// describes.
void foldConstantLogic(mlir::RewriterBase &rewriter,
                       ScheduledPipelineOp pipeline);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_REWRITES_H
