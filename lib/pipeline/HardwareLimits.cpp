//===- HardwareLimits.cpp - Limits of the hardware flow -------------------===//

#include "pipeline/HardwareLimits.h"
#include "pipeline/PipelineOps.h"

using namespace mlir;

namespace quarn {
namespace pipeline {

InFlightDiagnostic emitStageLimitError(Operation *op, uint64_t stages) {
  return op->emitOpError("needs ")
         << stages << " stages, more than the limit of " << kMaxStages;
}

/// Checks the latency of every `pipeline.latency` directly in `block`; a
/// block that is stage `stage` of the pipeline also raises `stages` to the
/// stage count its latency results need.
static LogicalResult checkLatencies(Block &block, std::optional<uint64_t> stage,
                                    uint64_t &stages) {
  for (auto latency : block.getOps<LatencyOp>()) {
    if (latency.getLatency() > kMaxLatency)
      return latency.emitOpError("latency ")
             << latency.getLatency() << " is more than the limit of "
             << kMaxLatency << " cycles";
    if (stage)
      stages = std::max(stages, *stage + latency.getLatency() + 1);
  }
  return success();
}

LogicalResult checkHardwareLimits(Operation *pipeline) {
  auto scheduled = dyn_cast<ScheduledPipelineOp>(pipeline);
  if (!scheduled) {
    uint64_t stages = 0;
    for (Block &block : pipeline->getRegion(0))
      if (failed(checkLatencies(block, std::nullopt, stages)))
        return failure();
    return success();
  }
  llvm::DenseMap<Block *, unsigned> index = scheduled.getStageMap();
  uint64_t stages = index.size();
  for (Block &block : pipeline->getRegion(0)) {
    auto found = index.find(&block);
    std::optional<uint64_t> stage;
    if (found != index.end())
      stage = found->second;
    if (failed(checkLatencies(block, stage, stages)))
      return failure();
  }
  if (stages > kMaxStages)
    return emitStageLimitError(pipeline, stages);
  return success();
}

} // namespace pipeline
} // namespace quarn
