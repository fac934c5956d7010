//===- DataflowGenerator.h - Random unscheduled pipelines -------*- C++ -*-===//
//
// Builds `pipeline.unscheduled` pipelines whose bodies are random dataflow
// graphs: the `arith` integer operations that the simulator and the timing
// model support, at mixed widths, with constants, a value from outside the
// pipeline, latency regions and several outputs, listed in the graph region
// in a shuffled order. The same seed always gives the same module.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_FUZZ_DATAFLOWGENERATOR_H
#define QUARN_FUZZ_DATAFLOWGENERATOR_H

#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OwningOpRef.h"

#include <cstdint>

namespace quarn {
namespace pipeline {

/// What `generateDataflow` may build.
struct DataflowOptions {
  /// Bounds of the number of operations drawn (width conversions that
  /// operands need come on top).
  unsigned minOps = 1;
  unsigned maxOps = 16;
  unsigned maxInputs = 4;
  unsigned maxOutputs = 3;
  /// Percent of the operations that get a `pipeline.latency` of their own,
  /// with a latency from 1 to `maxLatency`.
  unsigned latencyPercent = 15;
  unsigned maxLatency = 3;
  /// Whether divisions and remainders (slow at wide widths) may appear.
  bool divisions = true;
  /// Whether the pipeline may have a stall and a reset signal.
  bool control = true;
  /// Operands come from the last `window` values built (0: from all), so
  /// that large graphs keep their values short-lived.
  unsigned window = 0;
  /// Percent of the operations that bound their result to fewer bits than
  /// its type has (a mask, a shift or a remainder by a constant, an
  /// extension of a narrower value), so that values with known-zero or
  /// sign-repeated high bits flow on. At 0 the generator draws as it did
  /// before this option, value for value.
  unsigned boundedPercent = 0;
};

/// Returns a module with one `func.func @dataflow` holding one generated
/// `pipeline.unscheduled` fed by the function's arguments. Loads the
/// dialects the module uses into `context`.
mlir::OwningOpRef<mlir::ModuleOp>
generateDataflow(mlir::MLIRContext &context, uint64_t seed,
                 const DataflowOptions &options = {});

} // namespace pipeline
} // namespace quarn

#endif // QUARN_FUZZ_DATAFLOWGENERATOR_H
