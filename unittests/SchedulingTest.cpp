//===- SchedulingTest.cpp - The scheduler against independent oracles -----===//
//
// Checks schedules of generated unscheduled pipelines against oracles that
// share no code with the scheduler's walk over paths and its solvers (with
// paths followed op by op they share none at all; bit by bit they take each
// operation's result bits from its operand bits as the timing model does):
//
// - a checker that recomputes, on the scheduled IR, that every use comes
//   after its value is available and that no stage's combinational path
//   exceeds the clock period;
// - an exhaustive search over stage assignments of small graphs, whose
//   fewest register bits the SDC schedule must reach;
// - the simulator: the scheduled and materialized pipeline, run for random
//   cycles, delivers at every `done` the untimed result of the original
//   unscheduled pipeline on the item accepted, with registers of full width
//   and narrowed to what their values' ranges need;
// - the ASAP baseline, which SDC must never exceed.
//
//===----------------------------------------------------------------------===//

#include "DataflowGenerator.h"

#include "pipeline/HardwareWidth.h"
#include "pipeline/Passes.h"
#include "pipeline/PipelineQueries.h"
#include "pipeline/Scheduling.h"
#include "pipeline/Simulation/Simulator.h"
#include "pipeline/Simulation/Stimulus.h"
#include "pipeline/ValueRanges.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Interfaces/SideEffectInterfaces.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "gtest/gtest.h"

#include <cstdlib>
#include <optional>
#include <random>

using namespace mlir;
using namespace quarn::pipeline;

namespace {

/// The timing of `op`, with the constants decided afresh.
static std::optional<OperatorTiming> timingOf(const TimingModel &model,
                                              Operation *op) {
  ConstantFolder constants;
  return model.getTiming(op, constants);
}

/// The number of generated cases: `fallback`, or the value of the
/// environment variable `name` (`make check-schedule` runs more).
static unsigned getNumCases(const char *name, unsigned fallback) {
  const char *value = std::getenv(name);
  return value ? std::strtoul(value, nullptr, 10) : fallback;
}

/// The stage-invariant operations of an unscheduled pipeline's body, found
/// by a fixpoint over the rule (no regions, no memory effects, no latency,
/// operands from outside, constants or such operations), with the time their
/// results arrive; and for every other operation of the body the time its
/// stage-invariant inputs arrive.
struct InvariantPrefix {
  llvm::DenseMap<Operation *, Picoseconds> arrival;
  llvm::DenseMap<Operation *, Picoseconds> start;

  /// The earliest `op` can end: its delay after `start`, or later where it
  /// is a sum merged with stage-invariant sums, which stay where they are.
  Picoseconds getEnd(Operation *op, Picoseconds start,
                     const TimingModel &model) const {
    ConstantFolder constants;
    auto ready = [&](Value value) {
      return model.getReadyArrivals(
          value, arrival.lookup(value.getDefiningOp()), constants);
    };
    auto isInvariant = [&](Operation *def) { return arrival.contains(def); };
    return std::max(start + timingOf(model, op)->delay,
                    getLatestArrival(model.getResultArrivals(
                        op, ready, constants, isInvariant)));
  }
};

static InvariantPrefix findInvariantPrefix(UnscheduledPipelineOp pipeline,
                                           const TimingModel &model) {
  Block &body = pipeline.getBody().front();
  InvariantPrefix prefix;
  auto isFree = [&](Value value) {
    Operation *def = value.getDefiningOp();
    return value.getParentRegion() != &pipeline.getBody() ||
           (def && (def->hasTrait<OpTrait::ConstantLike>() ||
                    prefix.arrival.contains(def)));
  };
  auto startOf = [&](Operation *op) {
    Picoseconds start = 0;
    op->walk([&](Operation *nested) {
      for (Value operand : nested->getOperands())
        if (Operation *def = operand.getDefiningOp())
          start = std::max(start, prefix.arrival.lookup(def));
    });
    return start;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (Operation &op : body.without_terminator()) {
      if (prefix.arrival.contains(&op) ||
          op.hasTrait<OpTrait::ConstantLike>() || op.getNumRegions() ||
          !isMemoryEffectFree(&op) || timingOf(model, &op)->latency > 0 ||
          !llvm::all_of(op.getOperands(), isFree))
        continue;
      prefix.arrival[&op] = prefix.getEnd(&op, startOf(&op), model);
      changed = true;
    }
  }
  for (Operation &op : body.without_terminator())
    if (!op.hasTrait<OpTrait::ConstantLike>() && !prefix.arrival.contains(&op))
      prefix.start[&op] = startOf(&op);
  return prefix;
}

/// Every test runs with paths followed op by op (false) and bit by bit
/// (true, the default model).
class SchedulingTest : public ::testing::TestWithParam<bool> {
protected:
  SchedulingTest() {
    context.loadDialect<PipelineDialect, quarn::seq::SeqDialect,
                        arith::ArithDialect, func::FuncDialect>();
    model.setBitLevel(GetParam());
  }

  /// Replaces the model, following paths as the test's parameter says.
  void setModel(TimingModel newModel) {
    model = std::move(newModel);
    model.setBitLevel(GetParam());
  }

  template <typename OpTy> static OpTy findOp(ModuleOp module) {
    OpTy found;
    module->walk([&](OpTy op) { found = op; });
    return found;
  }

  /// One of `periods`, or the longest path of a single operation of
  /// `pipeline` (its stage-invariant inputs included) when that is longer.
  Picoseconds pickClockPeriod(UnscheduledPipelineOp pipeline,
                              std::mt19937_64 &random,
                              llvm::ArrayRef<Picoseconds> periods = {
                                  1500, 2500, 4000, 6000}) const {
    Picoseconds period = periods[random() % periods.size()];
    InvariantPrefix prefix = findInvariantPrefix(pipeline, model);
    for (auto [op, arrival] : prefix.arrival)
      period = std::max(period, arrival);
    for (auto [op, start] : prefix.start)
      period = std::max(period, op->getNumRegions()
                                    ? start + timingOf(model, op)->delay
                                    : prefix.getEnd(op, start, model));
    return period;
  }

  /// A generated pipeline and what comparing its schedules with it takes,
  /// all read before anything changes it.
  struct GeneratedPipeline {
    OwningOpRef<ModuleOp> module;
    UnscheduledPipelineOp pipeline;
    /// Picked by pickClockPeriod.
    Picoseconds period = 0;
    /// Its untimed evaluation; none when that cannot be built.
    std::optional<sim::UntimedEvaluator> evaluator;
    llvm::SmallVector<Value> extraInputs;
  };

  /// Generates the pipeline of `seed` with `options`.
  GeneratedPipeline generatePipeline(uint64_t seed, std::mt19937_64 &random,
                                     const DataflowOptions &options = {}) {
    GeneratedPipeline generated;
    generated.module = generateDataflow(context, seed, options);
    generated.pipeline = findOp<UnscheduledPipelineOp>(*generated.module);
    generated.period = pickClockPeriod(generated.pipeline, random);
    if (FailureOr<sim::UntimedEvaluator> evaluator =
            sim::UntimedEvaluator::create(generated.pipeline);
        succeeded(evaluator))
      generated.evaluator.emplace(std::move(*evaluator));
    generated.extraInputs = getExtraInputs(generated.pipeline);
    return generated;
  }

  MLIRContext context;
  TimingModel model;
};

//===----------------------------------------------------------------------===//
// Independent checker
//===----------------------------------------------------------------------===//

/// Prints IR for a failure message.
template <typename T> static std::string show(T &&ir) {
  std::string text;
  llvm::raw_string_ostream(text) << ir;
  return text;
}

/// Follows `pipeline.src` chains back to the value they carry.
static Value getOrigin(Value value) {
  while (auto src = value.getDefiningOp<SourceOp>())
    value = src.getInput();
  return value;
}

/// Checks a scheduled pipeline in `pipeline.src` form: every value is used
/// no earlier than the stage it is available in, library latencies sit in
/// latency regions of their own, and every combinational path of a stage,
/// recomputed op by op, fits `period`. Returns the longest path of each
/// block.
static std::vector<Picoseconds> checkSchedule(ScheduledPipelineOp pipeline,
                                              const TimingModel &model,
                                              Picoseconds period) {
  llvm::DenseMap<Block *, unsigned> stageOf = pipeline.getStageMap();
  auto stageOfOp = [&](Operation *op) {
    return stageOf.lookup(getParentStageInPipeline(pipeline, op));
  };
  auto availableAt = [&](Value value) -> unsigned {
    Block *stage = getParentStageInPipeline(pipeline, value);
    if (!stage)
      return 0;
    Operation *def = value.getDefiningOp();
    if (def && def->hasTrait<OpTrait::ConstantLike>())
      return 0;
    unsigned available = stageOf.lookup(stage);
    if (auto latency = dyn_cast_or_null<LatencyOp>(def))
      available += latency.getLatency();
    return available;
  };
  pipeline.getBody().walk([&](Operation *op) {
    for (Value operand : op->getOperands()) {
      Value origin = getOrigin(operand);
      if (origin.getParentRegion()->getParentOp() != pipeline &&
          !isa<LatencyOp>(origin.getParentRegion()->getParentOp()))
        continue;
      EXPECT_GE(stageOfOp(op), availableAt(origin))
          << "a use comes too early in\n"
          << show(*op);
    }
    std::optional<OperatorTiming> timing = timingOf(model, op);
    if (timing && !op->getParentOfType<LatencyOp>() && !isa<LatencyOp>(op)) {
      EXPECT_EQ(timing->latency, 0u) << "not in a latency region:\n"
                                     << show(*op);
    }
  });

  // Arrival times: values of other stages, constants and outside values are
  // there at the start; a latency region's body is relaxed until no arrival
  // changes, since its graph region has no order. Outside latency regions,
  // an operation's result bits arrive as the model takes them from its
  // operands' bits.
  llvm::DenseMap<Value, Picoseconds> arrival;
  llvm::DenseMap<Value, BitArrivals> bits;
  ConstantFolder constants;
  auto arrivalOf = [&](Value value) { return arrival.lookup(value); };
  auto bitsOf = [&](Value value) {
    auto it = bits.find(value);
    if (it != bits.end())
      return it->second;
    return model.getReadyArrivals(value, arrivalOf(value), constants);
  };
  std::function<Picoseconds(Operation *)> finish = [&](Operation *op) {
    Picoseconds start = 0;
    if (auto latency = dyn_cast<LatencyOp>(op)) {
      Block &body = latency.getBody().front();
      for (bool changed = true; changed;) {
        changed = false;
        for (Operation &inner : body.without_terminator()) {
          Picoseconds end = finish(&inner);
          for (Value result : inner.getResults())
            if (arrivalOf(result) != end) {
              arrival[result] = end;
              changed = true;
            }
        }
      }
      for (Value value : body.getTerminator()->getOperands())
        start = std::max(start, arrivalOf(value));
      return start;
    }
    if (op->getParentOfType<LatencyOp>()) {
      for (Value operand : op->getOperands())
        start = std::max(start, arrivalOf(operand));
      return start + timingOf(model, op)->delay;
    }
    BitArrivals result = model.getResultArrivals(op, bitsOf, constants);
    if (op->getNumResults() == 1)
      bits[op->getResult(0)] = result;
    return getLatestArrival(result);
  };
  std::vector<Picoseconds> longest;
  for (Block &stage : pipeline.getBody()) {
    longest.push_back(0);
    for (Operation &op : stage.without_terminator()) {
      if (isa<SourceOp>(op) || op.hasTrait<OpTrait::ConstantLike>())
        continue;
      Picoseconds end = finish(&op);
      EXPECT_LE(end, period) << "a path of " << end << " ps ends at\n"
                             << show(op);
      longest.back() = std::max(longest.back(), end);
      if (!isa<LatencyOp>(op))
        for (Value result : op.getResults())
          arrival[result] = end;
    }
  }
  return longest;
}

/// Checks the stage timing that the stage report shows against the
/// checker's longest paths: the same delay, and (op by op) a critical path
/// whose operations add up to it.
static void checkStageTiming(ScheduledPipelineOp pipeline,
                             const TimingModel &model,
                             llvm::ArrayRef<Picoseconds> longest) {
  llvm::DenseMap<Block *, StageTiming> timings =
      analyzeStageTiming(pipeline, model);
  for (auto [stage, expected] : llvm::zip(pipeline.getBody(), longest)) {
    StageTiming timing = timings.lookup(&stage);
    ASSERT_TRUE(timing.delay.has_value());
    EXPECT_EQ(*timing.delay, expected);
    if (model.isBitLevel())
      continue;
    Picoseconds sum = 0;
    for (Operation *op : timing.criticalPath)
      sum += timingOf(model, op)->delay;
    EXPECT_EQ(sum, expected);
  }
}

/// The register bits of a materialized pipeline.
static uint64_t countRegisterBits(ScheduledPipelineOp pipeline) {
  uint64_t bits = 0;
  for (Block &stage : pipeline.getBody())
    if (auto terminator = dyn_cast<StageOp>(stage.getTerminator()))
      for (Value reg : terminator.getRegisters())
        bits += getHardwareWidth(reg.getType());
  return bits;
}

//===----------------------------------------------------------------------===//
// Exhaustive search
//===----------------------------------------------------------------------===//

/// The dataflow graph of a small unscheduled pipeline, read off the IR.
/// Stage-invariant operations are no part of it: they cost no registers and
/// have no stage, but delay the operations using them.
struct SmallGraph {
  std::vector<Operation *> ops;
  std::vector<Picoseconds> delay;
  /// When each operation's stage-invariant inputs arrive.
  std::vector<Picoseconds> start;
  std::vector<unsigned> latency;
  /// Operations in an order where definitions come first.
  std::vector<unsigned> order;
  std::vector<std::vector<unsigned>> preds;
  struct Value {
    int def; // -1 for an input
    unsigned width;
    std::vector<int> users; // -1 for the return
  };
  std::vector<Value> values;
  llvm::DenseMap<Operation *, Picoseconds> invariantArrival;
};

static SmallGraph readGraph(UnscheduledPipelineOp pipeline,
                            const TimingModel &model) {
  SmallGraph graph;
  Block &body = pipeline.getBody().front();
  llvm::DenseMap<Operation *, int> index;
  InvariantPrefix prefix = findInvariantPrefix(pipeline, model);
  graph.invariantArrival = prefix.arrival;
  for (Operation &op : body.without_terminator())
    if (prefix.start.contains(&op)) {
      index[&op] = graph.delay.size();
      graph.ops.push_back(&op);
      graph.start.push_back(prefix.start.lookup(&op));
      graph.delay.push_back(timingOf(model, &op)->delay);
      graph.latency.push_back(timingOf(model, &op)->latency);
    }
  graph.preds.resize(graph.delay.size());
  llvm::DenseMap<mlir::Value, unsigned> valueIndex;
  // A register holds the bits of its value's range, except a latency
  // result's, which can hold any value.
  ValueRanges ranges(pipeline, [&](Operation *op) {
    return timingOf(model, op)->latency > 0;
  });
  auto addUse = [&](mlir::Value value, int user) {
    if (value.getParentBlock() != &body ||
        (value.getDefiningOp() && !index.contains(value.getDefiningOp())))
      return;
    auto [it, inserted] = valueIndex.try_emplace(value, graph.values.size());
    if (inserted) {
      Operation *def = value.getDefiningOp();
      graph.values.push_back({def ? index.lookup(def) : -1,
                              ranges.getRegisterWidth(value).width,
                              {}});
    }
    SmallGraph::Value &info = graph.values[it->second];
    if (!llvm::is_contained(info.users, user))
      info.users.push_back(user);
    if (info.def >= 0 && user >= 0)
      graph.preds[user].push_back(info.def);
  };
  for (auto [op, i] : index)
    op->walk([&, i = i](Operation *nested) {
      for (mlir::Value operand : nested->getOperands())
        addUse(operand, i);
    });
  for (mlir::Value operand : body.getTerminator()->getOperands())
    addUse(operand, -1);
  // Depth-first post-order gives definitions before uses.
  std::vector<bool> done(graph.delay.size(), false);
  std::function<void(unsigned)> visit = [&](unsigned op) {
    if (done[op])
      return;
    done[op] = true;
    for (unsigned pred : graph.preds[op])
      visit(pred);
    graph.order.push_back(op);
  };
  for (unsigned op = 0; op < graph.delay.size(); ++op)
    visit(op);
  return graph;
}

/// Whether an operation of `pipeline` is a sum that the model merges with
/// the sums it uses.
static bool hasMergedSums(UnscheduledPipelineOp pipeline,
                          const TimingModel &model) {
  ConstantFolder constants;
  auto ready = [&](Value value) {
    return model.getReadyArrivals(value, 0, constants);
  };
  auto none = [](Operation *) { return false; };
  bool merged = false;
  pipeline.getBody().walk([&](Operation *op) {
    if (op->getNumResults() == 1 && !op->getNumRegions())
      merged |= model.getResultArrivals(op, ready, constants) !=
                model.getResultArrivals(op, ready, constants, none);
  });
  return merged;
}

/// Returns the fewest register bits of any stage assignment of `graph` that
/// respects dependences, latencies and the clock period, by branch and bound
/// over stages 0 to the sum of max(latency, 1).
static uint64_t findFewestRegisterBits(const SmallGraph &graph,
                                       const TimingModel &model,
                                       Picoseconds period) {
  llvm::DenseMap<Operation *, unsigned> index;
  for (auto [i, op] : llvm::enumerate(graph.ops))
    index[op] = i;
  ConstantFolder constants;
  std::vector<BitArrivals> bits(graph.ops.size());
  unsigned numOps = graph.delay.size();
  int64_t bound = 0;
  for (unsigned latency : graph.latency)
    bound += std::max(latency, 1u);
  std::vector<int64_t> stage(numOps, -1);
  std::vector<Picoseconds> arrival(numOps, 0);
  uint64_t best = UINT64_MAX;

  // Register bits so far: the stages assigned can only extend lifetimes.
  // Once all are assigned, the return is in the last stage: after every
  // operation, and where the values it returns are available.
  auto cost = [&](bool complete) {
    int64_t last = 0;
    for (unsigned op = 0; op < numOps; ++op)
      last = std::max(last, stage[op]);
    for (const SmallGraph::Value &value : graph.values)
      if (value.def >= 0 && llvm::is_contained(value.users, -1))
        last = std::max<int64_t>(last,
                                 stage[value.def] + graph.latency[value.def]);
    uint64_t bits = 0;
    for (const SmallGraph::Value &value : graph.values) {
      int64_t def = value.def < 0 ? 0 : stage[value.def];
      if (def < 0)
        continue;
      int64_t free = value.def < 0 ? 0 : graph.latency[value.def];
      int64_t lastUse = def + free;
      for (int user : value.users) {
        int64_t use = user < 0 ? (complete ? last : -1) : stage[user];
        lastUse = std::max(lastUse, use);
      }
      bits += value.width * (lastUse - def - free);
    }
    return bits;
  };
  std::function<void(unsigned)> assign = [&](unsigned position) {
    if (cost(false) >= best)
      return;
    if (position == numOps) {
      best = std::min(best, cost(true));
      return;
    }
    unsigned op = graph.order[position];
    int64_t earliest = 0;
    for (unsigned pred : graph.preds[op])
      earliest = std::max(earliest, stage[pred] + graph.latency[pred]);
    for (int64_t s = earliest; s <= bound; ++s) {
      // A value of the same stage arrives with its path, one of an earlier
      // stage at the start, a stage-invariant one when it does.
      auto bitsOf = [&](mlir::Value value) {
        Operation *def = value.getDefiningOp();
        auto it = index.find(def);
        if (it != index.end() && stage[it->second] == s &&
            graph.latency[it->second] == 0 && def->getNumResults() == 1)
          return bits[it->second];
        Picoseconds time = graph.invariantArrival.lookup(def);
        if (it != index.end() && stage[it->second] == s &&
            graph.latency[it->second] == 0)
          time = arrival[it->second];
        return model.getReadyArrivals(value, time, constants);
      };
      // Additions merge with the ones they use in the same stage only.
      auto inStage = [&](Operation *def) {
        auto it = index.find(def);
        return it == index.end() || stage[it->second] == s;
      };
      bits[op] =
          model.getResultArrivals(graph.ops[op], bitsOf, constants, inStage);
      arrival[op] = getLatestArrival(bits[op]);
      if (arrival[op] > period)
        continue;
      stage[op] = s;
      assign(position + 1);
    }
    stage[op] = -1;
  };
  assign(0);
  return best;
}

TEST_P(SchedulingTest, SmallGraphsReachTheExhaustiveOptimum) {
  DataflowOptions options;
  options.maxOps = 6;
  options.maxLatency = 2;
  options.latencyPercent = 30;
  options.divisions = false;
  unsigned checked = 0, numGraphs = getNumCases("SCHEDULE_SMALL_GRAPHS", 200);
  unsigned withMergedSums = 0, moreBits = 0;
  for (uint64_t seed = 0; checked < numGraphs; ++seed) {
    OwningOpRef<ModuleOp> module = generateDataflow(context, seed, options);
    auto pipeline = findOp<UnscheduledPipelineOp>(*module);
    std::mt19937_64 random(seed);
    // Short periods, so that most graphs need several stages.
    Picoseconds period = pickClockPeriod(pipeline, random, {0, 800, 1500});
    SmallGraph graph = readGraph(pipeline, model);
    if (graph.delay.size() > 8)
      continue;
    ++checked;
    FailureOr<SchedulingProblem> problem =
        SchedulingProblem::build(pipeline, model, period,
                                 /*narrowRegisters=*/true);
    ASSERT_TRUE(succeeded(problem));
    FailureOr<Schedule> schedule = problem->solve(ScheduleAlgorithm::SDC);
    ASSERT_TRUE(succeeded(schedule));
    uint64_t fewest = findFewestRegisterBits(graph, model, period);
    // Whether a sum of two terms takes more stages than needed depends on
    // the stage of a third, which no constraint between two operations
    // says: with sums that merge, the constraints take them merged.
    if (hasMergedSums(pipeline, model)) {
      ++withMergedSums;
      EXPECT_GE(schedule->registerBits, fewest);
      moreBits += schedule->registerBits > fewest;
      continue;
    }
    EXPECT_EQ(schedule->registerBits, fewest)
        << "seed " << seed << ", period " << period << " ps\n"
        << show(*pipeline);
  }
  llvm::outs() << withMergedSums << " of " << checked
               << " graphs with sums that merge, " << moreBits
               << " of them with more register bits than the optimum\n";
}

//===----------------------------------------------------------------------===//
// Equivalence with the untimed original, and the baseline
//===----------------------------------------------------------------------===//

/// Runs `stimulus` through the materialized pipeline and checks the outputs
/// at every `done` against the untimed evaluation of the original on the
/// item delivered. `inputPorts[p]` is the evaluator's port for the
/// simulator's input port p. Returns the number of items compared.
static unsigned compareWithUntimed(sim::Simulator &simulator,
                                   sim::UntimedEvaluator &evaluator,
                                   const sim::Stimulus &stimulus,
                                   llvm::ArrayRef<unsigned> inputPorts) {
  const PipelinePorts &interface = simulator.getPorts();
  unsigned lastStage = simulator.getNumStages() - 1, compared = 0;
  std::vector<size_t> acceptedIn;
  for (size_t cycle = 0; cycle < stimulus.getNumCycles(); ++cycle) {
    stimulus.apply(cycle, simulator);
    simulator.evaluate();
    if (simulator.isFiring(0)) {
      uint64_t item = *simulator.getItemInStage(0);
      acceptedIn.resize(std::max<size_t>(acceptedIn.size(), item + 1));
      acceptedIn[item] = cycle;
    }
    if (simulator.isDone()) {
      uint64_t item = *simulator.getItemInStage(lastStage);
      for (auto [port, evaluatorPort] : llvm::enumerate(inputPorts))
        evaluator.setInput(
            evaluatorPort,
            stimulus.get(acceptedIn[item], sim::Stimulus::kFirstInput + port));
      evaluator.evaluate();
      for (unsigned out = 0; out < interface.outputs.size(); ++out)
        EXPECT_EQ(simulator.getOutput(out), evaluator.getOutput(out))
            << "output " << out << " of item " << item << " in cycle " << cycle;
      ++compared;
    }
    simulator.clockEdge();
  }
  return compared;
}

/// Maps the ports of the scheduled pipeline to those of the original: the
/// data inputs keep their positions; extra inputs are matched by value,
/// since scheduling may change the order in which they are first used.
static std::vector<unsigned>
matchInputPorts(PipelineOpInterface scheduled,
                llvm::ArrayRef<Value> originalExtras, unsigned numDataInputs) {
  std::vector<unsigned> ports;
  for (unsigned i = 0; i < numDataInputs; ++i)
    ports.push_back(i);
  for (Value extra : getExtraInputs(scheduled))
    ports.push_back(numDataInputs + (llvm::find(originalExtras, extra) -
                                     originalExtras.begin()));
  return ports;
}

/// Materializes the registers of the scheduled pipeline of `module`,
/// checks that they have the `registerBits` that the schedule predicted,
/// and compares it on random stimulus with `evaluator`, the untimed
/// original. Returns the number of items compared.
static unsigned materializeAndCompare(ModuleOp module, bool narrowRegisters,
                                      uint64_t registerBits,
                                      sim::UntimedEvaluator &evaluator,
                                      llvm::ArrayRef<Value> originalExtras,
                                      uint64_t seed) {
  PassManager pm(module.getContext());
  MaterializeRegistersPassOptions options;
  options.narrowRegisters = narrowRegisters;
  pm.addPass(createMaterializeRegistersPass(options));
  EXPECT_TRUE(succeeded(pm.run(module)));
  ScheduledPipelineOp scheduled;
  module->walk([&](ScheduledPipelineOp op) { scheduled = op; });
  EXPECT_EQ(countRegisterBits(scheduled), registerBits);

  FailureOr<sim::Simulator> simulator = sim::Simulator::create(scheduled);
  EXPECT_TRUE(succeeded(simulator));
  if (failed(simulator))
    return 0;
  sim::Stimulus stimulus =
      sim::makeRandomStimulus(simulator->getPorts(), 64, seed);
  return compareWithUntimed(
      *simulator, evaluator, stimulus,
      matchInputPorts(scheduled, originalExtras,
                      simulator->getPorts().numDataInputs));
}

TEST_P(SchedulingTest, ScheduledPipelinesComputeWhatTheOriginalComputes) {
  // Wide multiplies take two cycles in a latency region of their own.
  FailureOr<TimingModel> library = TimingModel::parseLibrary(
      &context,
      R"({"operations": {"arith.muli": [{"maxWidth": 16, "delay": 1.5},
                                         {"delay": 1.0, "latency": 2}]}})",
      "pipelined-mul.json");
  ASSERT_TRUE(succeeded(library));
  setModel(std::move(*library));

  uint64_t sdcBits = 0, asapBits = 0, fullBits = 0, narrowedBits = 0;
  unsigned items = 0, improved = 0, longer = 0, registered = 0, narrowed = 0,
           pipelines = getNumCases("SCHEDULE_PIPELINES", 200);
  for (uint64_t seed = 0; seed < pipelines; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    GeneratedPipeline original = generatePipeline(1000 + seed, random);
    ASSERT_TRUE(succeeded(verify(*original.module)));
    ASSERT_TRUE(original.evaluator);
    UnscheduledPipelineOp unscheduled = original.pipeline;
    Picoseconds period = original.period;

    FailureOr<SchedulingProblem> problem =
        SchedulingProblem::build(unscheduled, model, period);
    ASSERT_TRUE(succeeded(problem));
    FailureOr<Schedule> asap = problem->solve(ScheduleAlgorithm::ASAP);
    FailureOr<Schedule> sdc = problem->solve(ScheduleAlgorithm::SDC);
    ASSERT_TRUE(succeeded(asap) && succeeded(sdc));
    EXPECT_LE(sdc->registerBits, asap->registerBits);
    // As few stages as ASAP: between the two.
    FailureOr<Schedule> bounded =
        problem->solve(ScheduleAlgorithm::SDC, asap->numStages);
    ASSERT_TRUE(succeeded(bounded));
    EXPECT_LE(bounded->numStages, asap->numStages);
    EXPECT_LE(bounded->registerBits, asap->registerBits);
    EXPECT_GE(bounded->registerBits, sdc->registerBits);
    longer += sdc->numStages > asap->numStages;
    sdcBits += sdc->registerBits;
    asapBits += asap->registerBits;
    improved += sdc->registerBits < asap->registerBits;

    IRRewriter rewriter(&context);
    ScheduledPipelineOp scheduled = applySchedule(rewriter, unscheduled, *sdc);
    ASSERT_TRUE(succeeded(verify(scheduled)));
    checkStageTiming(scheduled, model, checkSchedule(scheduled, model, period));
    EXPECT_EQ(
        std::distance(scheduled.getBody().begin(), scheduled.getBody().end()),
        sdc->numStages);

    items += materializeAndCompare(*original.module, /*narrowRegisters=*/false,
                                   sdc->registerBits, *original.evaluator,
                                   original.extraInputs, seed);

    // A pipeline with many values of known-zero or sign-repeated high
    // bits, scheduled for registers narrowed to their values' ranges,
    // needs no more bits than at full width, gets the bits predicted, and
    // still computes what the original computes.
    DataflowOptions boundedValues;
    boundedValues.boundedPercent = 50;
    GeneratedPipeline narrowable =
        generatePipeline(1000 + seed, random, boundedValues);
    ASSERT_TRUE(narrowable.evaluator);
    FailureOr<SchedulingProblem> fullProblem =
        SchedulingProblem::build(narrowable.pipeline, model, narrowable.period);
    FailureOr<SchedulingProblem> narrowProblem =
        SchedulingProblem::build(narrowable.pipeline, model, narrowable.period,
                                 /*narrowRegisters=*/true);
    ASSERT_TRUE(succeeded(fullProblem) && succeeded(narrowProblem));
    FailureOr<Schedule> fullSdc = fullProblem->solve(ScheduleAlgorithm::SDC);
    FailureOr<Schedule> narrowSdc =
        narrowProblem->solve(ScheduleAlgorithm::SDC);
    ASSERT_TRUE(succeeded(fullSdc) && succeeded(narrowSdc));
    EXPECT_LE(narrowSdc->registerBits, fullSdc->registerBits);
    fullBits += fullSdc->registerBits;
    narrowedBits += narrowSdc->registerBits;
    registered += fullSdc->registerBits > 0;
    narrowed += narrowSdc->registerBits < fullSdc->registerBits;
    applySchedule(rewriter, narrowable.pipeline, *narrowSdc);
    items += materializeAndCompare(
        *narrowable.module, /*narrowRegisters=*/true, narrowSdc->registerBits,
        *narrowable.evaluator, narrowable.extraInputs, seed);
  }
  EXPECT_GT(items, pipelines * 20);
  EXPECT_GT(improved, 0u);
  // Narrowing saves bits on most of those pipelines that have registers
  // (bit by bit on about half of them, 52% of 2,000, so there the bits it
  // saves in all are checked: more than a fifth).
  if (model.isBitLevel())
    EXPECT_LT(narrowedBits * 5, fullBits * 4);
  else
    EXPECT_GT(narrowed, registered / 2);
  double saving = 100.0 * (1.0 - double(sdcBits) / double(asapBits));
  std::printf("SDC vs ASAP over %u pipelines: %llu vs %llu register bits, "
              "%.1f%% fewer; %u pipelines improved, %u with more stages; "
              "%u items compared\n",
              pipelines, (unsigned long long)sdcBits,
              (unsigned long long)asapBits, saving, improved, longer, items);
  std::printf("Narrowed registers on %u pipelines of bounded values: %llu "
              "vs %llu bits at full width, %.1f%% fewer; %u of the %u with "
              "registers narrowed\n",
              pipelines, (unsigned long long)narrowedBits,
              (unsigned long long)fullBits,
              100.0 * (1.0 - double(narrowedBits) / double(fullBits)), narrowed,
              registered);
  RecordProperty("registerBitSavingPercent", std::to_string(saving));
}

//===----------------------------------------------------------------------===//
// The pass
//===----------------------------------------------------------------------===//

/// Narrowed, a value costs the bits its registers will have: a masked value
/// its mask's, a latency result (whose range is not followed) its full
/// width, however narrow the operation inside would be.
TEST_P(SchedulingTest, NarrowedCostIsWhatMaterializationBuilds) {
  FailureOr<TimingModel> library = TimingModel::parseLibrary(
      &context, R"({"operations": {"arith.muli": {"delay": 1, "latency": 2}}})",
      "latency-mul.json");
  ASSERT_TRUE(succeeded(library));
  const char *text = R"(
    func.func @f(%x: i32, %clk: !seq.clock, %go: i1) -> (i32, i32, i32) {
      %p, %r, %n, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk)
          go(%go) entryEn(%e) -> (p : i32, r : i32, n : i32) {
        %c255 = arith.constant 255 : i32
        %c15 = arith.constant 15 : i32
        %m = arith.andi %a, %c255 : i32
        %p = arith.muli %m, %m : i32
        %r = arith.muli %p, %p : i32
        %n = arith.andi %a, %c15 : i32
        pipeline.return %p, %r, %n : i32, i32, i32
      }
      return %p, %r, %n : i32, i32, i32
    })";
  // %p is ready in stage 2 and returned in stage 4 with %r: two registers
  // of 32 bits; %n crosses four boundaries in 4 bits (32 at full width).
  struct Case {
    bool narrowRegisters;
    uint64_t bits;
  } cases[] = {{false, 2 * 32 + 4 * 32}, {true, 2 * 32 + 4 * 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.narrowRegisters ? "narrowed" : "full width");
    OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(text, &context);
    ASSERT_TRUE(module);
    auto unscheduled = findOp<UnscheduledPipelineOp>(*module);
    FailureOr<SchedulingProblem> problem = SchedulingProblem::build(
        unscheduled, *library, 5000, c.narrowRegisters);
    ASSERT_TRUE(succeeded(problem));
    FailureOr<Schedule> schedule = problem->solve(ScheduleAlgorithm::SDC);
    ASSERT_TRUE(succeeded(schedule));
    EXPECT_EQ(schedule->registerBits, c.bits);
    IRRewriter rewriter(&context);
    applySchedule(rewriter, unscheduled, *schedule);
    PassManager pm(&context);
    MaterializeRegistersPassOptions options;
    options.narrowRegisters = c.narrowRegisters;
    pm.addPass(createMaterializeRegistersPass(options));
    ASSERT_TRUE(succeeded(pm.run(*module)));
    EXPECT_EQ(countRegisterBits(findOp<ScheduledPipelineOp>(*module)), c.bits);
  }
}

/// A pipeline that cannot be scheduled leaves the whole module as it was,
/// the pipelines that could be scheduled included.
TEST_P(SchedulingTest, FailureLeavesTheModuleUnchanged) {
  OwningOpRef<ModuleOp> module = generateDataflow(context, 7);
  OwningOpRef<ModuleOp> second = generateDataflow(context, 8);
  auto func = findOp<func::FuncOp>(*second);
  func.setName("slow");
  func->moveBefore(module->getBody(), module->getBody()->end());
  std::string before;
  llvm::raw_string_ostream(before) << *module;

  std::vector<std::string> messages;
  ScopedDiagnosticHandler handler(&context, [&](Diagnostic &diag) {
    messages.push_back(diag.str());
    return success();
  });
  PassManager pm(&context);
  SchedulePassOptions options;
  options.clockPeriod = 0.05; // slower than any multiply or add
  pm.addPass(createSchedulePass(options));
  EXPECT_TRUE(failed(pm.run(*module)));
  std::string after;
  llvm::raw_string_ostream(after) << *module;
  EXPECT_EQ(before, after);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.front().find("longer than the clock period of 0.05 ns"),
            std::string::npos)
      << messages.front();
}

/// Library entries apply by width, first match first; widths no entry
/// covers and names the library does not list keep the built-in timing.
TEST_P(SchedulingTest, LibraryEntriesOverrideTheTableByWidth) {
  FailureOr<TimingModel> library = TimingModel::parseLibrary(
      &context,
      R"({"operations": {"arith.muli": [{"maxWidth": 8, "delay": 0.25},
                                         {"maxWidth": 32, "delay": 2,
                                          "latency": 3}],
                         "arith.addf": {"delay": 1.5, "latency": 1}}})",
      "lib.json");
  ASSERT_TRUE(succeeded(library));
  OpBuilder builder(&context);
  Location loc = builder.getUnknownLoc();
  OwningOpRef<ModuleOp> module = ModuleOp::create(loc);
  builder.setInsertionPointToEnd(module->getBody());
  // Operands that are not constants, as operations on constants take no
  // time.
  auto function =
      func::FuncOp::create(builder, loc, "f", builder.getFunctionType({}, {}));
  Block *entry = function.addEntryBlock();
  builder.setInsertionPointToEnd(entry);
  auto value = [&](Type type) { return entry->addArgument(type, loc); };
  struct Case {
    Type type;
    Picoseconds delay;
    unsigned latency;
  } cases[] = {
      {builder.getI8Type(), 250, 0},
      {builder.getI32Type(), 2000, 3},
      {builder.getI64Type(),
       TimingModel::getDefaultTiming("arith.muli", 64)->delay, 0},
  };
  for (const Case &c : cases) {
    Value operand = value(c.type);
    Operation *mul = arith::MulIOp::create(builder, loc, operand, operand);
    std::optional<OperatorTiming> timing = timingOf(*library, mul);
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->delay, c.delay) << show(c.type);
    EXPECT_EQ(timing->latency, c.latency) << show(c.type);
  }
  Value f = value(builder.getF32Type());
  Operation *addf = arith::AddFOp::create(builder, loc, f, f);
  EXPECT_EQ(timingOf(*library, addf)->latency, 1u);
  EXPECT_FALSE(timingOf(model, addf).has_value());
}

INSTANTIATE_TEST_SUITE_P(Paths, SchedulingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "BitByBit" : "OpByOp";
                         });

} // namespace
