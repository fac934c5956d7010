//===- SyntheticWorkload.h - Parsed synthetic pipelines to measure -*- C++
//-*-===//
//
// What the benchmarks of the engines share: a synthetic pipeline parsed in a
// context of its own and prepared as the engines prepare it, and the stage
// counts they are measured at.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_BENCH_SYNTHETICWORKLOAD_H
#define QUARN_BENCH_SYNTHETICWORKLOAD_H

#include "SyntheticIR.h"

#include "pipeline/Passes.h"
#include "pipeline/PipelineDialect.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Parser/Parser.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace quarn {
namespace bench {

/// A synthetic pipeline parsed in a context of its own.
struct ParsedPipeline {
  std::unique_ptr<mlir::MLIRContext> context;
  mlir::OwningOpRef<mlir::ModuleOp> module;
};

/// Parses the synthetic pipeline of `variant` with `stages` stages and, with
/// `prepare`, runs `pipeline-prepare` on it, outside any measurement; aborts
/// where either fails.
inline ParsedPipeline parsePipeline(Variant variant, unsigned stages,
                                    bool prepare = true) {
  ParsedPipeline parsed;
  parsed.context = std::make_unique<mlir::MLIRContext>();
  parsed.context
      ->loadDialect<pipeline::PipelineDialect, seq::SeqDialect,
                    mlir::arith::ArithDialect, mlir::func::FuncDialect>();
  Shape shape;
  shape.stages = stages;
  parsed.module = mlir::parseSourceString<mlir::ModuleOp>(
      generatePipeline(variant, shape), parsed.context.get());
  if (!parsed.module)
    llvm::report_fatal_error("the synthetic pipeline does not parse");
  if (prepare && failed(pipeline::runPreparePipeline(*parsed.module)))
    llvm::report_fatal_error("preparation failed");
  return parsed;
}

/// Registers `run` as the benchmark `name`, at 10, 1,000 and 10,000 stages
/// (`state.range(0)`), timed in `unit`.
inline void registerPerStageCount(const std::string &name,
                                  std::function<void(benchmark::State &)> run,
                                  benchmark::TimeUnit unit) {
  benchmark::RegisterBenchmark(name.c_str(), std::move(run))
      ->Arg(10)
      ->Arg(1000)
      ->Arg(10000)
      ->Unit(unit);
}

} // namespace bench
} // namespace quarn

#endif // QUARN_BENCH_SYNTHETICWORKLOAD_H
