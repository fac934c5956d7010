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
/// When the bits of each operation's results are ready, and the operation
/// of the same stage whose result it waited for last. The bits of all
/// operations share one array, as most values are narrow.
class Arrivals {
public:
  /// Records the arrivals of the results of `op`.
  void record(Operation *op, llvm::ArrayRef<Picoseconds> bits,
              Operation *previous) {
    index[op] = entries.size();
    entries.push_back({pool.size(), bits.size(), previous});
    llvm::append_range(pool, bits);
  }

  /// Returns the arrivals of the results of `op`, empty when it has none.
  llvm::ArrayRef<Picoseconds> lookup(Operation *op) const {
    auto it = index.find(op);
    if (it == index.end())
      return {};
    const Entry &entry = entries[it->second];
    return llvm::ArrayRef(pool).slice(entry.offset, entry.size);
  }
  bool contains(Operation *op) const { return index.contains(op); }

  /// Returns the operation that `op` waited for last in its stage.
  Operation *getPrevious(Operation *op) const {
    return entries[index.lookup(op)].previous;
  }

private:
  struct Entry {
    size_t offset, size;
    Operation *previous;
  };
  llvm::DenseMap<Operation *, unsigned> index;
  std::vector<Entry> entries;
  std::vector<Picoseconds> pool;
};
} // namespace

llvm::DenseMap<Block *, StageTiming> quarn::pipeline::analyzeStageTiming(
    ScheduledPipelineOp pipeline, const TimingModel &model,
    llvm::DenseMap<Operation *, Picoseconds> *starts) {
  StageInvariance invariance(pipeline);
  ConstantFolder constants;
  // Shared by all stages: a stage-invariant operation is a wire that later
  // stages read at the time it arrives.
  Arrivals finish;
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
      auto arrivalOf = [&](Value input) -> BitArrivals {
        Operation *def = input.getDefiningOp();
        if (!finish.contains(def) || isa<LatencyOp>(def) ||
            (def->getBlock() != stage && !invariance.isStageInvariant(def)))
          return model.getReadyArrivals(input, 0, constants);
        llvm::ArrayRef<Picoseconds> bits = finish.lookup(def);
        Picoseconds end = getLatestArrival(bits);
        if (!previous || end > previousEnd) {
          previous = def;
          previousEnd = end;
        }
        if (def->getNumResults() == 1)
          return BitArrivals(bits);
        return model.getReadyArrivals(input, end, constants);
      };
      BitArrivals bits =
          model.getResultArrivals(&op, rule, arrivalOf, constants);
      if (starts)
        (*starts)[&op] = previousEnd;
      Picoseconds end = getLatestArrival(bits);
      finish.record(&op, bits, previous);
      if (!last || end > *result.delay) {
        result.delay = end;
        last = &op;
      }
    }
    for (Operation *op = last; op; op = finish.getPrevious(op))
      result.criticalPath.push_back(op);
    std::reverse(result.criticalPath.begin(), result.criticalPath.end());
    if (!known)
      result.delay.reset();
  }
  return timings;
}
