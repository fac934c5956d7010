//===- SchedulingProblem.cpp - Constraints of one unscheduled pipeline ----===//
//
// Collects the operations of a `pipeline.unscheduled` in dependence order
// with their timing, the values they use, and the difference constraints
// between their stages:
//
// - a use waits for its value: stage[user] - stage[def] >= latency[def];
// - the return comes last: stage[return] - stage[op] >= 0 (for the
//   operations whose results no operation uses; the others follow);
// - chaining: when the longest combinational path from the start of op i to
//   the end of op j exceeds the clock period, they cannot share a stage:
//   stage[j] - stage[i] >= 1.
//
// Stage-invariant operations (no regions, no memory effects, no latency,
// operands only from outside, constants or other such operations) are not
// scheduled: their results are wires that every stage may use without a
// register, so they cost no bits and constrain no stage. Their delay is
// real, though: an operation starts no earlier than its stage-invariant
// operands arrive, their combinational depth from the outside values, in
// whatever stage it is.
//
// A path runs through operations without latency and may end in one with a
// latency (whose delay lies in front of its first register). The chaining
// pairs are found by a walk from each operation over its successors in
// dependence order. Only the pairs that no other constraint implies are
// kept: the first operation past the clock period on a path puts everything
// after it in a later stage, and so does a latency result or a constraint of
// an operation between; the walk ends once only such operations are left.
// On the generated graphs of the scheduling benchmark this keeps a tenth of
// the pairs past the period, and the solver's time falls with them.
//
//===----------------------------------------------------------------------===//

#include "pipeline/HardwareLimits.h"
#include "pipeline/HardwareWidth.h"
#include "pipeline/PipelineQueries.h"
#include "pipeline/Scheduling.h"
#include "pipeline/ValueRanges.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallPtrSet.h"

#include <algorithm>

using namespace mlir;
using namespace quarn::pipeline;

namespace quarn {
namespace pipeline {
/// The operations of the body and the values between them, before ordering.
struct BodyGraph {
  Block *body = nullptr;
  /// Scheduled operations in block order (terminator and constants left out).
  std::vector<Operation *> ops;
  std::vector<OperatorTiming> timings;
  /// When each of them can start: when its stage-invariant inputs arrive.
  std::vector<Picoseconds> starts;
  /// The stage-invariant operations in dependence order, each with the
  /// time its results arrive.
  std::vector<Operation *> invariantOps;
  llvm::DenseMap<Operation *, Picoseconds> invariantArrival;
  llvm::DenseMap<Operation *, unsigned> position;
  /// For each operation (block position), the operations using its results.
  std::vector<llvm::SmallVector<unsigned, 2>> successors;
  /// The carried values in order of first use, with the operations using
  /// them; `ops.size()` stands for the return.
  llvm::MapVector<Value, llvm::SmallVector<unsigned, 2>> users;
  /// The register bits of each carried value, in the same order.
  std::vector<unsigned> widths;
  /// What is known of the constants of the body, kept for the chaining
  /// walk, which asks about the same operations.
  ConstantFolder constants;
};
} // namespace pipeline
} // namespace quarn

/// Returns true for values of the body that a schedule has to carry between
/// stages: the entry block's arguments and the results of scheduled
/// operations. Constants, values from outside and stage-invariant values
/// are wires that every stage may use.
static bool isCarriedValue(Value value, Block *body,
                           StageInvariance &invariance) {
  return value.getParentBlock() == body &&
         !invariance.isUsableInEveryStage(value);
}

/// Calls `callback` once for every value of the body that `op` or an
/// operation nested in it uses, in operand order.
static void forEachBodyOperand(Operation *op, Block *body,
                               llvm::function_ref<void(Value)> callback) {
  llvm::SmallVector<Value, 4> seen;
  op->walk<WalkOrder::PreOrder>([&](Operation *nested) {
    for (Value operand : nested->getOperands())
      if (operand.getParentBlock() == body &&
          !llvm::is_contained(seen, operand)) {
        seen.push_back(operand);
        callback(operand);
      }
  });
}

/// Reports the first operation nested in `op` (or `op` itself) that the
/// timing model does not know.
static LogicalResult checkKnown(
    Operation *op,
    llvm::function_ref<std::optional<OperatorTiming>(Operation *)> timingOf) {
  WalkResult result = op->walk<WalkOrder::PreOrder>([&](Operation *nested) {
    if (nested->hasTrait<OpTrait::IsTerminator>() && nested != op)
      return WalkResult::skip();
    if (isa<LatencyOp>(nested) || timingOf(nested))
      return WalkResult::advance();
    nested->emitOpError("is not covered by the timing model: give its delay "
                        "and latency in the operator library");
    return WalkResult::interrupt();
  });
  if (result.wasInterrupted())
    return failure();
  if (isa<LatencyOp>(op) && !timingOf(op))
    return op->emitOpError("has a dependence cycle in its body");
  return success();
}

/// Reports the first operation that ends later than the clock period, with
/// the smallest period that fits every operation. Each starts at `starts`,
/// when its stage-invariant inputs arrive, and ends at `ends`, at least its
/// delay later.
static LogicalResult checkDelays(llvm::ArrayRef<Operation *> ops,
                                 llvm::ArrayRef<OperatorTiming> timings,
                                 llvm::ArrayRef<Picoseconds> starts,
                                 llvm::ArrayRef<Picoseconds> ends,
                                 Picoseconds clockPeriod) {
  Picoseconds slowest = 0;
  for (Picoseconds end : ends)
    slowest = std::max(slowest, end);
  if (slowest <= clockPeriod)
    return success();
  for (auto [op, timing, start, end] : llvm::zip(ops, timings, starts, ends)) {
    if (end <= clockPeriod)
      continue;
    InFlightDiagnostic diag = op->emitOpError("takes ")
                              << formatNanoseconds(timing.delay) << " ns";
    if (start > 0)
      diag << " after stage-invariant operands that arrive at "
           << formatNanoseconds(start) << " ns, a path of "
           << formatNanoseconds(end) << " ns";
    if (timing.latency > 0)
      diag << " in front of its first register";
    diag << ", longer than the clock period of "
         << formatNanoseconds(clockPeriod) << " ns";
    if (timing.latency == 0)
      diag << " (it has no latency)";
    return diag << "; the smallest clock period that fits every operation is "
                << formatNanoseconds(slowest) << " ns";
  }
  return success();
}

/// Reports a dependence cycle among the operations of `graph` that Kahn's
/// algorithm could not order (`ordered` marks those it did order).
static LogicalResult reportCycle(UnscheduledPipelineOp pipeline,
                                 const BodyGraph &graph,
                                 llvm::ArrayRef<bool> ordered) {
  // Every unordered operation has an unordered predecessor: walk backwards
  // through them until one repeats.
  std::vector<std::vector<unsigned>> predecessors(graph.ops.size());
  for (auto [def, users] : llvm::enumerate(graph.successors))
    for (unsigned user : users)
      predecessors[user].push_back(def);
  unsigned current = llvm::find(ordered, false) - ordered.begin();
  llvm::SmallVector<unsigned> path;
  llvm::DenseMap<unsigned, unsigned> onPath;
  while (!onPath.contains(current)) {
    onPath[current] = path.size();
    path.push_back(current);
    current = *llvm::find_if(predecessors[current],
                             [&](unsigned pred) { return !ordered[pred]; });
  }
  // The walk went against the dependences: report the cycle in their
  // direction, from its first operation in the block.
  llvm::SmallVector<unsigned> cycle(
      llvm::reverse(llvm::ArrayRef(path).drop_front(onPath[current])));
  std::rotate(cycle.begin(), llvm::min_element(cycle), cycle.end());
  InFlightDiagnostic diag =
      pipeline.emitOpError("has a dependence cycle in its graph region: ");
  for (unsigned index : cycle)
    diag << "'" << graph.ops[index]->getName() << "' -> ";
  diag << "'" << graph.ops[cycle.front()]->getName() << "'";
  for (unsigned index : cycle)
    diag.attachNote(graph.ops[index]->getLoc()) << "on the cycle";
  return diag;
}

/// Orders the operations of `graph` so that every value is defined before
/// it is used (Kahn's algorithm, ties in block order), or reports a cycle.
static FailureOr<std::vector<unsigned>>
orderByDependences(UnscheduledPipelineOp pipeline, const BodyGraph &graph) {
  unsigned numOps = graph.ops.size();
  std::vector<unsigned> pending(numOps, 0);
  for (const auto &users : graph.successors)
    for (unsigned user : users)
      ++pending[user];
  std::vector<unsigned> order;
  order.reserve(numOps);
  for (unsigned op = 0; op < numOps; ++op)
    if (pending[op] == 0)
      order.push_back(op);
  for (size_t next = 0; next < order.size(); ++next)
    for (unsigned user : graph.successors[order[next]])
      if (--pending[user] == 0)
        order.push_back(user);
  if (order.size() == numOps)
    return order;
  llvm::SmallVector<bool> ordered(numOps, false);
  for (unsigned op : order)
    ordered[op] = true;
  return reportCycle(pipeline, graph, ordered);
}

namespace {
/// Finds the chaining constraints: for each operation without latency, the
/// operations after it whose longest path from its start exceeds the clock
/// period, leaving out those that the other constraints already imply.
/// Paths are followed as the timing model follows them (bit by bit, or op
/// by op): a value that the walk has not reached in time arrives at the
/// start of the stage (a stage-invariant one when it does there).
///
/// The sources are walked last to first, so that the constraints of every
/// operation after a source are known when the source is walked. An
/// operation is *late* for the source when the constraints found so far
/// place it in a later stage than the source: it is past the clock period
/// on a path from the source, it uses a latency result, it is the target of
/// a constraint of an operation that the walk reached in time, or it uses a
/// late operation. A late operation needs no constraint of its own. Each
/// omitted constraint is implied by constraints between operations that
/// lie strictly closer together in dependence order, so that the kept set
/// implies every one of them.
class ChainingWalk {
public:
  ChainingWalk(const TimingModel &model, ConstantFolder &constants,
               llvm::ArrayRef<Operation *> operations,
               llvm::ArrayRef<OperatorTiming> timings,
               const llvm::DenseMap<Operation *, Picoseconds> &invariantArrival,
               llvm::ArrayRef<llvm::SmallVector<unsigned, 2>> successors,
               Picoseconds clockPeriod)
      : model(model), constants(constants), operations(operations),
        timings(timings), invariantArrival(invariantArrival),
        successors(successors), clockPeriod(clockPeriod),
        state(timings.size(), Unseen), expanded(timings.size(), false),
        through(timings.size()), around(timings.size()),
        hasAround(timings.size(), false), predecessors(timings.size()),
        targets(timings.size()), pending(timings.size()) {
    for (auto [def, users] : llvm::enumerate(successors))
      for (unsigned user : users)
        predecessors[user].push_back(def);
    // The timing of each operation is known already; its rule adds how the
    // model follows its bits.
    for (auto [index, op] : llvm::enumerate(operations)) {
      position[op] = index;
      rules.push_back({timings[index], model.followsBitByBit(op, constants)});
    }
  }

  /// Adds the constraints of `source`; call it for every operation after
  /// it first.
  void run(unsigned source,
           std::vector<SchedulingProblem::Constraint> &constraints) {
    if (timings[source].latency > 0)
      return;
    walkSource = source;
    size_t firstConstraint = constraints.size();
    touched.clear();
    numInTime = 0;
    reach(source, /*late=*/false);
    // The reached operations come out in dependence order, so every path
    // into one has been seen when it is taken; as each one's users come
    // after it, the next is the first reached one after the last taken.
    // Once only late ones are left, nothing more needs a constraint.
    for (unsigned next = source; numInTime > 0;) {
      unsigned op = pending.find_first_in(next, pending.size());
      pending.reset(op);
      next = op + 1;
      if (state[op] == Late) {
        for (unsigned user : successors[op])
          reach(user, /*late=*/true);
        continue;
      }
      --numInTime;
      bool late = false;
      through[op] = arrive(op, /*withSource=*/true);
      if (op == source) {
        // `around` holds the paths that leave the source out: its results
        // there at the start of the stage.
        Operation *sourceOp = operations[op];
        around[op] =
            sourceOp->getNumResults()
                ? model.getReadyArrivals(sourceOp->getResult(0), 0, constants)
                : BitArrivals(1, 0);
        hasAround[op] = true;
      } else {
        for (unsigned target : targets[op])
          markLate(target);
        // When the path is too long even without the source, the successor
        // of the source on it has a constraint that implies this one.
        if (getLatestArrival(through[op]) > clockPeriod) {
          if (getLatestArrival(arriveAround(op)) <= clockPeriod)
            constraints.push_back({op, source, 1});
          late = true;
        }
        // The users of a latency result come at least a stage later.
        late |= timings[op].latency > 0;
      }
      expanded[op] = !late;
      for (unsigned user : successors[op])
        reach(user, late);
    }
    for (unsigned op : touched) {
      pending.reset(op);
      state[op] = Unseen;
      expanded[op] = false;
      hasAround[op] = false;
    }
    for (const SchedulingProblem::Constraint &constraint :
         llvm::drop_begin(constraints, firstConstraint))
      targets[source].push_back(constraint.to);
  }

private:
  enum State : uint8_t {
    Unseen,
    /// Pending, reached on paths from the source within the stage.
    InTime,
    /// Pending, known to be in a later stage than the source.
    Late,
    /// Not reached yet, known to be in a later stage than the source.
    MarkedLate,
  };

  /// Records that a path from the source reaches `op`.
  void reach(unsigned op, bool late) {
    switch (state[op]) {
    case Unseen:
      touched.push_back(op);
      [[fallthrough]];
    case MarkedLate:
      late |= state[op] == MarkedLate;
      pending.set(op);
      state[op] = late ? Late : InTime;
      numInTime += !late;
      break;
    case InTime:
      if (late) {
        state[op] = Late;
        --numInTime;
      }
      break;
    case Late:
      break;
    }
  }

  /// Records that `op` is in a later stage than the source.
  void markLate(unsigned op) {
    if (state[op] == Unseen) {
      touched.push_back(op);
      state[op] = MarkedLate;
    } else if (state[op] == InTime) {
      state[op] = Late;
      --numInTime;
    }
  }

  /// The arrivals of the results of `op` without the source. Only a path
  /// past the clock period needs them, so that the arrivals without the
  /// source of the operations it goes through are found here, on demand:
  /// those of every operation before it that the walk went on from and that
  /// it may read, in dependence order.
  BitArrivals arriveAround(unsigned op) {
    llvm::SmallVector<unsigned, 16> worklist = {op}, needed;
    while (!worklist.empty())
      for (unsigned def : predecessors[worklist.pop_back_val()])
        if (expanded[def] && !hasAround[def]) {
          hasAround[def] = true;
          needed.push_back(def);
          worklist.push_back(def);
        }
    llvm::sort(needed);
    for (unsigned def : needed)
      around[def] = arrive(def, /*withSource=*/false);
    return arrive(op, /*withSource=*/false);
  }

  /// The arrivals of the results of `op` when the operations the walk went
  /// on from arrive as `through` says (`withSource`) or as `around` does.
  /// With the source in the stage an addition merges with the additions it
  /// uses wherever they are, as they may share its stage; without it, with
  /// those the walk reached after the source only, so that each path is as
  /// long as from the operation it starts at.
  BitArrivals arrive(unsigned op, bool withSource) {
    std::vector<KeptArrivals> &arrivals = withSource ? through : around;
    auto arrivalOf = [&](Value value) -> BitArrivals {
      Operation *def = value.getDefiningOp();
      auto it = position.find(def);
      if (it != position.end() && expanded[it->second]) {
        if (def->getNumResults() == 1)
          return BitArrivals(arrivals[it->second].begin(),
                             arrivals[it->second].end());
        return model.getReadyArrivals(
            value, getLatestArrival(arrivals[it->second]), constants);
      }
      return model.getReadyArrivals(value, invariantArrival.lookup(def),
                                    constants);
    };
    if (withSource)
      return model.getResultArrivals(operations[op], rules[op], arrivalOf,
                                     constants);
    auto afterSource = [&](Operation *def) {
      auto it = position.find(def);
      return it != position.end() && expanded[it->second] &&
             it->second != walkSource;
    };
    return model.getResultArrivals(operations[op], rules[op], arrivalOf,
                                   constants, afterSource);
  }

  const TimingModel &model;
  ConstantFolder &constants;
  llvm::ArrayRef<Operation *> operations;
  llvm::ArrayRef<OperatorTiming> timings;
  const llvm::DenseMap<Operation *, Picoseconds> &invariantArrival;
  llvm::ArrayRef<llvm::SmallVector<unsigned, 2>> successors;
  Picoseconds clockPeriod;
  llvm::DenseMap<Operation *, unsigned> position;
  /// How the timing model follows each operation.
  std::vector<TimingModel::ArrivalRule> rules;
  std::vector<State> state;
  /// The operations reached in time that the walk went on from.
  std::vector<bool> expanded;
  /// The arrivals of the results of each of them, with the source and
  /// without it (where `hasAround` says they are known); small, as most
  /// values are narrow, and each keeps the room it needed from one walk to
  /// the next.
  using KeptArrivals = llvm::SmallVector<Picoseconds, 4>;
  std::vector<KeptArrivals> through, around;
  std::vector<bool> hasAround;
  /// The operations whose results each operation uses.
  std::vector<llvm::SmallVector<unsigned, 2>> predecessors;
  /// The operations that each source's kept constraints place later.
  std::vector<llvm::SmallVector<unsigned, 4>> targets;
  /// The walk's working sets, kept from one source to the next.
  llvm::BitVector pending;
  std::vector<unsigned> touched;
  unsigned numInTime = 0;
  /// The source of the current walk.
  unsigned walkSource = 0;
};
} // namespace

/// Orders the stage-invariant operations of `graph` so that every one comes
/// after the stage-invariant operations it uses (a depth-first post-order
/// with an explicit stack, as chains may be long), and records when each
/// one's results arrive.
static void orderInvariantOps(BodyGraph &graph,
                              llvm::ArrayRef<Operation *> invariantOps) {
  llvm::SmallPtrSet<Operation *, 16> pending(invariantOps.begin(),
                                             invariantOps.end());
  for (Operation *root : invariantOps) {
    if (!pending.erase(root))
      continue;
    llvm::SmallVector<std::pair<Operation *, unsigned>> stack = {{root, 0}};
    while (!stack.empty()) {
      auto [op, next] = stack.back();
      if (next < op->getNumOperands()) {
        ++stack.back().second;
        Operation *def = op->getOperand(next).getDefiningOp();
        if (def && pending.erase(def))
          stack.push_back({def, 0});
        continue;
      }
      stack.pop_back();
      graph.invariantOps.push_back(op);
    }
  }
}

/// Returns when the stage-invariant values that `op` (or an operation nested
/// in it) uses have all arrived.
static Picoseconds getStart(Operation *op, const BodyGraph &graph) {
  Picoseconds start = 0;
  forEachBodyOperand(op, graph.body, [&](Value value) {
    if (Operation *def = value.getDefiningOp())
      start = std::max(start, graph.invariantArrival.lookup(def));
  });
  return start;
}

/// Reads the operations of the body with their timing and the values they
/// use; reports what the timing model cannot time.
static FailureOr<BodyGraph> readBody(UnscheduledPipelineOp pipeline,
                                     const TimingModel &model,
                                     Picoseconds clockPeriod,
                                     bool narrowRegisters) {
  BodyGraph graph;
  graph.body = &pipeline.getBody().front();
  ConstantFolder &constants = graph.constants;
  // Each operation of the body is timed once.
  llvm::DenseMap<Operation *, std::optional<OperatorTiming>> timingCache;
  auto timingOf = [&](Operation *op) {
    auto [it, inserted] = timingCache.try_emplace(op);
    if (inserted)
      it->second = model.getTiming(op, constants);
    return it->second;
  };
  // Operations that get a latency region are not wires, and their results
  // are latency results, which can hold any value.
  auto getsLatency = [&](Operation *op) {
    std::optional<OperatorTiming> timing = timingOf(op);
    return !timing || timing->latency > 0;
  };
  StageInvariance invariance(pipeline, getsLatency);
  llvm::SmallVector<Operation *> invariantOps;
  for (Operation &op : graph.body->without_terminator()) {
    if (op.hasTrait<OpTrait::ConstantLike>())
      continue;
    if (failed(checkKnown(&op, timingOf)))
      return failure();
    if (invariance.isStageInvariant(&op)) {
      invariantOps.push_back(&op);
      continue;
    }
    graph.position[&op] = graph.ops.size();
    graph.ops.push_back(&op);
    graph.timings.push_back(*timingOf(&op));
  }
  orderInvariantOps(graph, invariantOps);
  // Every operation's path is checked, the stage-invariant ones first.
  std::vector<Operation *> allOps = graph.invariantOps;
  std::vector<OperatorTiming> allTimings;
  std::vector<Picoseconds> allStarts;
  // A stage-invariant value arrives after its latest input and its delay,
  // or later where it is a sum merged with the stage-invariant sums it uses
  // (they are the same wires in every stage).
  auto invariantBits = [&](Value value) {
    return model.getReadyArrivals(
        value, graph.invariantArrival.lookup(value.getDefiningOp()), constants);
  };
  auto isInvariant = [&](Operation *def) {
    return graph.invariantArrival.contains(def);
  };
  // The earliest end of an operation: its sum merged with the
  // stage-invariant sums it uses, which no register can cut. Without a
  // stage-invariant operand every input is there at the start of the stage
  // and nothing merges, so that no bit takes longer than the delay.
  auto getEnd = [&](Operation *op, Picoseconds start, Picoseconds delay) {
    Picoseconds end = addDelays(start, delay);
    if (op->getNumRegions() == 0 &&
        llvm::none_of(op->getOperands(), [&](Value operand) {
          return isInvariant(operand.getDefiningOp());
        }))
      return end;
    return std::max(end, getLatestArrival(model.getResultArrivals(
                             op, invariantBits, constants, isInvariant)));
  };
  std::vector<Picoseconds> allEnds;
  for (Operation *op : graph.invariantOps) {
    allTimings.push_back(*timingOf(op));
    allStarts.push_back(getStart(op, graph));
    allEnds.push_back(getEnd(op, allStarts.back(), allTimings.back().delay));
    graph.invariantArrival[op] = allEnds.back();
  }
  for (auto [op, timing] : llvm::zip(graph.ops, graph.timings)) {
    graph.starts.push_back(getStart(op, graph));
    allEnds.push_back(timing.latency
                          ? addDelays(graph.starts.back(), timing.delay)
                          : getEnd(op, graph.starts.back(), timing.delay));
  }
  llvm::append_range(allOps, graph.ops);
  llvm::append_range(allTimings, graph.timings);
  llvm::append_range(allStarts, graph.starts);
  if (failed(checkDelays(allOps, allTimings, allStarts, allEnds, clockPeriod)))
    return failure();

  unsigned returnIndex = graph.ops.size();
  graph.successors.resize(graph.ops.size());
  auto addUse = [&](Value value, unsigned user) {
    if (!isCarriedValue(value, graph.body, invariance))
      return;
    graph.users[value].push_back(user);
    if (Operation *def = value.getDefiningOp())
      if (user != returnIndex)
        graph.successors[graph.position.lookup(def)].push_back(user);
  };
  for (auto [index, op] : llvm::enumerate(graph.ops))
    forEachBodyOperand(op, graph.body, [&, index = index](Value value) {
      addUse(value, index);
    });
  forEachBodyOperand(graph.body->getTerminator(), graph.body,
                     [&](Value value) { addUse(value, returnIndex); });
  ValueRanges ranges(pipeline, getsLatency);
  for (Value value : llvm::make_first_range(graph.users))
    graph.widths.push_back(narrowRegisters
                               ? ranges.getRegisterWidth(value).width
                               : getHardwareWidth(value.getType()));
  return graph;
}

void SchedulingProblem::renumber(const BodyGraph &graph,
                                 llvm::ArrayRef<unsigned> order) {
  unsigned returnIndex = graph.ops.size();
  std::vector<unsigned> rank(returnIndex + 1);
  for (auto [newIndex, oldIndex] : llvm::enumerate(order)) {
    rank[oldIndex] = newIndex;
    operations.push_back(graph.ops[oldIndex]);
    timings.push_back(graph.timings[oldIndex]);
    starts.push_back(graph.starts[oldIndex]);
  }
  rank[returnIndex] = returnIndex;
  invariantOps = graph.invariantOps;
  invariantArrival = graph.invariantArrival;
  for (const auto &[entry, width] : llvm::zip(graph.users, graph.widths)) {
    const auto &[value, users] = entry;
    Use &use = uses.emplace_back();
    use.width = width;
    use.freeCrossings = 0;
    if (Operation *def = value.getDefiningOp()) {
      use.def = rank[graph.position.lookup(def)];
      use.freeCrossings = timings[*use.def].latency;
    }
    for (unsigned user : users)
      use.users.push_back(rank[user]);
  }
}

void SchedulingProblem::addConstraints(const TimingModel &model,
                                       ConstantFolder &constants,
                                       Picoseconds clockPeriod) {
  unsigned returnIndex = getNumOperations();
  std::vector<llvm::SmallVector<unsigned, 2>> successors(returnIndex);
  for (const Use &use : uses) {
    if (!use.def)
      continue;
    for (unsigned user : use.users) {
      constraints.push_back({user, *use.def, use.freeCrossings});
      if (user != returnIndex)
        successors[*use.def].push_back(user);
    }
  }
  // The return comes after every operation; through the dependences, it
  // is enough to say so for those whose results no operation uses.
  for (unsigned op = 0; op < returnIndex; ++op)
    if (successors[op].empty())
      constraints.push_back({returnIndex, op, 0});
  ChainingWalk chaining(model, constants, operations, timings, invariantArrival,
                        successors, clockPeriod);
  for (unsigned op = returnIndex; op-- > 0;)
    chaining.run(op, constraints);
  sortConstraints();
}

FailureOr<SchedulingProblem>
SchedulingProblem::build(UnscheduledPipelineOp pipeline,
                         const TimingModel &model, Picoseconds clockPeriod,
                         bool narrowRegisters) {
  if (failed(checkHardwareLimits(pipeline)))
    return failure();
  FailureOr<BodyGraph> graph =
      readBody(pipeline, model, clockPeriod, narrowRegisters);
  if (failed(graph))
    return failure();
  FailureOr<std::vector<unsigned>> order = orderByDependences(pipeline, *graph);
  if (failed(order))
    return failure();
  SchedulingProblem problem;
  problem.pipeline = pipeline;
  problem.renumber(*graph, *order);
  problem.addConstraints(model, graph->constants, clockPeriod);
  return problem;
}

void SchedulingProblem::sortConstraints() {
  // A counting sort by `to`, which keeps the order of each `to`'s
  // constraints.
  std::vector<unsigned> start(getNumOperations() + 2, 0);
  for (const Constraint &constraint : constraints)
    ++start[constraint.to + 1];
  for (size_t to = 1; to < start.size(); ++to)
    start[to] += start[to - 1];
  std::vector<Constraint> sorted(constraints.size());
  for (const Constraint &constraint : constraints)
    sorted[start[constraint.to]++] = constraint;
  constraints = std::move(sorted);
}
