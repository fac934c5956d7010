//===- DefineArithResultsTest.cpp - Guarded arith against MLIR's folders --===//
//
// The rewrite that makes the edge cases of divisions and shifts defined,
// checked exhaustively on narrow widths against an independent oracle:
// MLIR's arith folders, which fold exactly what LLVM defines and refuse a
// division by zero, a signed overflow or a shift past the width. Every
// division and shift of the guarded IR on constant operands must have
// operands LLVM defines it on, even where a select does not use its result,
// and the guarded result must fold to what the simulator's evaluators give
// the original operation.
//
//===----------------------------------------------------------------------===//

#include "../lib/pipeline/Simulation/ArithSemantics.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/Rewrites.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Matchers.h"
#include "mlir/Parser/Parser.h"

#include <gtest/gtest.h>

using namespace mlir;
using namespace quarn::pipeline;

namespace {

static std::string print(Operation &op) {
  std::string text;
  llvm::raw_string_ostream os(text);
  op.print(os);
  return text;
}

/// Folds every operation of `block` in order with MLIR's folders, without
/// erasing any, and returns the constant each result folds to. A division
/// or shift whose operands are known must have operands that LLVM defines
/// it on (this is checked for those that a select leaves unused, too) and
/// must fold; the folder of `arith.ceildivsi` gives up where its own
/// negation of an operand would overflow (an operand of the signed
/// minimum), so that quotient, defined all the same on the operands checked
/// here, comes from LLVM's APInt.
static llvm::DenseMap<Value, APInt> foldInOrder(Block &block) {
  llvm::DenseMap<Value, APInt> known;
  for (Operation &op : block) {
    llvm::SmallVector<Attribute> operands;
    llvm::SmallVector<APInt> values;
    for (Value operand : op.getOperands()) {
      auto it = known.find(operand);
      if (it == known.end())
        break;
      values.push_back(it->second);
      operands.push_back(IntegerAttr::get(operand.getType(), it->second));
    }
    if (op.getNumResults() != 1 || values.size() != op.getNumOperands())
      continue;
    bool isDivision =
        isa<arith::DivUIOp, arith::CeilDivUIOp, arith::RemUIOp, arith::DivSIOp,
            arith::CeilDivSIOp, arith::FloorDivSIOp, arith::RemSIOp>(op);
    bool isSigned = isa<arith::DivSIOp, arith::CeilDivSIOp, arith::FloorDivSIOp,
                        arith::RemSIOp>(op);
    bool isShift = isa<arith::ShLIOp, arith::ShRUIOp, arith::ShRSIOp>(op);
    if (isDivision) {
      EXPECT_FALSE(values[1].isZero()) << "division by zero: " << print(op);
      EXPECT_FALSE(isSigned && values[0].isMinSignedValue() &&
                   values[1].isAllOnes())
          << "signed overflow: " << print(op);
    }
    if (isShift) {
      EXPECT_TRUE(values[1].ult(values[1].getBitWidth()))
          << "shift past the width: " << print(op);
    }
    llvm::SmallVector<OpFoldResult> results;
    std::optional<APInt> value;
    if (succeeded(op.fold(operands, results)) && results.size() == 1) {
      if (auto folded = dyn_cast<Value>(results.front())) {
        if (auto it = known.find(folded); it != known.end())
          value = it->second;
      } else if (auto attr =
                     dyn_cast<IntegerAttr>(cast<Attribute>(results.front()))) {
        value = attr.getValue();
      }
    }
    if (!value && isa<arith::CeilDivSIOp>(op))
      value = llvm::APIntOps::RoundingSDiv(values[0], values[1],
                                           APInt::Rounding::UP);
    if (!value) {
      EXPECT_FALSE(isDivision || isShift) << "does not fold: " << print(op);
      continue;
    }
    known[op.getResult(0)] = *value;
  }
  return known;
}

class DefineArithResultsTest : public ::testing::Test {
protected:
  DefineArithResultsTest() {
    context.loadDialect<PipelineDialect, quarn::seq::SeqDialect,
                        arith::ArithDialect, func::FuncDialect>();
  }

  /// Parses one unscheduled pipeline that applies `op` to every pair of
  /// `width`-bit constants, returning the results in order (a-major).
  OwningOpRef<ModuleOp> parseAllPairs(llvm::StringRef op, unsigned width) {
    std::string type = "i" + std::to_string(width);
    unsigned count = 1u << width;
    std::string body, names, operands, types;
    for (unsigned a = 0; a < count; ++a)
      for (unsigned b = 0; b < count; ++b) {
        std::string pair = std::to_string(a) + "_" + std::to_string(b);
        body += "    %a" + pair + " = arith.constant " + std::to_string(a) +
                " : " + type + "\n    %b" + pair + " = arith.constant " +
                std::to_string(b) + " : " + type + "\n    %r" + pair + " = " +
                op.str() + " %a" + pair + ", %b" + pair + " : " + type + "\n";
        std::string separator = names.empty() ? "" : ", ";
        names += separator + "r" + pair + " : " + type;
        operands += separator + "%r" + pair;
        types += separator + type;
      }
    std::string text =
        "func.func @f(%clk: !seq.clock, %go: i1) {\n"
        "  %o:" +
        std::to_string(count * count) +
        ", %d = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> (" +
        names + ") {\n" + body + "    pipeline.return " + operands + " : " +
        types + "\n  }\n  return\n}\n";
    return parseSourceString<ModuleOp>(text, &context);
  }

  MLIRContext context;
};

TEST_F(DefineArithResultsTest, GuardedOperationsFoldToTheDefinedResults) {
  const llvm::StringLiteral kOperations[] = {
      "arith.divui",      "arith.divsi", "arith.ceildivui", "arith.ceildivsi",
      "arith.floordivsi", "arith.remui", "arith.remsi",     "arith.shli",
      "arith.shrui",      "arith.shrsi"};
  for (llvm::StringRef operation : kOperations)
    for (unsigned width : {1u, 2u, 3u, 4u}) {
      std::string name = operation.str();
      OwningOpRef<ModuleOp> module = parseAllPairs(name, width);
      ASSERT_TRUE(module) << name << " i" << width;
      // What the simulator's evaluators give the original operations.
      llvm::SmallVector<llvm::APInt> expected;
      module->walk([&](Operation *op) {
        if (op->getName().getStringRef() != name)
          return;
        APInt a, b;
        ASSERT_TRUE(matchPattern(op->getOperand(0), m_ConstantInt(&a)));
        ASSERT_TRUE(matchPattern(op->getOperand(1), m_ConstantInt(&b)));
        expected.push_back(
            sim::evaluateAPInt(*sim::getOpcode(op), width, 0, a, b, APInt()));
      });

      IRRewriter rewriter(&context);
      module->walk([&](UnscheduledPipelineOp pipeline) {
        llvm::SmallVector<Operation *> ops;
        pipeline.getBody().walk([&](Operation *op) {
          if (op->getName().getStringRef() == name)
            ops.push_back(op);
        });
        for (Operation *op : ops) {
          // The constants reach the operation through a pair of casts that
          // the rewrite does not look through: it builds the guards of
          // operands that are not constant, which the folders then check.
          rewriter.setInsertionPoint(op);
          for (OpOperand &operand : op->getOpOperands()) {
            Value index = arith::IndexCastUIOp::create(
                rewriter, op->getLoc(), rewriter.getIndexType(), operand.get());
            operand.set(arith::IndexCastUIOp::create(
                rewriter, op->getLoc(), operand.get().getType(), index));
          }
          defineArithResult(rewriter, op);
        }
      });
      ReturnOp returnOp;
      module->walk([&](ReturnOp op) { returnOp = op; });
      ASSERT_TRUE(returnOp);
      ASSERT_EQ(returnOp.getNumOperands(), expected.size());
      llvm::DenseMap<Value, APInt> known = foldInOrder(*returnOp->getBlock());
      for (auto [i, value] : llvm::enumerate(returnOp.getOperands())) {
        unsigned a = i >> width, b = i & ((1u << width) - 1);
        auto it = known.find(value);
        ASSERT_TRUE(it != known.end())
            << name << " i" << width << " a=" << a << " b=" << b
            << ": the guarded operation does not fold";
        EXPECT_EQ(it->second, expected[i])
            << name << " i" << width << " a=" << a << " b=" << b;
      }
    }
}

TEST_F(DefineArithResultsTest, PoisonFlagsAreDropped) {
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(R"mlir(
func.func @f(%x: i8, %y: i8, %clk: !seq.clock, %go: i1) {
  %o:4, %d = pipeline.unscheduled(%a = %x : i8, %b = %y : i8) clock(%clk)
      go(%go) entryEn(%e) -> (s : i8, t : i4, q : i8, r : i8) {
    %s = arith.addi %a, %b overflow<nsw, nuw> : i8
    %t = arith.trunci %s overflow<nuw> : i8 to i4
    %q = arith.divui %a, %b exact : i8
    %c = arith.constant 2 : i8
    %r = arith.shrsi %a, %c exact : i8
    pipeline.return %s, %t, %q, %r : i8, i4, i8, i8
  }
  return
}
)mlir",
                                                             &context);
  ASSERT_TRUE(module);
  IRRewriter rewriter(&context);
  defineArithResults(rewriter, module->getOperation());
  std::string printed;
  llvm::raw_string_ostream os(printed);
  module->print(os);
  EXPECT_EQ(printed.find("overflow"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("exact"), std::string::npos) << printed;
}

} // namespace
