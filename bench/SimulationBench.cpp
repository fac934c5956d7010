//===- SimulationBench.cpp - Speed of the pipeline simulator --------------===//
//
// Simulated cycles per second and the cost of preparing, for the synthetic
// pipelines of the IR benchmark (8 additions per stage, 4 registers, one of
// them clock-gated every other stage, 2 passthroughs; the latency variant
// adds a `pipeline.latency` per stage, materialized first) at 10, 1,000 and
// 10,000 stages. The cycles run with go at 1 and fresh inputs every cycle.
// And the decimal output of wide values, from 1,000 to 1,000,000 bits: the
// time per value grows by about 3x (n^1.6) per 2x of width, where repeated
// division by 10^19 took 4x.
//
//===----------------------------------------------------------------------===//

#include "SyntheticWorkload.h"

#include "pipeline/PipelineOps.h"
#include "pipeline/Simulation/Simulator.h"
#include "pipeline/Simulation/Stimulus.h"

using namespace mlir;
using namespace quarn::bench;
using quarn::pipeline::sim::Simulator;

namespace {

/// A parsed synthetic pipeline, prepared as `pipeline-sim` prepares it.
struct Workload {
  ParsedPipeline parsed;
  Operation *pipeline = nullptr;
  size_t numOps = 0;
};

Workload load(Variant variant, unsigned stages) {
  Workload workload{parsePipeline(variant, stages)};
  workload.parsed.module->walk([&](Operation *op) {
    if (isa<quarn::pipeline::ScheduledPipelineOp>(op))
      workload.pipeline = op;
    ++workload.numOps;
  });
  return workload;
}

void prepare(benchmark::State &state, Variant variant) {
  Workload workload = load(variant, state.range(0));
  for (auto _ : state) {
    FailureOr<Simulator> simulator = Simulator::create(
        cast<quarn::pipeline::PipelineOpInterface>(workload.pipeline));
    benchmark::DoNotOptimize(simulator);
  }
  state.counters["ns/op"] =
      benchmark::Counter(static_cast<double>(workload.numOps),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

void run(benchmark::State &state, Variant variant) {
  Workload workload = load(variant, state.range(0));
  FailureOr<Simulator> simulator = Simulator::create(
      cast<quarn::pipeline::PipelineOpInterface>(workload.pipeline));
  if (failed(simulator))
    llvm::report_fatal_error("cannot simulate the benchmark pipeline");
  unsigned numInputs = simulator->getPorts().inputs.size();
  simulator->setGo(true);
  uint64_t value = 1;
  for (auto _ : state) {
    for (unsigned i = 0; i < numInputs; ++i)
      simulator->setInput(i, value += 0x9e3779b97f4a7c15ull);
    simulator->step();
  }
  benchmark::DoNotOptimize(simulator->getOutputWord(0));
  state.SetItemsProcessed(state.iterations());
  state.counters["cycles/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

/// Writes a dense value of `state.range(0)` bits in decimal.
void formatDecimal(benchmark::State &state) {
  unsigned width = state.range(0);
  llvm::SmallVector<uint64_t> words;
  uint64_t word = 1;
  for (unsigned bit = 0; bit < width; bit += 64)
    words.push_back(word += 0x9e3779b97f4a7c15ull);
  llvm::APInt value(width, words);
  quarn::pipeline::sim::ValueFormatter formatter;
  std::string text;
  for (auto _ : state) {
    text.clear();
    llvm::raw_string_ostream os(text);
    formatter.write(os, value);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["digits"] = text.size();
}

void registerAll() {
  benchmark::RegisterBenchmark("decimal", formatDecimal)
      ->RangeMultiplier(2)
      ->Range(1024, 1 << 20)
      ->Unit(benchmark::kMillisecond);
  for (Variant variant : {Variant::Materialized, Variant::LatencyHeavy}) {
    std::string name = getVariantName(variant);
    registerPerStageCount(
        "prepare/" + name,
        [variant](benchmark::State &state) { prepare(state, variant); },
        benchmark::kMicrosecond);
    registerPerStageCount(
        "cycles/" + name,
        [variant](benchmark::State &state) { run(state, variant); },
        benchmark::kNanosecond);
  }
}

} // namespace

int main(int argc, char **argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
