//===- StageTiming.cpp - Combinational paths of a scheduled stage ---------===//
//
// The longest combinational path of each stage, under the timing model: the
// stages in chain order and their operations in block order (SSA order),
// each starting when its last operand arrives. Stage arguments, sources,
// constants and values from outside are there at the start of the stage;
// so do operations that compute constants (`ConstantFolder`), which are no
// part of any path; a stage-invariant value of an earlier stage arrives
// when it does there,
// as it is the same wire; a `pipeline.latency` ends a path (its results
// leave a register in a later stage) and takes in every value its body
// uses.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineQueries.h"
#include "pipeline/Scheduling.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {
/// When an operation's results are ready, and the operation of the same
/// stage whose result it waited for last.
struct Arrival {
  Picoseconds time = 0;
  Operation *previous = nullptr;
};
} // namespace

/// Returns the values that `op` takes in: its operands and, for an
/// operation with regions, what its regions use from outside.
static llvm::SmallVector<Value, 4> getInputs(Operation *op) {
  llvm::SmallVector<Value, 4> inputs(op->getOperands());
  for (Region &region : op->getRegions())
    llvm::append_range(inputs, getValuesUsedFromAbove(region));
  return inputs;
}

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
      std::optional<OperatorTiming> timing = model.getTiming(&op, constants);
      known &= timing.has_value();
      Arrival arrival;
      for (Value input : getInputs(&op)) {
        Operation *def = input.getDefiningOp();
        auto it = finish.find(def);
        if (it == finish.end() || isa<LatencyOp>(def) ||
            it->second.time < arrival.time)
          continue;
        if (def->getBlock() != stage && !invariance.isStageInvariant(def))
          continue;
        arrival.time = it->second.time;
        arrival.previous = def;
      }
      if (starts)
        (*starts)[&op] = arrival.time;
      arrival.time = addDelays(arrival.time, timing ? timing->delay : 0);
      finish[&op] = arrival;
      if (!last || arrival.time > *result.delay) {
        result.delay = arrival.time;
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
