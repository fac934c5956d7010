//===- PipelineBench.cpp - Pipeline IR against core MLIR IR ---------------===//
//
// Measures parse, verify, print, bytecode write and bytecode read of
// synthetic scheduled pipelines and of the same shape in core MLIR (blocks
// chained by `cf.br`), and the heap that the parsed IR keeps. After the
// benchmarks it prints a table of the time per operation, the ratio
// pipeline / baseline, and the growth of the time per operation from 1,000 to
// 10,000 stages relative to the baseline's. `--json=FILE` also writes the
// table as JSON.
//
//===----------------------------------------------------------------------===//

#include "BenchJSON.h"
#include "SyntheticIR.h"

#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "seq/SeqDialect.h"
#include "token/TokenDialect.h"

#include "mlir/Bytecode/BytecodeWriter.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlow.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "llvm/Support/JSON.h"
#include "llvm/Support/raw_ostream.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace mlir;
using namespace quarn::bench;

namespace {

// Registers one benchmark per workload and phase, runs them, and turns the collected times into
// tables and JSON rows. A Workload starts as three plain settings and generates its IR when one of
// its benchmarks first runs; later benchmarks on it share that module, text and bytecode. The
// reporter files times in seconds under the benchmark name, and the tables rebuild the same name
// with key() to look them up. They also read the operation counts and heap sizes that prepare()
// fills in, so main builds them only after every registered benchmark has delivered a time.
const char *const kPhases[] = {"parse", "verify", "print", "write-bytecode",
                               "read-bytecode"};
const Variant kVariants[] = {Variant::Unmaterialized, Variant::Materialized,
                             Variant::LatencyHeavy};
// The growth columns need both 1000 and 10000 in this list, and reportMaterialize needs them next
// to each other in ascending order.
const unsigned kStageCounts[] = {10, 100, 1000, 10000};

// Loads all registered dialects up front, so that no timed parse has to load one on first use.
std::unique_ptr<MLIRContext> makeContext() {
  DialectRegistry registry;
  registry.insert<quarn::pipeline::PipelineDialect, quarn::seq::SeqDialect,
                  quarn::token::TokenDialect, arith::ArithDialect,
                  cf::ControlFlowDialect, func::FuncDialect, scf::SCFDialect>();
  auto context = std::make_unique<MLIRContext>(registry);
  context->loadAllAvailableDialects();
  return context;
}

// Adds the bytes malloc serves from its arenas to those it maps separately, because large blocks
// are counted only in the second field. The figure covers the whole process, so only a difference
// between two calls says something about one module.
size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

/// One measured IR: its text, parsed module, bytecode and facts.
struct Workload {
  Workload(Variant variant, unsigned stages, bool pipeline)
      : variant(variant), stages(stages), pipeline(pipeline) {}

  // Static, so that the tables and --emit can form a name without having a Workload. A
  // materialized pipeline of 1000 stages is "materialized/1000/pipeline".
  static std::string name(Variant variant, unsigned stages, bool pipeline) {
    return std::string(getVariantName(variant)) + "/" + std::to_string(stages) +
           "/" + (pipeline ? "pipeline" : "baseline");
  }
  std::string name() const { return name(variant, stages, pipeline); }

  Variant variant;
  unsigned stages;
  bool pipeline;
  // Declared before `module` so that it is destroyed after it: the operations refer to types and
  // attributes that the context owns.
  std::unique_ptr<MLIRContext> context;
  std::string text;
  std::string bytecode;
  OwningOpRef<ModuleOp> module;
  // Counts every operation in the parsed module, nested ones and the module itself included. It is
  // the divisor of all times per operation and stays 0 until prepare() has run.
  size_t numOps = 0;
  // Bytes still allocated after the second parse. Types and attributes that the first parse
  // created in the context are not part of it.
  size_t retainedHeap = 0;

  // Reads text and bytecode alike, since the MLIR parser recognises bytecode by its leading bytes.
  // Verification is off so that the parse time does not include the verify phase.
  OwningOpRef<ModuleOp> parse(llvm::StringRef source) {
    ParserConfig config(context.get(), /*verifyAfterParse=*/false);
    return parseSourceString<ModuleOp>(source, config);
  }

  // Fills in everything the phases need. The order matters: the context must exist before the
  // first parse, and the heap is measured before the bytecode is written, so that the bytecode
  // buffer does not count as IR.
  void prepare() {
    Shape shape;
    shape.stages = stages;
    text = pipeline ? generatePipeline(variant, shape)
                    : generateBaseline(variant, shape);
    context = makeContext();
    // Parse once so that types and attributes are uniqued, then measure what
    // a second parse keeps on the heap.
    module = parse(text);
    // parse() skips verification, so this is the check that the generated text is valid before
    // anything is measured. A failure ends the process.
    if (!module || failed(verify(*module))) {
      llvm::errs() << "generated IR does not verify: " << name() << "\n";
      std::exit(1);
    }
    // Frees the first module before the starting level is read; otherwise its memory would be part
    // of `before`.
    module = {};
    size_t before = heapInUse();
    module = parse(text);
    retainedHeap = heapInUse() - before;
    module->walk([&](Operation *) { ++numOps; });
    llvm::raw_string_ostream os(bytecode);
    if (failed(writeBytecodeToFile(*module, os))) {
      llvm::errs() << "cannot write bytecode: " << name() << "\n";
      std::exit(1);
    }
  }

  // The library may call this several times for one benchmark, to find an iteration count and for
  // each repetition. Only the first call on a workload prepares it, and that happens before the
  // loop, where the clock is not yet running.
  void run(benchmark::State &state, llvm::StringRef phase) {
    if (!module)
      prepare();
    // Shared by all iterations, so that printing and bytecode writing can reuse the memory grown
    // by earlier ones.
    std::string buffer;
    for (auto _ : state) {
      if (phase == "parse" || phase == "read-bytecode") {
        OwningOpRef<ModuleOp> parsed =
            parse(phase == "parse" ? llvm::StringRef(text) : bytecode);
        benchmark::DoNotOptimize(parsed.get());
        // Destroying the parsed module is kept out of the parse time.
        state.PauseTiming();
        parsed = {};
        state.ResumeTiming();
      } else if (phase == "materialize") {
        // The pass rewrites its input, so each iteration works on a new clone of the shared
        // module. Cloning and setting up the pass manager are not timed.
        state.PauseTiming();
        OwningOpRef<ModuleOp> copy = module->clone();
        PassManager pm(context.get());
        // Without this the pass manager would verify the IR after the pass, and that time would
        // count as materialization.
        pm.enableVerifier(false);
        pm.addPass(quarn::pipeline::createMaterializeRegistersPass());
        state.ResumeTiming();
        benchmark::DoNotOptimize(succeeded(pm.run(*copy)));
        state.PauseTiming();
        copy = {};
        state.ResumeTiming();
      } else if (phase == "verify") {
        benchmark::DoNotOptimize(succeeded(verify(*module)));
      } else if (phase == "print") {
        buffer.clear();
        llvm::raw_string_ostream os(buffer);
        // Printing normally verifies the operation first to decide whether the custom syntax can
        // be used; assumeVerified() leaves that out of the print time.
        module->print(os, OpPrintingFlags().assumeVerified());
        benchmark::DoNotOptimize(buffer.data());
      } else {
        // Handles "write-bytecode", the one phase name not compared above.
        buffer.clear();
        llvm::raw_string_ostream os(buffer);
        benchmark::DoNotOptimize(succeeded(writeBytecodeToFile(*module, os)));
      }
    }
    state.counters["ops"] = numOps;
  }
};

/// Keeps the real time per iteration of every run, by benchmark name.
class CollectingReporter : public benchmark::ConsoleReporter {
  // Divisor that turns a time in `unit` into seconds: 250 microseconds become 250 / 1e6 = 0.00025.
  // The default case is a time already in seconds.
  static double unitsPerSecond(benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kNanosecond:
      return 1e9;
    case benchmark::kMicrosecond:
      return 1e6;
    case benchmark::kMillisecond:
      return 1e3;
    default:
      return 1;
    }
  }

public:
  void ReportRuns(const std::vector<Run> &runs) override {
    // With repetitions, the median is kept; without, the single run.
    for (const Run &run : runs) {
      // A failed run leaves no entry, so the count in main falls short and no tables are printed.
      if (run.error_occurred)
        continue;
      bool isMedian =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // function_name is the bare registered name, without the suffixes the library adds for
      // repetitions or aggregates, and therefore equals key(). The adjusted real time is per
      // iteration, in the unit of the run.
      if (isMedian || run.run_type == Run::RT_Iteration)
        seconds[run.run_name.function_name] =
            run.GetAdjustedRealTime() / unitsPerSecond(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// Used both to register a benchmark and to look up its time; the two must give the same string or
// the lookup fails.
std::string key(const Workload &workload, llvm::StringRef phase) {
  return workload.name() + "/" + phase.str();
}

/// Prints the comparison table and returns it as JSON.
llvm::json::Array report(const std::vector<std::unique_ptr<Workload>> &all,
                         const CollectingReporter &reporter) {
  std::map<std::string, const Workload *> byName;
  for (const auto &workload : all)
    byName[workload->name()] = workload.get();
  // Expects every combination of variant, stage count and form to be present, as main creates
  // them; at() does not tolerate a missing one.
  auto find = [&](Variant variant, unsigned stages, bool pipeline) {
    return byName.at(Workload::name(variant, stages, pipeline));
  };
  // Nanoseconds per operation, divided by the workload's own operation count: 0.002 s over 100,000
  // operations is 20 ns.
  auto perOp = [&](const Workload *workload, llvm::StringRef phase) {
    return reporter.seconds.at(key(*workload, phase)) * 1e9 / workload->numOps;
  };

  llvm::json::Array rows;
  std::printf("\n%-15s %6s %-15s %12s %12s %8s %8s\n", "variant", "stages",
              "phase", "pipe ns/op", "base ns/op", "ratio", "growth");
  for (Variant variant : kVariants) {
    for (unsigned stages : kStageCounts) {
      const Workload *pipe = find(variant, stages, true);
      const Workload *base = find(variant, stages, false);
      for (const char *phase : kPhases) {
        double pipeTime = reporter.seconds.at(key(*pipe, phase));
        double baseTime = reporter.seconds.at(key(*base, phase));
        // Compares whole times, not times per operation, so a form with more operations shows that
        // cost here: 3 ms against 2 ms gives 1.5.
        double ratio = pipeTime / baseTime;
        // Growth of the time per operation from 1,000 to 10,000 stages,
        // relative to the baseline's growth.
        double growth = 0;
        if (stages == 10000) {
          const Workload *pipeSmall = find(variant, 1000, true);
          const Workload *baseSmall = find(variant, 1000, false);
          // If the pipeline goes from 20 to 30 ns per operation and the baseline from 20 to 24,
          // this is 1.5 / 1.2 = 1.25. A value of 1 means both scale alike.
          growth = (perOp(pipe, phase) / perOp(pipeSmall, phase)) /
                   (perOp(base, phase) / perOp(baseSmall, phase));
        }
        // A growth of 0 stands for "not computed" and prints as an empty column. Otherwise the
        // first five characters are kept, so 1.250000 prints as 1.250.
        std::printf("%-15s %6u %-15s %12.1f %12.1f %8.3f %8s\n",
                    getVariantName(variant), stages, phase, perOp(pipe, phase),
                    perOp(base, phase), ratio,
                    growth ? std::to_string(growth).substr(0, 5).c_str() : "");
        llvm::json::Object row{{"variant", getVariantName(variant)},
                               {"stages", stages},
                               {"phase", phase},
                               {"pipeline_ns_per_op", perOp(pipe, phase)},
                               {"baseline_ns_per_op", perOp(base, phase)},
                               {"pipeline_ops", (int64_t)pipe->numOps},
                               {"baseline_ops", (int64_t)base->numOps},
                               {"ratio", ratio}};
        if (growth)
          row["relative_growth"] = growth;
        rows.push_back(std::move(row));
      }
      // Ratio of total bytes kept, not divided by operation counts.
      double memoryRatio =
          double(pipe->retainedHeap) / double(base->retainedHeap);
      std::printf("%-15s %6u %-15s %12zu %12zu %8.3f\n",
                  getVariantName(variant), stages, "heap bytes",
                  pipe->retainedHeap, base->retainedHeap, memoryRatio);
      rows.push_back(
          llvm::json::Object{{"variant", getVariantName(variant)},
                             {"stages", stages},
                             {"phase", "heap"},
                             {"pipeline_bytes", (int64_t)pipe->retainedHeap},
                             {"baseline_bytes", (int64_t)base->retainedHeap},
                             {"ratio", memoryRatio}});
    }
  }
  return rows;
}

/// Prints the time per operation of register materialization and its growth
/// from 1,000 to 10,000 stages, and appends it to `rows`.
void reportMaterialize(const std::vector<std::unique_ptr<Workload>> &all,
                       const CollectingReporter &reporter,
                       llvm::json::Array &rows) {
  std::printf("\n%-15s %6s %-15s %12s %8s\n", "variant", "stages", "phase",
              "ns/op", "growth");
  // The same two variants for which main registers "materialize"; a materialized pipeline has no
  // such time to look up.
  for (Variant variant : {Variant::Unmaterialized, Variant::LatencyHeavy}) {
    double previous = 0;
    for (unsigned stages : kStageCounts) {
      const Workload *workload = nullptr;
      for (const auto &candidate : all)
        if (candidate->name() == Workload::name(variant, stages, true))
          workload = candidate.get();
      // Divides by the operation count before the pass, since the pass runs on clones and numOps
      // describes the original module.
      double perOp = reporter.seconds.at(key(*workload, "materialize")) * 1e9 /
                     workload->numOps;
      // At 10000 stages `previous` holds the time for 1000, the entry before it. There is no
      // baseline to divide by here, so 40 ns growing to 50 ns reads 1.25.
      double growth = stages == 10000 ? perOp / previous : 0;
      std::printf("%-15s %6u %-15s %12.1f %8s\n", getVariantName(variant),
                  stages, "materialize", perOp,
                  growth ? std::to_string(growth).substr(0, 5).c_str() : "");
      llvm::json::Object row{{"variant", getVariantName(variant)},
                             {"stages", stages},
                             {"phase", "materialize"},
                             {"pipeline_ns_per_op", perOp}};
      if (growth)
        row["growth"] = growth;
      rows.push_back(std::move(row));
      previous = perOp;
    }
  }
}

/// Prints the text of one workload, named variant/stages/form, and returns
/// the exit code.
int emitWorkload(llvm::StringRef name) {
  for (Variant variant : kVariants)
    for (unsigned stages : kStageCounts)
      for (bool pipeline : {true, false})
        if (Workload::name(variant, stages, pipeline) == name) {
          // Sets only the stage count, as prepare() does, so the printed text is the text that
          // gets measured.
          Shape shape;
          shape.stages = stages;
          llvm::outs() << (pipeline ? generatePipeline(variant, shape)
                                    : generateBaseline(variant, shape));
          return 0;
        }
  llvm::errs() << "unknown workload '" << name
               << "'; expected variant/stages/form, e.g. "
                  "materialized/1000/pipeline\n";
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  std::string jsonPath;
  std::vector<char *> args;
  // Starts at 0 to keep the program name in `args`, where the benchmark library expects it. The
  // two options handled here are held back from the library, and --emit returns at once without
  // running a benchmark.
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--json=", 7) == 0)
      jsonPath = argv[i] + 7;
    else if (std::strncmp(argv[i], "--emit=", 7) == 0)
      return emitWorkload(argv[i] + 7);
    else
      args.push_back(argv[i]);
  }
  int numArgs = args.size();
  benchmark::Initialize(&numArgs, args.data());

  // Holds pointers because the registered functions keep the address of their workload: the
  // objects stay in place when the vector grows, and they live until the benchmarks have run.
  std::vector<std::unique_ptr<Workload>> workloads;
  for (Variant variant : kVariants)
    for (unsigned stages : kStageCounts)
      for (bool pipeline : {true, false}) {
        workloads.push_back(
            std::make_unique<Workload>(variant, stages, pipeline));
      }

  for (const auto &workload : workloads)
    for (const char *phase : kPhases) {
      Workload *target = workload.get();
      auto *bench = benchmark::RegisterBenchmark(
          key(*workload, phase).c_str(),
          [target, phase](benchmark::State &state) {
            target->run(state, phase);
          });
      // With three repetitions and only aggregates reported, the reporter receives the median it
      // looks for.
      bench->Unit(benchmark::kMicrosecond)
          ->MinTime(0.1)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true);
    }

  // Register materialization, on the pipelines whose values cross through
  // `pipeline.src`.
  size_t numMaterialize = 0;
  for (const auto &workload : workloads) {
    if (!workload->pipeline || workload->variant == Variant::Materialized)
      continue;
    Workload *target = workload.get();
    benchmark::RegisterBenchmark(key(*workload, "materialize").c_str(),
                                 [target](benchmark::State &state) {
                                   target->run(state, "materialize");
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    ++numMaterialize;
  }

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A full run has 24 workloads times 5 phases plus 8 materializations, 128 names. With fewer, the
  // tables would look up missing times, so the program ends successfully without tables or a JSON
  // file.
  if (reporter.seconds.size() !=
      workloads.size() * std::size(kPhases) + numMaterialize) // a filter
    return 0;

  llvm::json::Array rows = report(workloads, reporter);
  // Appends to the same rows, so it has to run before they are moved into the file.
  reportMaterialize(workloads, reporter, rows);
  if (!jsonPath.empty() &&
      !quarn::bench::writeJSONFile(jsonPath, std::move(rows)))
    return 1;
  return 0;
}
