//===- DefineArithResults.cpp - Explicit results of the edge cases --------===//
//
// Rewrites the `arith` operations of pipeline bodies whose result LLVM or
// SystemVerilog leave undefined for some operands into operations that every
// target defines the same way on every operand:
//
//   - a division or remainder by zero gives 0;
//   - the signed minimum divided by -1 gives the minimum, its remainder 0;
//   - a shift by at least the width gives 0, an arithmetic right shift the
//     sign in every bit;
//   - overflow and `exact` flags, which make a result poison, are dropped
//     (the results wrap, as they always do in hardware).
//
// A divisor becomes one that is never zero (and, for signed divisions, never
// -1 while the dividend is the minimum); a shift amount one below the width;
// a select on the original operands then chooses the defined result where it
// differs. Operations whose divisor or shift amount is a constant get no
// guard: a safe constant needs none, and an unsafe one gives the result
// outright.
//
//===----------------------------------------------------------------------===//

#include "pipeline/ConstantFolding.h"
#include "pipeline/HardwareWidth.h"
#include "pipeline/Passes.h"
#include "pipeline/Rewrites.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/PatternMatch.h"
#include "llvm/ADT/TypeSwitch.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_DEFINEARITHRESULTSPASS
#include "pipeline/Passes.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;
using llvm::APInt;

namespace {
/// Builds the guards of one operation, before it, at its location.
struct Guard {
  Guard(RewriterBase &rewriter, Operation *op, unsigned width)
      : rewriter(rewriter), loc(op->getLoc()), type(op->getResult(0).getType()),
        width(width) {
    rewriter.setInsertionPoint(op);
  }

  Value constant(const APInt &value) {
    return arith::ConstantOp::create(rewriter, loc, type,
                                     rewriter.getIntegerAttr(type, value));
  }
  Value constant(uint64_t value) { return constant(APInt(width, value)); }
  Value equals(Value value, Value other) {
    return arith::CmpIOp::create(rewriter, loc, arith::CmpIPredicate::eq, value,
                                 other);
  }
  Value select(Value condition, Value whenTrue, Value whenFalse) {
    return arith::SelectOp::create(rewriter, loc, condition, whenTrue,
                                   whenFalse);
  }

  RewriterBase &rewriter;
  Location loc;
  Type type;
  unsigned width;
};
} // namespace

static std::optional<APInt> getConstant(Value value) {
  if (IntegerAttr constant = getConstantInt(value))
    return constant.getValue();
  return std::nullopt;
}

//===----------------------------------------------------------------------===//
// Operands already safe
//===----------------------------------------------------------------------===//
//
// The guards this rewrite builds are recognized, so that running it again
// changes nothing; so is what folding leaves of them.

/// True for `cmpi eq, value, constant` (or `uge` for `predicate`).
static bool isComparison(Value condition, Value value, const APInt &constant,
                         arith::CmpIPredicate predicate) {
  auto cmp = condition.getDefiningOp<arith::CmpIOp>();
  std::optional<APInt> rhs = cmp ? getConstant(cmp.getRhs()) : std::nullopt;
  return rhs && cmp.getPredicate() == predicate && cmp.getLhs() == value &&
         *rhs == constant;
}

static bool isEquality(Value condition, Value value, const APInt &constant) {
  return isComparison(condition, value, constant, arith::CmpIPredicate::eq);
}

/// True when `divisor` cannot be 0: a nonzero constant, `maxui(b, c)` with
/// such a constant, or `select(b == 0, c, b)`.
static bool isNonzero(Value divisor) {
  if (std::optional<APInt> constant = getConstant(divisor))
    return !constant->isZero();
  if (auto max = divisor.getDefiningOp<arith::MaxUIOp>())
    return isNonzero(max.getLhs()) || isNonzero(max.getRhs());
  auto select = divisor.getDefiningOp<arith::SelectOp>();
  if (!select || !isNonzero(select.getTrueValue()))
    return false;
  Value other = select.getFalseValue();
  return isNonzero(other) ||
         isEquality(select.getCondition(), other,
                    APInt::getZero(getHardwareWidth(other.getType())));
}

/// True when `divisor` is neither 0 nor, with the signed minimum as
/// `dividend`, -1: a nonzero divisor of a dividend known not to be the
/// minimum, or `select(b == 0 | (dividend == MIN & b == -1), 1, b)`.
static bool isSafeSignedDivisor(Value divisor, Value dividend, unsigned width) {
  std::optional<APInt> constant = getConstant(divisor);
  std::optional<APInt> numerator = getConstant(dividend);
  if (constant && !constant->isAllOnes())
    return !constant->isZero();
  if (numerator && !numerator->isMinSignedValue())
    return isNonzero(divisor);
  auto select = divisor.getDefiningOp<arith::SelectOp>();
  std::optional<APInt> safe =
      select ? getConstant(select.getTrueValue()) : std::nullopt;
  if (!safe || safe->isZero() || safe->isAllOnes())
    return false;
  Value other = select.getFalseValue();
  auto unsafe = select.getCondition().getDefiningOp<arith::OrIOp>();
  auto overflows =
      unsafe ? unsafe.getRhs().getDefiningOp<arith::AndIOp>() : nullptr;
  return overflows && isEquality(unsafe.getLhs(), other, APInt(width, 0)) &&
         isEquality(overflows.getLhs(), dividend,
                    APInt::getSignedMinValue(width)) &&
         isEquality(overflows.getRhs(), other, APInt::getAllOnes(width));
}

/// True when `amount` is below `width`: such a constant, `minui` with one,
/// or `select(b >= width, c, b)` with one.
static bool isBelowWidth(Value amount, unsigned width) {
  if (std::optional<APInt> constant = getConstant(amount))
    return constant->ult(width);
  if (auto min = amount.getDefiningOp<arith::MinUIOp>())
    return isBelowWidth(min.getLhs(), width) ||
           isBelowWidth(min.getRhs(), width);
  auto select = amount.getDefiningOp<arith::SelectOp>();
  if (!select || !isBelowWidth(select.getTrueValue(), width))
    return false;
  Value other = select.getFalseValue();
  return isBelowWidth(other, width) ||
         isComparison(select.getCondition(), other,
                      APInt(getHardwareWidth(other.getType()), width),
                      arith::CmpIPredicate::uge);
}

//===----------------------------------------------------------------------===//
// Guards
//===----------------------------------------------------------------------===//

/// Gives `op` the `operands`; where a condition is given, its result is then
/// read through `select(condition, whenTrue, result)`.
static void rebuild(Guard &guard, Operation *op, ValueRange operands,
                    Value condition = {}, Value whenTrue = {}) {
  RewriterBase &rewriter = guard.rewriter;
  rewriter.modifyOpInPlace(op, [&] { op->setOperands(operands); });
  if (!condition)
    return;
  rewriter.setInsertionPointAfter(op);
  Value result = op->getResult(0);
  auto select =
      arith::SelectOp::create(rewriter, guard.loc, condition, whenTrue, result);
  rewriter.replaceAllUsesExcept(result, select, select);
}

/// Unsigned division and remainder: by zero, 0.
static void defineUnsignedDivision(Guard &guard, Operation *op) {
  Value lhs = op->getOperand(0), rhs = op->getOperand(1);
  if (isNonzero(rhs))
    return;
  if (getConstant(rhs))
    return guard.rewriter.replaceOp(op, guard.constant(0));
  // A zero divisor becomes 1: the remainder by 1 is already 0.
  Value nonzero =
      arith::MaxUIOp::create(guard.rewriter, guard.loc, rhs, guard.constant(1));
  if (isa<arith::RemUIOp>(op))
    return rebuild(guard, op, {lhs, nonzero});
  Value isZero = guard.equals(rhs, guard.constant(0));
  rebuild(guard, op, {lhs, nonzero}, isZero, guard.constant(0));
}

/// Signed division and remainder: by zero, 0; the minimum by -1, the
/// minimum (remainder 0).
static void defineSignedDivision(Guard &guard, Operation *op) {
  RewriterBase &rewriter = guard.rewriter;
  Value lhs = op->getOperand(0), rhs = op->getOperand(1);
  bool isRemainder = isa<arith::RemSIOp>(op);
  // On one bit, -1 is the only divisor besides 0, and the minimum: a
  // quotient is the dividend where the divisor is -1 (-0 is 0, the minimum
  // wraps to itself), so `lhs & rhs`; a remainder is 0.
  if (guard.width == 1) {
    if (isRemainder)
      rewriter.replaceOp(op, guard.constant(0));
    else
      rewriter.replaceOpWithNewOp<arith::AndIOp>(op, lhs, rhs);
    return;
  }
  if (isSafeSignedDivisor(rhs, lhs, guard.width))
    return;
  if (std::optional<APInt> divisor = getConstant(rhs)) {
    if (divisor->isZero() || (isRemainder && divisor->isAllOnes()))
      rewriter.replaceOp(op, guard.constant(0));
    // Every rounding of x / -1 is -x, which wraps for the minimum.
    else if (divisor->isAllOnes())
      rewriter.replaceOpWithNewOp<arith::SubIOp>(op, guard.constant(0), lhs);
    return;
  }
  // A zero divisor, and -1 when the dividend is the minimum, become 1: the
  // quotient by 1 is the dividend, which is the minimum's defined quotient,
  // and the remainder by 1 is 0.
  Value isZero = guard.equals(rhs, guard.constant(0));
  Value isMin =
      guard.equals(lhs, guard.constant(APInt::getSignedMinValue(guard.width)));
  Value isMinusOne =
      guard.equals(rhs, guard.constant(APInt::getAllOnes(guard.width)));
  Value overflows =
      arith::AndIOp::create(rewriter, guard.loc, isMin, isMinusOne);
  Value unsafe = arith::OrIOp::create(rewriter, guard.loc, isZero, overflows);
  Value safe = guard.select(unsafe, guard.constant(1), rhs);
  if (isRemainder)
    return rebuild(guard, op, {lhs, safe});
  rebuild(guard, op, {lhs, safe}, isZero, guard.constant(0));
}

/// Shifts: by at least the width, 0, or the sign for `shrsi`.
static void defineShift(Guard &guard, Operation *op) {
  RewriterBase &rewriter = guard.rewriter;
  Value lhs = op->getOperand(0), rhs = op->getOperand(1);
  bool isArithmetic = isa<arith::ShRSIOp>(op);
  if (isBelowWidth(rhs, guard.width))
    return;
  if (getConstant(rhs)) {
    if (isArithmetic)
      rebuild(guard, op, {lhs, guard.constant(guard.width - 1)});
    else
      rewriter.replaceOp(op, guard.constant(0));
    return;
  }
  // The sign fills every bit from an amount of width - 1 on.
  if (isArithmetic) {
    Value amount = arith::MinUIOp::create(rewriter, guard.loc, rhs,
                                          guard.constant(guard.width - 1));
    return rebuild(guard, op, {lhs, amount});
  }
  // The width is representable: it is less than 2^width.
  Value tooFar =
      arith::CmpIOp::create(rewriter, guard.loc, arith::CmpIPredicate::uge, rhs,
                            guard.constant(guard.width));
  Value zero = guard.constant(0);
  rebuild(guard, op, {lhs, guard.select(tooFar, zero, rhs)}, tooFar, zero);
}

/// Drops the flags that make a result poison where it wraps or is inexact.
static void dropPoisonFlags(RewriterBase &rewriter, Operation *op) {
  if (auto flagged = dyn_cast<arith::ArithIntegerOverflowFlagsInterface>(op);
      flagged && (flagged.hasNoSignedWrap() || flagged.hasNoUnsignedWrap()))
    rewriter.modifyOpInPlace(op, [&] {
      op->setAttr(flagged.getIntegerOverflowAttrName(),
                  arith::IntegerOverflowFlagsAttr::get(
                      op->getContext(), arith::IntegerOverflowFlags::none));
    });
  if (op->hasAttr("isExact"))
    rewriter.modifyOpInPlace(op, [&] { op->removeAttr("isExact"); });
}

bool quarn::pipeline::defineArithResult(RewriterBase &rewriter, Operation *op) {
  if (!isa<arith::ArithDialect>(op->getDialect()))
    return false;
  dropPoisonFlags(rewriter, op);
  if (op->getNumResults() != 1 || op->getNumOperands() != 2)
    return false;
  unsigned width = getHardwareWidth(op->getResult(0).getType());
  if (!width || op->getOperand(0).getType() != op->getResult(0).getType())
    return false;
  Guard guard(rewriter, op, width);
  return llvm::TypeSwitch<Operation *, bool>(op)
      .Case<arith::DivUIOp, arith::CeilDivUIOp, arith::RemUIOp>(
          [&](Operation *) {
            defineUnsignedDivision(guard, op);
            return true;
          })
      .Case<arith::DivSIOp, arith::CeilDivSIOp, arith::FloorDivSIOp,
            arith::RemSIOp>([&](Operation *) {
        defineSignedDivision(guard, op);
        return true;
      })
      .Case<arith::ShLIOp, arith::ShRUIOp, arith::ShRSIOp>([&](Operation *) {
        defineShift(guard, op);
        return true;
      })
      .Default([](Operation *) { return false; });
}

static bool isPipeline(Operation *op) {
  return isa<ScheduledPipelineOp, UnscheduledPipelineOp>(op);
}

void quarn::pipeline::defineArithResults(RewriterBase &rewriter,
                                         Operation *root) {
  // Collected first: the rewrite inserts operations next to the ones seen.
  llvm::SmallVector<Operation *> ops;
  auto collect = [&](Operation *body) {
    body->walk([&](Operation *op) {
      if (isa_and_nonnull<arith::ArithDialect>(op->getDialect()))
        ops.push_back(op);
    });
  };
  // Each pipeline body is walked once, whole, from its outermost pipeline;
  // what lies outside every pipeline is only passed through.
  if (isPipeline(root) || root->getParentOfType<ScheduledPipelineOp>() ||
      root->getParentOfType<UnscheduledPipelineOp>()) {
    collect(root);
  } else {
    root->walk<WalkOrder::PreOrder>([&](Operation *op) {
      if (!isPipeline(op))
        return WalkResult::advance();
      collect(op);
      return WalkResult::skip();
    });
  }
  for (Operation *op : ops)
    defineArithResult(rewriter, op);
}

namespace {
struct DefineArithResults
    : public quarn::pipeline::impl::DefineArithResultsPassBase<
          DefineArithResults> {
  void runOnOperation() override {
    IRRewriter rewriter(&getContext());
    defineArithResults(rewriter, getOperation());
  }
};
} // namespace
