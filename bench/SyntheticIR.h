//===- SyntheticIR.h - Generated pipelines and their baselines --*- C++ -*-===//
//
// Writes the text of synthetic scheduled pipelines of N stages and of the same
// shape in MLIR's own operations (a function whose blocks are chained by
// `cf.br`), for measuring the dialect against core MLIR.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_BENCH_SYNTHETICIR_H
#define QUARN_BENCH_SYNTHETICIR_H

#include <string>

namespace quarn {
namespace bench {

/// How values cross stages in a generated pipeline.
enum class Variant {
  /// Through `pipeline.src` in the using stage.
  Unmaterialized,
  /// Through block arguments made by `pipeline.stage` registers/passthroughs.
  Materialized,
  /// Unmaterialized, with one `pipeline.latency` per stage whose result is
  /// used a few stages later.
  LatencyHeavy,
};

/// The shape of one stage.
struct Shape {
  unsigned stages = 10;
  /// Arithmetic operations per stage.
  unsigned ops = 8;
  /// Registers and passthroughs handed to the next stage.
  unsigned registers = 4;
  unsigned passthroughs = 2;
  /// Latency of the latency operations, and how many stages after their
  /// stage the result is used.
  unsigned latency = 2;
  unsigned useDistance = 3;
};

const char *getVariantName(Variant variant);

/// Returns a module holding one `pipeline.scheduled` of the given shape.
std::string generatePipeline(Variant variant, const Shape &shape);

/// Returns a module of `numFunctions` functions `@bench0`, `@bench1`, ...,
/// each holding one `pipeline.scheduled` of the given shape.
std::string generatePipelineModule(Variant variant, const Shape &shape,
                                   unsigned numFunctions);

/// Returns a module holding one `func.func` of the same shape: one block per
/// stage, each receiving registers + passthroughs as block arguments through
/// `cf.br`, with the same arithmetic (plus, for the latency-heavy variant,
/// the latency work in an `scf.execute_region` and its result used directly
/// `useDistance` blocks later).
std::string generateBaseline(Variant variant, const Shape &shape);

} // namespace bench
} // namespace quarn

#endif // QUARN_BENCH_SYNTHETICIR_H
