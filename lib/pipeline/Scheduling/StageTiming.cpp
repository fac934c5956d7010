//===- StageTiming.cpp - Combinational paths of a scheduled stage ---------===//
//
// The longest combinational path of a stage, under the timing model: the
// stage's operations in block order (SSA order), each starting when its
// last operand arrives. Stage arguments, sources, constants and values from
// outside are there at the start of the stage; a `pipeline.latency` ends a
// path (its results leave a register in a later stage) and takes in every
// value its body uses.
//
//===----------------------------------------------------------------------===//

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
    llvm::append_range(
        inputs, quarn::pipeline::detail::getValuesDefinedOutsideRegion(region));
  return inputs;
}

StageTiming quarn::pipeline::analyzeStageTiming(Block &stage,
                                                const TimingModel &model) {
  StageTiming result;
  result.delay = 0;
  llvm::DenseMap<Operation *, Arrival> finish;
  Operation *last = nullptr;
  bool known = true;
  for (Operation &op : stage.without_terminator()) {
    if (isa<SourceOp>(op) || op.hasTrait<OpTrait::ConstantLike>())
      continue;
    std::optional<OperatorTiming> timing = model.getTiming(&op);
    known &= timing.has_value();
    Arrival arrival;
    for (Value input : getInputs(&op)) {
      auto it = finish.find(input.getDefiningOp());
      if (it != finish.end() && it->second.time >= arrival.time &&
          !isa<LatencyOp>(it->first)) {
        arrival.time = it->second.time;
        arrival.previous = it->first;
      }
    }
    arrival.time += timing ? timing->delay : 0;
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
  return result;
}
