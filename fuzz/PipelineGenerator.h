//===- PipelineGenerator.h - Random pipelines from bytes --------*- C++ -*-===//
//
// Builds pipelines through the dialect's C++ builders, steered by a string of
// bytes: each decision (how many stages, which value a register takes, which
// name a value gets, ...) consumes the next byte. Exhausted bytes read as
// zero, so every byte string, including the empty one, gives a module, and
// the same bytes always give the same module.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_FUZZ_PIPELINEGENERATOR_H
#define QUARN_FUZZ_PIPELINEGENERATOR_H

#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OwningOpRef.h"
#include "llvm/ADT/ArrayRef.h"

#include <cstdint>
#include <vector>

namespace quarn {
namespace pipeline {

/// What `generatePipelines` may build.
struct GeneratorOptions {
  /// Build only scheduled pipelines that verify and are not register
  /// materialized: every stage but the entry has only its enable argument,
  /// values of earlier stages arrive through `pipeline.src`, and latency
  /// results are read only once they are available. When unset, the
  /// generator also builds unscheduled and materialized pipelines and, for
  /// about half of the pipelines, breaks one rule of the verifiers on
  /// purpose.
  bool onlyVerifiableUnmaterialized = false;
  /// How many pipelines (functions) to build; 0 lets the bytes choose a
  /// number from 1 to `maxPipelines`.
  unsigned numPipelines = 0;
  /// Build only scheduled pipelines that verify and that hardware can
  /// execute: every supported `arith` operation (constant, add/sub/mul,
  /// signed and unsigned division, rounding up or down, and remainder,
  /// and/or/xor, shifts, `cmpi` with every predicate, select, ext/trunc,
  /// casts through `index`, min/max) at widths from 1 to 130 bits, often
  /// with an extreme constant (0, 1, all ones, the signed minimum or
  /// maximum) on either side, with stall signals and exempt stages, resets
  /// and latency regions
  /// whose results are ready within the pipeline. About half of the
  /// pipelines are register materialized, with clock-gated registers and
  /// passthroughs; the others carry values through `pipeline.src`. Takes
  /// precedence over `onlyVerifiableUnmaterialized`.
  bool hardwareOps = false;
  /// Hardware mode: divisors are often values of one to three bits,
  /// zero-extended, so that wide values are divided by small ones.
  bool smallDivisors = false;
  /// Upper bounds of the generated shapes.
  unsigned maxPipelines = 3;
  unsigned maxStages = 6;
  unsigned maxOpsPerStage = 6;
  unsigned maxInputs = 4;
  unsigned maxOutputs = 3;
  unsigned maxLatency = 4;
  /// Give every value a signless integer or index type, which the simulator
  /// evaluates, instead of sometimes `f32`. The bytes steer the same
  /// decisions either way.
  bool onlyIntegerTypes = false;
};

/// Returns a module of `func.func`s, each holding one generated pipeline fed
/// by the function's arguments. Loads the dialects the module uses into
/// `context`. In hardware mode, `drawnOps` (if given) receives the
/// operations drawn for their own sake, constants aside; the others carry
/// values to where they are used (extensions, truncations, the operations
/// that combine values into an output).
mlir::OwningOpRef<mlir::ModuleOp>
generatePipelines(mlir::MLIRContext &context, llvm::ArrayRef<uint8_t> bytes,
                  const GeneratorOptions &options = {},
                  std::vector<mlir::Operation *> *drawnOps = nullptr);

/// Returns `count` pseudo-random bytes from `seed` (std::mt19937): the
/// generator input of tests that sweep over seeds.
std::vector<uint8_t> getRandomBytes(unsigned seed, size_t count);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_FUZZ_PIPELINEGENERATOR_H
