//===- ScheduleBench.cpp - Time to schedule large dataflow graphs ---------===//
//
// Schedules generated unscheduled pipelines of 100 to 100,000 operations and
// times each phase apart: building the scheduling problem (dependences and
// chaining constraints), solving it with SDC (network simplex and the
// earliest optimum) and with ASAP, and rewriting the pipeline into stages.
// Each phase is the median of several runs. The table gives the time per
// phase and its growth per tenfold size, normalised so that linear growth
// reads 1.0; `--json=FILE` also writes it as JSON. `--narrow-registers`
// counts register bits as narrowed materialization builds them.
//
//===----------------------------------------------------------------------===//

#include "BenchJSON.h"
#include "DataflowGenerator.h"

#include "pipeline/Scheduling.h"

#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/IRMapping.h"
#include "llvm/Support/FormatVariadic.h"
#include "llvm/Support/JSON.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace mlir;
using namespace quarn::pipeline;

namespace {

const unsigned kSizes[] = {100, 1000, 10000, 100000};
const char *const kPhases[] = {"build", "solve-sdc", "solve-asap", "apply"};
constexpr Picoseconds kClockPeriod = 5000;

/// Returns the median time of `run` in seconds: three runs, more until
/// about half a second has passed, or one when it takes over two seconds.
/// `setUp` runs untimed before each.
double measure(
    const std::function<void()> &run,
    const std::function<void()> &setUp = [] {}) {
  std::vector<double> times;
  double total = 0;
  while (times.empty() ||
         (total < 2.0 &&
          (times.size() < 3 || (total < 0.5 && times.size() < 50)))) {
    setUp();
    auto start = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    times.push_back(elapsed.count());
    total += elapsed.count();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <typename OpTy> OpTy findOp(ModuleOp module) {
  OpTy found;
  module->walk([&](OpTy op) { found = op; });
  return found;
}

struct Row {
  unsigned requested = 0, operations = 0, constraints = 0, stages = 0;
  uint64_t sdcBits = 0, asapBits = 0;
  double seconds[std::size(kPhases)] = {};
};

/// The generated graph of `size` operations that the benchmark schedules,
/// with its scheduling problem.
struct Graph {
  OwningOpRef<ModuleOp> module;
  UnscheduledPipelineOp pipeline;
  FailureOr<SchedulingProblem> problem = failure();
};

Graph generateGraph(MLIRContext &context, unsigned size,
                    const TimingModel &model, bool narrowRegisters) {
  DataflowOptions options;
  options.minOps = options.maxOps = size;
  options.maxInputs = 8;
  options.maxOutputs = 8;
  options.latencyPercent = 10;
  options.divisions = false;
  options.control = false;
  options.window = 64;

  // Before the outside value and the constants leave the operand window,
  // a chain of operations on them alone may form a stage-invariant wire
  // slower than the clock, which no schedule fixes: such a graph is
  // replaced by the one of the next seed.
  Graph graph;
  ScopedDiagnosticHandler quiet(&context,
                                [](Diagnostic &) { return success(); });
  for (uint64_t seed = size; failed(graph.problem) && seed < size + 100;
       ++seed) {
    graph.module = generateDataflow(context, seed, options);
    graph.pipeline = findOp<UnscheduledPipelineOp>(*graph.module);
    graph.problem = SchedulingProblem::build(graph.pipeline, model,
                                             kClockPeriod, narrowRegisters);
  }
  if (failed(graph.problem)) {
    llvm::errs() << "the generated pipeline of " << size
                 << " operations cannot be scheduled\n";
    std::exit(1);
  }
  return graph;
}

Row measureSize(MLIRContext &context, unsigned size, bool narrowRegisters) {
  TimingModel model;
  Row row;
  row.requested = size;
  Graph graph = generateGraph(context, size, model, narrowRegisters);
  OwningOpRef<ModuleOp> &original = graph.module;
  UnscheduledPipelineOp pipeline = graph.pipeline;
  FailureOr<SchedulingProblem> &problem = graph.problem;
  row.operations = problem->getNumOperations();
  row.constraints = problem->getConstraints().size();
  row.seconds[0] = measure([&] {
    (void)SchedulingProblem::build(pipeline, model, kClockPeriod,
                                   narrowRegisters);
  });
  FailureOr<Schedule> sdc, asap;
  row.seconds[1] =
      measure([&] { sdc = problem->solve(ScheduleAlgorithm::SDC); });
  row.seconds[2] =
      measure([&] { asap = problem->solve(ScheduleAlgorithm::ASAP); });
  row.stages = sdc->numStages;
  row.sdcBits = sdc->registerBits;
  row.asapBits = asap->registerBits;

  // The rewrite consumes its pipeline: each run gets a fresh copy, and a
  // schedule for that copy's operations, outside the timing.
  OwningOpRef<ModuleOp> copy;
  FailureOr<Schedule> schedule;
  row.seconds[3] = measure(
      [&] {
        IRRewriter rewriter(copy->getContext());
        applySchedule(rewriter, findOp<UnscheduledPipelineOp>(*copy),
                      *schedule);
      },
      [&] {
        copy = original->clone();
        schedule =
            SchedulingProblem::build(findOp<UnscheduledPipelineOp>(*copy),
                                     model, kClockPeriod, narrowRegisters)
                ->solve(ScheduleAlgorithm::ASAP);
      });
  return row;
}

} // namespace

int main(int argc, char **argv) {
  std::string jsonPath;
  bool narrowRegisters = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--narrow-registers") == 0) {
      // Register bits counted as narrowed materialization builds them.
      narrowRegisters = true;
    } else if (std::strncmp(argv[i], "--json=", 7) == 0) {
      jsonPath = argv[i] + 7;
    } else if (std::strncmp(argv[i], "--emit=", 7) == 0) {
      // The graph of one size as IR, to time the tools on it.
      MLIRContext context;
      TimingModel model;
      generateGraph(context, std::atoi(argv[i] + 7), model, false)
          .module->print(llvm::outs());
      return 0;
    } else {
      llvm::errs() << "usage: schedule-bench [--narrow-registers] "
                      "[--json=FILE | --emit=OPS]\n";
      return 1;
    }
  }
  MLIRContext context;
  std::vector<Row> rows;
  for (unsigned size : kSizes)
    rows.push_back(measureSize(context, size, narrowRegisters));

  std::printf("%8s %11s %7s %10s %10s %10s %10s %10s %10s %10s\n", "ops",
              "constraints", "stages", "sdc bits", "asap bits", "build ms",
              "sdc ms", "asap ms", "apply ms", "");
  llvm::json::Array json;
  for (auto [index, row] : llvm::enumerate(rows)) {
    std::printf("%8u %11u %7u %10llu %10llu", row.operations, row.constraints,
                row.stages, (unsigned long long)row.sdcBits,
                (unsigned long long)row.asapBits);
    llvm::json::Object object{{"operations", row.operations},
                              {"constraints", row.constraints},
                              {"stages", row.stages},
                              {"sdcRegisterBits", (int64_t)row.sdcBits},
                              {"asapRegisterBits", (int64_t)row.asapBits}};
    for (auto [phase, seconds] : llvm::zip(kPhases, row.seconds)) {
      std::printf(" %10.3f", seconds * 1e3);
      object[std::string(phase) + "Ms"] = seconds * 1e3;
    }
    std::printf("\n");
    if (index > 0) {
      const Row &previous = rows[index - 1];
      double sizeRatio = double(row.operations) / previous.operations;
      std::printf("%8s %11s %7s %10s %10s", "growth", "", "", "", "");
      for (auto [phase, seconds, before] :
           llvm::zip(kPhases, row.seconds, previous.seconds)) {
        double growth = seconds / before / sizeRatio;
        std::printf(" %10.2f", growth);
        object[std::string(phase) + "Growth"] = growth;
      }
      std::printf("\n");
    }
    json.push_back(std::move(object));
  }
  if (!jsonPath.empty() &&
      !quarn::bench::writeJSONFile(jsonPath, std::move(json)))
    return 1;
  return 0;
}
