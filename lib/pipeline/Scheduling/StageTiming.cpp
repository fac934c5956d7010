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
/// When the bits of the results of the operations of a pipeline's stages
/// are ready, and the operation of the same stage whose result each waited
/// for last, found on demand: an operation is followed once the values of
/// its stage that it takes in are, in an order found without recursion, as
/// paths may be long. The bits of all operations share one array, as most
/// values are narrow.
class StageArrivals {
public:
  StageArrivals(ScheduledPipelineOp pipeline, const TimingModel &model,
                ConstantFolder &constants)
      : invariance(pipeline), model(model), constants(constants) {}

  /// Whether `op`, directly in a stage, is on combinational paths.
  bool isTimed(Operation *op) {
    return !isa<SourceOp>(op) && !constants.isConstant(op);
  }

  /// Returns the arrivals of the results of `op`, a timed operation
  /// directly in a stage, after following those it waits for.
  llvm::ArrayRef<Picoseconds> getBits(Operation *op) {
    follow(op);
    const Entry &entry = entries[index.lookup(op)];
    return llvm::ArrayRef(pool).slice(entry.offset, entry.size);
  }
  /// Returns when the last input of `op` arrives.
  Picoseconds getStart(Operation *op) {
    follow(op);
    return entries[index.lookup(op)].start;
  }
  /// Returns the operation that `op` waited for last in its stage.
  Operation *getPrevious(Operation *op) {
    follow(op);
    return entries[index.lookup(op)].previous;
  }
  /// Returns the timing of `op`, unset when the model does not know it.
  const std::optional<OperatorTiming> &getTiming(Operation *op) {
    follow(op);
    return entries[index.lookup(op)].timing;
  }

private:
  struct Entry {
    size_t offset, size;
    Picoseconds start;
    Operation *previous;
    std::optional<OperatorTiming> timing;
  };

  /// Returns the operation whose results `input`, used in `stage`, brings
  /// along a path of the stage: a timed operation of the stage, or a
  /// stage-invariant one of an earlier stage. Null for a value that is
  /// there at the start of the stage.
  Operation *getPathInput(Value input, Block *stage) {
    Operation *def = input.getDefiningOp();
    if (!def || isa<LatencyOp>(def) || !def->getParentOp() ||
        def->getParentOp() != stage->getParentOp() || !isTimed(def) ||
        (def->getBlock() != stage && !invariance.isStageInvariant(def)))
      return nullptr;
    return def;
  }

  /// Calls `callback` for every value that `op` or an operation nested in
  /// it uses.
  static void forEachInput(Operation *op,
                           llvm::function_ref<void(Value)> callback) {
    op->walk([&](Operation *nested) {
      for (Value operand : nested->getOperands())
        callback(operand);
    });
  }

  /// Follows `op` after every operation it waits for, depth first.
  void follow(Operation *root) {
    if (index.contains(root))
      return;
    llvm::SmallVector<Operation *> stack = {root};
    while (!stack.empty()) {
      Operation *op = stack.back();
      if (index.contains(op)) {
        stack.pop_back();
        continue;
      }
      size_t waiting = stack.size();
      forEachInput(op, [&](Value input) {
        if (Operation *def = getPathInput(input, op->getBlock()))
          if (!index.contains(def))
            stack.push_back(def);
      });
      if (stack.size() == waiting) {
        stack.pop_back();
        record(op);
      }
    }
  }

  /// Records the arrivals of `op`, whose inputs are known.
  void record(Operation *op) {
    TimingModel::ArrivalRule rule = model.getArrivalRule(op, constants);
    Operation *previous = nullptr;
    Picoseconds previousEnd = 0;
    auto arrivalOf = [&](Value input) -> BitArrivals {
      Operation *def = getPathInput(input, op->getBlock());
      if (!def)
        return model.getReadyArrivals(input, 0, constants);
      const Entry &entry = entries[index.lookup(def)];
      llvm::ArrayRef<Picoseconds> bits =
          llvm::ArrayRef(pool).slice(entry.offset, entry.size);
      Picoseconds end = getLatestArrival(bits);
      if (!previous || end > previousEnd) {
        previous = def;
        previousEnd = end;
      }
      if (def->getNumResults() == 1)
        return BitArrivals(bits);
      return model.getReadyArrivals(input, end, constants);
    };
    BitArrivals bits = model.getResultArrivals(op, rule, arrivalOf, constants);
    index[op] = entries.size();
    entries.push_back(
        {pool.size(), bits.size(), previousEnd, previous, rule.timing});
    llvm::append_range(pool, bits);
  }

  StageInvariance invariance;
  const TimingModel &model;
  ConstantFolder &constants;
  llvm::DenseMap<Operation *, unsigned> index;
  std::vector<Entry> entries;
  std::vector<Picoseconds> pool;
};
} // namespace

llvm::DenseMap<Block *, StageTiming>
quarn::pipeline::analyzeStageTiming(ScheduledPipelineOp pipeline,
                                    const TimingModel &model) {
  ConstantFolder constants;
  StageArrivals arrivals(pipeline, model, constants);
  llvm::DenseMap<Block *, StageTiming> timings;
  for (Block *stage : pipeline.getOrderedStages()) {
    StageTiming &result = timings[stage];
    result.delay = 0;
    Operation *last = nullptr;
    bool known = true;
    for (Operation &op : stage->without_terminator()) {
      if (!arrivals.isTimed(&op))
        continue;
      Picoseconds end = getLatestArrival(arrivals.getBits(&op));
      known &= arrivals.getTiming(&op).has_value();
      if (!last || end > *result.delay) {
        result.delay = end;
        last = &op;
      }
    }
    for (Operation *op = last; op; op = arrivals.getPrevious(op))
      result.criticalPath.push_back(op);
    std::reverse(result.criticalPath.begin(), result.criticalPath.end());
    if (!known)
      result.delay.reset();
  }
  return timings;
}

llvm::DenseMap<Operation *, Picoseconds>
quarn::pipeline::getLatencyStarts(ScheduledPipelineOp pipeline,
                                  const TimingModel &model,
                                  ConstantFolder &constants) {
  StageArrivals arrivals(pipeline, model, constants);
  llvm::DenseMap<Operation *, Picoseconds> starts;
  for (Block *stage : pipeline.getOrderedStages())
    for (Operation &op : *stage)
      if (isa<LatencyOp>(op) && arrivals.isTimed(&op))
        starts[&op] = arrivals.getStart(&op);
  return starts;
}
