//===- ConstantFoldingTest.cpp - Folding against the extremes, exhaustively
//===//
//
// `foldOperation` on a comparison, minimum or maximum with one constant
// operand, on every constant of the narrow widths, on either side, checked
// against every value of the other operand with MLIR's own folders on both
// constants as the oracle: it must fold exactly where the result is the
// same for every value (a constant) or is always the other operand or
// always the constant, and then to that.
//
//===----------------------------------------------------------------------===//

#include "pipeline/ConstantFolding.h"

#include "mlir/Dialect/Arith/IR/Arith.h"

#include <gtest/gtest.h>

using namespace mlir;
using namespace quarn::pipeline;

namespace {

/// Builds the binary operation `kind` (a predicate of `arith.cmpi`, or -1 to
/// -4 for `minui`, `maxui`, `minsi`, `maxsi`) on `lhs` and `rhs`.
static Operation *build(OpBuilder &builder, int kind, Value lhs, Value rhs) {
  Location loc = builder.getUnknownLoc();
  switch (kind) {
  case -1:
    return arith::MinUIOp::create(builder, loc, lhs, rhs);
  case -2:
    return arith::MaxUIOp::create(builder, loc, lhs, rhs);
  case -3:
    return arith::MinSIOp::create(builder, loc, lhs, rhs);
  case -4:
    return arith::MaxSIOp::create(builder, loc, lhs, rhs);
  default:
    return arith::CmpIOp::create(
        builder, loc, static_cast<arith::CmpIPredicate>(kind), lhs, rhs);
  }
}

/// Folds `op` as its callers do: the operands read again after a fold in
/// place. Returns the folded result, or null.
static OpFoldResult foldAsCallersDo(Operation *op) {
  for (unsigned attempt = 0; attempt < 2; ++attempt) {
    llvm::SmallVector<Attribute> operands;
    for (Value operand : op->getOperands())
      operands.push_back(getConstantInt(operand));
    llvm::SmallVector<OpFoldResult> results;
    if (failed(foldOperation(op, operands, results)))
      return {};
    if (!results.empty())
      return results.front();
  }
  return {};
}

TEST(ConstantFoldingTest, FoldsAgainstExtremesExactlyWhereTheResultIsKnown) {
  MLIRContext context;
  context.loadDialect<arith::ArithDialect>();
  OpBuilder builder(&context);
  Location loc = builder.getUnknownLoc();
  // The operations are built in a block of their own, outside any region.
  Block body;
  unsigned folded = 0;
  for (unsigned width = 1; width <= 3; ++width) {
    auto type = builder.getIntegerType(width);
    Value x = body.addArgument(type, loc);
    for (int kind = -4; kind <= 9; ++kind) {
      for (uint64_t c = 0; c < (1u << width); ++c) {
        for (bool constantIsLhs : {false, true}) {
          builder.setInsertionPointToEnd(&body);
          auto constant = arith::ConstantOp::create(
              builder, loc, builder.getIntegerAttr(type, c));
          Operation *op = constantIsLhs ? build(builder, kind, constant, x)
                                        : build(builder, kind, x, constant);
          // The oracle: what the operation's own folder gives for each x.
          bool alwaysSame = true, alwaysX = true, alwaysC = true;
          std::optional<APInt> first;
          for (uint64_t v = 0; v < (1u << width); ++v) {
            Attribute xAttr = builder.getIntegerAttr(type, v);
            Attribute cAttr = constant.getValue();
            llvm::SmallVector<Attribute, 2> operands = {xAttr, cAttr};
            if (constantIsLhs)
              std::swap(operands[0], operands[1]);
            llvm::SmallVector<OpFoldResult> results;
            ASSERT_TRUE(succeeded(op->fold(operands, results)));
            ASSERT_EQ(results.size(), 1u);
            // A folder may answer with an operand: `x != 0` on i1 is x.
            APInt value(width, dyn_cast<Value>(results.front()) == x ? v : c);
            if (auto attr = dyn_cast<Attribute>(results.front()))
              value = cast<IntegerAttr>(attr).getValue();
            alwaysSame &= !first || *first == value;
            first = first.value_or(value);
            alwaysX &= value == v;
            alwaysC &= value == c;
          }
          SCOPED_TRACE(testing::Message()
                       << "kind " << kind << ", i" << width << ", constant "
                       << c << (constantIsLhs ? " on the left" : ""));
          OpFoldResult fold = foldAsCallersDo(op);
          bool isCmp = isa<arith::CmpIOp>(op);
          if (isCmp ? alwaysSame : alwaysX || alwaysC) {
            EXPECT_TRUE(static_cast<bool>(fold));
            folded += static_cast<bool>(fold);
          }
          if (auto attr = dyn_cast_or_null<Attribute>(fold)) {
            EXPECT_TRUE(alwaysSame);
            EXPECT_EQ(cast<IntegerAttr>(attr).getValue(), *first);
          } else if (auto value = dyn_cast_or_null<Value>(fold)) {
            EXPECT_TRUE(value == x ? alwaysX : alwaysC);
            EXPECT_TRUE(value == x || value == constant.getResult());
          }
          op->erase();
          constant->erase();
        }
      }
    }
  }
  // Per width and side: `<` and `>=` against the least value and `>` and
  // `<=` against the greatest, of either ordering (8 comparisons), and
  // every minimum and maximum against either extreme (8).
  EXPECT_EQ(folded, 3u * 2u * 16u);
}

} // namespace
