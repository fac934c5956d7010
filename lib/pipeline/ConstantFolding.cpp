//===- ConstantFolding.cpp - Folding operations on constants --------------===//
//
// Constants are read and operations folded with MLIR's own matchers and the
// operations' own folders. Beyond them, a comparison folds against the
// extremes of its ordering: `x < least` never holds and `x <= greatest`
// always. (Minimums and maximums fold against the extremes by their own
// folders, once a constant operand is on the right.) And a select between
// equal constants folds, which its folder leaves alone when they are
// distinct operations.
//
//===----------------------------------------------------------------------===//

#include "pipeline/ConstantFolding.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/Matchers.h"

using namespace mlir;
using namespace quarn::pipeline;

Attribute quarn::pipeline::getConstantAttr(Value value) {
  // Constant-like operations take no operands: that test is cheaper than
  // looking for the trait, and most values read are not constants.
  Operation *op = value.getDefiningOp();
  if (!op || op->getNumOperands() != 0)
    return {};
  Attribute attr;
  if (matchPattern(value, m_Constant(&attr)))
    return attr;
  return {};
}

IntegerAttr quarn::pipeline::getConstantInt(Value value) {
  return dyn_cast_or_null<IntegerAttr>(getConstantAttr(value));
}

static bool isSignedPredicate(arith::CmpIPredicate predicate) {
  using arith::CmpIPredicate;
  return predicate == CmpIPredicate::slt || predicate == CmpIPredicate::sle ||
         predicate == CmpIPredicate::sgt || predicate == CmpIPredicate::sge;
}

/// Folds a comparison, `op`, whose one operand is constant where it holds
/// alike for every value of the other operand: an ordering is monotone in
/// each operand, so it does when it holds alike for the least and the
/// greatest value.
static OpFoldResult foldAgainstExtreme(Operation *op,
                                       llvm::ArrayRef<Attribute> operands) {
  auto cmp = dyn_cast<arith::CmpIOp>(op);
  if (!cmp)
    return {};
  auto lhsConstant = dyn_cast_or_null<IntegerAttr>(operands[0]);
  auto rhsConstant = dyn_cast_or_null<IntegerAttr>(operands[1]);
  arith::CmpIPredicate predicate = cmp.getPredicate();
  if (!lhsConstant == !rhsConstant || predicate == arith::CmpIPredicate::eq ||
      predicate == arith::CmpIPredicate::ne)
    return {};
  APInt constant = (lhsConstant ? lhsConstant : rhsConstant).getValue();
  auto holds = [&](const APInt &x) {
    return lhsConstant ? arith::applyCmpPredicate(predicate, constant, x)
                       : arith::applyCmpPredicate(predicate, x, constant);
  };
  unsigned width = constant.getBitWidth();
  bool isSigned = isSignedPredicate(predicate);
  bool result = holds(isSigned ? APInt::getSignedMinValue(width)
                               : APInt::getMinValue(width));
  if (result != holds(isSigned ? APInt::getSignedMaxValue(width)
                               : APInt::getMaxValue(width)))
    return {};
  Builder builder(op->getContext());
  return builder.getIntegerAttr(builder.getI1Type(), result);
}

/// Folds a select between two equal constants (`c ? 0 : 0`, which defining
/// the results of an operation whose result folded can leave).
static OpFoldResult
foldSelectOfEqualValues(Operation *op, llvm::ArrayRef<Attribute> operands) {
  if (!isa<arith::SelectOp>(op) || !operands[1] || operands[1] != operands[2])
    return {};
  return operands[1];
}

LogicalResult
quarn::pipeline::foldOperation(Operation *op,
                               llvm::ArrayRef<Attribute> operands,
                               llvm::SmallVectorImpl<OpFoldResult> &results) {
  if (succeeded(op->fold(operands, results)))
    return success();
  for (auto fold : {foldAgainstExtreme, foldSelectOfEqualValues})
    if (OpFoldResult folded = fold(op, operands)) {
      results.push_back(folded);
      return success();
    }
  return failure();
}

LogicalResult quarn::pipeline::evaluateOperation(
    Operation *op, llvm::ArrayRef<Attribute> operands,
    llvm::SmallVectorImpl<OpFoldResult> &results) {
  Operation *copy = op->clone();
  bool folded = succeeded(foldOperation(copy, operands, results)) &&
                results.size() == op->getNumResults() &&
                llvm::none_of(results, [&](OpFoldResult result) {
                  auto value = llvm::dyn_cast<Value>(result);
                  return value && value.getDefiningOp() == copy;
                });
  copy->erase();
  if (folded)
    return success();
  results.clear();
  return failure();
}
