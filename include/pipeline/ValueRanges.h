//===- ValueRanges.h - The values a pipeline's integers can hold -*- C++
//-*-===//
//
// Which values each integer of a pipeline can hold, and so how many bits a
// register needs for it: the ranges that `InferIntRangeInterface` gives the
// supported `arith` operations (`pipeline/ArithOperations.def`), followed
// through the pipeline's structure. The scheduler's register cost and
// register materialization both count bits this way, so that the schedule
// optimises the registers that materialization builds.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_VALUERANGES_H
#define QUARN_PIPELINE_VALUERANGES_H

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/Operation.h"
#include "mlir/Interfaces/InferIntRangeInterface.h"
#include "llvm/ADT/DenseMap.h"

#include <functional>

namespace quarn {
namespace pipeline {

/// How a register holds a value: in its low `width` bits, from which zero
/// extension (sign extension with `isSigned`) restores the value. A width
/// below the value's hardware width (`getHardwareWidth`) narrows it.
struct RegisterWidth {
  unsigned width = 0;
  bool isSigned = false;
};

/// Returns how a register holds a value of `type` that lies in `range`: in
/// the fewest bits (at least one) from which zero or sign extension restores
/// every value of the range, by zero extension where both need as many; in
/// all `getHardwareWidth(type)` bits, unsigned, where no fewer bits do or
/// where `type` is no signless integer (`index` is never narrowed).
RegisterWidth getRegisterWidth(const mlir::ConstantIntRanges &range,
                               mlir::Type type);

/// Says whether zero extension (sign extension with `isSigned`) of the low
/// `width` bits of `value` gives `value` back.
using RestoredCheck =
    llvm::function_ref<bool(mlir::Value value, unsigned width, bool isSigned)>;

/// The operands (x, y) of the subtraction `x - y` that `select` takes where
/// its condition equals `holds`, when the condition, a `cmpi` on x and y,
/// says x >= y (unsigned) there: the conditional subtraction of a restoring
/// division or square root, which cannot wrap where it is taken. Values are
/// matched as they are in the same cycle: through `pipeline.src`, the
/// stages' passthroughs and registers (clock-gated ones excepted), and a
/// narrowed register (an extension of a truncation) whose value
/// `isRestored` says fits its bits; so the pattern is found the same before
/// and after scheduling and register materialization.
std::optional<std::pair<mlir::Value, mlir::Value>>
getGuardedDifference(mlir::arith::SelectOp select, bool holds,
                     const RestoredCheck &isRestored);

/// The ranges of the integer values of one pipeline (scheduled or not),
/// computed on demand and kept. A value can hold:
///
/// - any value, when it is an input of the pipeline, the result of any
///   operation but the supported `arith` ones (a `pipeline.latency`, say),
///   or defined outside the pipeline (which makes it an input), constants
///   excepted;
/// - what its operand can hold, for a `pipeline.src` and for a register or
///   passthrough argument of a stage; a clock-gated register holds 0 as
///   well until it first loads;
/// - what `InferIntRangeInterface` infers from the operands' ranges for a
///   supported `arith` operation; any value where the operation is one
///   whose inferred range assumes away a result that the pipeline defines
///   (overflow flags, a divisor that may be 0). A `select`
///   between `x - y`, taken only where a `cmpi` on x and y says x >= y
///   (unsigned), and another value takes the difference to lie in
///   [0, max(x) - min(y)]: the conditional subtraction of a restoring
///   division or square root does not wrap.
///
/// The ranges hold in every cycle: registers start at 0 and load only their
/// operands' values. Dependence cycles, which only a graph region can have,
/// are cut by taking any value where the walk meets a value it is computing.
class ValueRanges {
public:
  /// `isOpaque`, when given, names operations whose results are taken to
  /// hold any value (the scheduler's operations with a latency, which
  /// become latency results).
  explicit ValueRanges(mlir::Operation *pipeline,
                       std::function<bool(mlir::Operation *)> isOpaque = {});

  /// Returns the range of `value`: bounds of width 0 unless it is a signless
  /// integer or an `index`.
  mlir::ConstantIntRanges getRange(mlir::Value value);

  /// Returns how a register holds `value`.
  RegisterWidth getRegisterWidth(mlir::Value value);

private:
  /// Returns true when `value` is defined in the pipeline's body.
  bool isInside(mlir::Value value) const;
  /// Appends the values that the range of `value` is computed from.
  void getInputs(mlir::Value value, llvm::SmallVectorImpl<mlir::Value> &inputs);
  /// Computes and keeps the range of `value` (and of the other results of
  /// its operation) from the kept ranges of its inputs; an input without one
  /// counts as any value.
  void compute(mlir::Value value);
  mlir::ConstantIntRanges lookupOrMax(mlir::Value value) const;
  /// Returns the range of the operand of `select` taken where its condition
  /// equals `holds`, when that is a difference that cannot wrap there.
  std::optional<mlir::ConstantIntRanges>
  getConditionalDifference(mlir::arith::SelectOp select, bool holds) const;
  /// Returns true when the inferred results of `op` hold every result that
  /// the pipeline defines for operands in `operands`.
  bool canInfer(mlir::Operation *op,
                llvm::ArrayRef<mlir::ConstantIntRanges> operands) const;

  mlir::Operation *pipeline;
  std::function<bool(mlir::Operation *)> isOpaque;
  llvm::DenseMap<mlir::Value, mlir::ConstantIntRanges> ranges;
};

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_VALUERANGES_H
