//===- StageTiming.cpp - Combinational paths of a scheduled stage ---------===//
//
// The longest combinational path of each stage, under the timing model: the
// stages in chain order and their operations in block order (SSA order),
// each taking the arrivals of its operands' bits to those of its results. Stage
// arguments, sources, constants and values from outside are there at the start
// of the stage; so do operations that compute constants (`ConstantFolder`),
// which are no part of any path; a stage-invariant value of an earlier stage
// arrives when it does there, as it is the same wire; a `pipeline.latency` ends
// a path (its results leave a register in a later stage) and takes in every
// value its body uses.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineQueries.h"
#include "pipeline/Scheduling.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {
/// When the bits of an operation's results are ready, and the operation of
/// the same stage whose result it waited for last.
struct Arrival {
  BitArrivals bits;
  Operation *previous = nullptr;
};
} // namespace

llvm::DenseMap<Block *, StageTiming> quarn::pipeline::analyzeStageTiming(
    ScheduledPipelineOp pipeline, const TimingModel &model,
    llvm::DenseMap<Operation *, Picoseconds> *starts) {
  StageInvariance invariance(pipeline);
  ConstantFolder constants;
  // Shared by all stages: a stage-invariant operation is a wire that later
  // stages read at the time it arrives.
  llvm::DenseMap<Operation *, Arrival> finish;
  llvm::DenseMap<Block *, StageTiming> timings;
  for (Block *stage : pipeline.getOrderedStages()) {
    StageTiming &result = timings[stage];
    result.delay = 0;
    Operation *last = nullptr;
    bool known = true;
    for (Operation &op : stage->without_terminator()) {
      if (isa<SourceOp>(op) || constants.isConstant(&op))
        continue;
      TimingModel::ArrivalRule rule = model.getArrivalRule(&op, constants);
      known &= rule.timing.has_value();
      Operation *previous = nullptr;
      Picoseconds previousEnd = 0;
      auto arrivalOf = [&](Value input) {
        Operation *def = input.getDefiningOp();
        auto it = finish.find(def);
        if (it == finish.end() || isa<LatencyOp>(def) ||
            (def->getBlock() != stage && !invariance.isStageInvariant(def)))
          return model.getReadyArrivals(input, 0, constants);
        Picoseconds end = getLatestArrival(it->second.bits);
        if (!previous || end > previousEnd) {
          previous = def;
          previousEnd = end;
        }
        if (def->getNumResults() == 1)
          return it->second.bits;
        return model.getReadyArrivals(input, end, constants);
      };
      Arrival arrival;
      arrival.bits = model.getResultArrivals(&op, rule, arrivalOf, constants);
      arrival.previous = previous;
      if (starts)
        (*starts)[&op] = previousEnd;
      Picoseconds end = getLatestArrival(arrival.bits);
      finish[&op] = std::move(arrival);
      if (!last || end > *result.delay) {
        result.delay = end;
        last = &op;
      }
    }
    for (Operation *op = last; op; op = finish.lookup(op).previous)
      result.criticalPath.push_back(op);
    std::reverse(result.criticalPath.begin(), result.criticalPath.end());
    if (!known)
      result.delay.reset();
  }
  return timings;
}
