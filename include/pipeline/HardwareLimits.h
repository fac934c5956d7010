//===- HardwareLimits.h - Limits of the hardware flow -----------*- C++ -*-===//
//
// The largest latency and the most stages that the hardware flow (scheduler,
// simulator, SystemVerilog export) builds. Both are far above any real
// design and keep every stage index and latency sum well inside 32 bits;
// what lies beyond them would cost memory and time in proportion to the
// number, not to the size of the input, so each tool refuses it up front
// with the same message.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_HARDWARELIMITS_H
#define QUARN_PIPELINE_HARDWARELIMITS_H

#include "mlir/IR/Operation.h"
#include "mlir/Support/LLVM.h"

#include <cstdint>

namespace quarn {
namespace pipeline {

/// The largest latency, in cycles, of a `pipeline.latency` or of an
/// operator library entry.
constexpr uint32_t kMaxLatency = 100000;

/// The most stages of a pipeline, stages appended for latency results that
/// are ready past the last one included.
constexpr uint32_t kMaxStages = 1000000;

/// Emits "<op> needs N stages, more than the limit of kMaxStages" on `op`.
mlir::InFlightDiagnostic emitStageLimitError(mlir::Operation *op,
                                             uint64_t stages);

/// Checks `pipeline` (either kind) against the limits: every
/// `pipeline.latency` in it has a latency of at most kMaxLatency, and a
/// scheduled one has at most kMaxStages stages, counting those that latency
/// results ready past its last stage append. Reports the first excess.
mlir::LogicalResult checkHardwareLimits(mlir::Operation *pipeline);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_HARDWARELIMITS_H
