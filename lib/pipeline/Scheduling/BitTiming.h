//===- BitTiming.h - Paths of the built-in table bit by bit -----*- C++ -*-===//
//
// The arrival of each result bit of an operation of the built-in delay table
// from the arrival of each of its operand bits.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_SCHEDULING_BITTIMING_H
#define QUARN_PIPELINE_SCHEDULING_BITTIMING_H

#include "pipeline/Scheduling.h"

namespace quarn {
namespace pipeline {

/// Returns when each bit of the result of `op`, an `arith` operation on
/// signless integers whose built-in delay is `delay`, arrives when its
/// operands' bits arrive at `operands`; nothing when the operation is
/// followed as a whole (its delay after its latest operand bit).
std::optional<BitArrivals>
getBuiltinBitArrivals(mlir::Operation *op, llvm::ArrayRef<BitArrivals> operands,
                      Picoseconds delay, ConstantFolder &constants);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_SCHEDULING_BITTIMING_H
