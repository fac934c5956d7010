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

/// Returns when each bit of the result of `root`, an `addi` or `subi`,
/// arrives when synthesis merges it with the additions, subtractions and
/// multiplications by odd constants among its operands that have no other
/// use (and, through them, theirs) into one multi-operand adder: carry-save
/// levels and one carry network. Nothing when no operand merges.
/// `mayMerge` tells the operations that may merge: in the stage of `root`
/// and timed by the built-in table.
std::optional<BitArrivals>
getAdderTreeArrivals(mlir::Operation *root,
                     llvm::function_ref<BitArrivals(mlir::Value)> arrivalOf,
                     ConstantFolder &constants,
                     llvm::function_ref<bool(mlir::Operation *)> mayMerge);

/// Shifts `bits` left by `amount`, filling with constants.
BitArrivals shiftLeft(llvm::ArrayRef<Picoseconds> bits, unsigned amount);

/// The sum (or carry out, for a comparison) of `a` and `b` (or of `a` and
/// the complement of `b`, whose carry in synthesis folds into bit 0: the
/// same network) through the Kogge-Stone carry network, shifted so that the
/// network with every input bit at 0 takes `delay`; no bit comes before the
/// input bits it depends on.
BitArrivals getCarryArrivals(llvm::ArrayRef<Picoseconds> a,
                             llvm::ArrayRef<Picoseconds> b, bool compare,
                             Picoseconds delay);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_SCHEDULING_BITTIMING_H
