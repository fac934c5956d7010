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
/// folds. With every operand constant, `op` is never changed.
mlir::LogicalResult
foldOperation(mlir::Operation *op, llvm::ArrayRef<mlir::Attribute> operands,
              llvm::SmallVectorImpl<mlir::OpFoldResult> &results);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_CONSTANTFOLDING_H
