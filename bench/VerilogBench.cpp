//===- VerilogBench.cpp - Speed of the SystemVerilog export ---------------===//
//
// The cost of exporting the synthetic pipelines of the IR benchmark (8
// additions per stage, 4 registers, 2 passthroughs; the latency variant
// materialized first) as SystemVerilog, beside the cost of printing the same
// IR as text, at 10, 1,000 and 10,000 stages.
//
// `pipeline-verilog-bench --write-ir=DIR` instead writes the 10- and
// 1,000-stage pipelines to DIR/synthetic-<stages>.mlir, for
// bench/verilator-cycles.sh, which compares pipeline-sim's cycles per second
// with those of Verilator's compiled model of the exported module.
//
//===----------------------------------------------------------------------===//

#include "SyntheticIR.h"

#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/Target/ExportVerilog.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Parser/Parser.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

using namespace mlir;
using namespace quarn::bench;

namespace {

struct Workload {
  std::unique_ptr<MLIRContext> context;
  OwningOpRef<ModuleOp> module;
};

Workload load(Variant variant, unsigned stages) {
  Workload workload;
  workload.context = std::make_unique<MLIRContext>();
  workload.context
      ->loadDialect<quarn::pipeline::PipelineDialect, quarn::seq::SeqDialect,
                    arith::ArithDialect, func::FuncDialect>();
  Shape shape;
  shape.stages = stages;
  workload.module = parseSourceString<ModuleOp>(
      generatePipeline(variant, shape), workload.context.get());
  if (!workload.module)
    llvm::report_fatal_error("the synthetic pipeline does not parse");
  // Prepared once, outside the measurement, so that both measurements see
  // the same IR (the export's own preparation then changes nothing).
  if (failed(quarn::pipeline::runPreparePipeline(*workload.module)))
    llvm::report_fatal_error("preparation failed");
  return workload;
}

void exportVerilog(benchmark::State &state, Variant variant) {
  Workload workload = load(variant, state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    llvm::raw_string_ostream os(text);
    if (failed(quarn::pipeline::exportVerilog(*workload.module, os)))
      llvm::report_fatal_error("export failed");
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void printText(benchmark::State &state, Variant variant) {
  Workload workload = load(variant, state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    llvm::raw_string_ostream os(text);
    workload.module->print(os);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void registerAll() {
  for (Variant variant : {Variant::Materialized, Variant::LatencyHeavy}) {
    std::string name = getVariantName(variant);
    benchmark::RegisterBenchmark(
        ("export-verilog/" + name).c_str(),
        [variant](benchmark::State &state) { exportVerilog(state, variant); })
        ->Arg(10)
        ->Arg(1000)
        ->Arg(10000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        ("print-text/" + name).c_str(),
        [variant](benchmark::State &state) { printText(state, variant); })
        ->Arg(10)
        ->Arg(1000)
        ->Arg(10000)
        ->Unit(benchmark::kMicrosecond);
  }
}

int writeIR(llvm::StringRef directory) {
  for (unsigned stages : {10u, 1000u}) {
    Shape shape;
    shape.stages = stages;
    std::string path =
        (directory + "/synthetic-" + llvm::Twine(stages) + ".mlir").str();
    std::error_code error;
    llvm::raw_fd_ostream os(path, error);
    if (error) {
      llvm::errs() << path << ": " << error.message() << "\n";
      return 1;
    }
    os << generatePipeline(Variant::Materialized, shape);
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (llvm::StringRef(argv[i]).starts_with("--write-ir="))
      return writeIR(
          llvm::StringRef(argv[i]).drop_front(strlen("--write-ir=")));
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
