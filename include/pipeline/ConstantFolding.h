//===- ConstantFolding.h - Folding operations on constants ------*- C++ -*-===//
//
// How the pipeline flow folds an operation: the scheduler, deciding which
// operations compute constants, the rewrite that folds constant logic away
// before export, the simulator and the SystemVerilog emitter, which inline
// constants, all read constants and fold operations through these
// functions, so that what one of them takes for a constant every other
// does.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_CONSTANTFOLDING_H
#define QUARN_PIPELINE_CONSTANTFOLDING_H

#include "mlir/IR/Builders.h"
#include "mlir/IR/Operation.h"

namespace quarn {
namespace pipeline {

/// Returns the constant that `value` holds as the result of a constant-like
/// operation, or null.
mlir::Attribute getConstantAttr(mlir::Value value);

/// Returns the integer constant that `value` holds as the result of a
/// constant-like operation, or null.
mlir::IntegerAttr getConstantInt(mlir::Value value);

/// Folds `op` given `operands`, the constants that its operands hold (null
/// where an operand is not constant): with the operation's own folder and,
/// where that folds nothing, a comparison whose one constant operand is the
/// least or greatest value of its ordering, which the folder leaves alone
/// (`x < 0` unsigned is false, `x <= 127` signed on i8 is true).
/// Succeeds with one result per result of `op`, or with none when the
/// folder changed `op` in place (moved a constant operand to the right),
/// after which its operands are to be read again; fails when nothing
/// folds. A folder may change `op` in place even when every operand is
/// constant (`trunci (extsi x)` takes `x` as its operand): an analysis that
/// must leave the IR alone calls `evaluateOperation` instead.
mlir::LogicalResult
foldOperation(mlir::Operation *op, llvm::ArrayRef<mlir::Attribute> operands,
              llvm::SmallVectorImpl<mlir::OpFoldResult> &results);

/// Folds a copy of `op` as `foldOperation` folds `op`, leaving `op` and the
/// IR around it as they are. Succeeds with one result per result of `op`,
/// each a constant or a value defined outside the copy; fails otherwise,
/// including when the folder could only change the copy in place.
mlir::LogicalResult
evaluateOperation(mlir::Operation *op, llvm::ArrayRef<mlir::Attribute> operands,
                  llvm::SmallVectorImpl<mlir::OpFoldResult> &results);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_CONSTANTFOLDING_H
