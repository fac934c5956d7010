//===- ValueNamesTest.cpp - Value-name hooks on malformed pipelines -------===//
//
// The pipelines' OpAsmOpInterface hooks are called directly on IR that the
// verifier would reject. Whatever shape the IR has, every name must go to an
// argument or result that exists, and no value may be named twice.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/ControlFlow/IR/ControlFlowOps.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "llvm/ADT/DenseSet.h"
#include "gtest/gtest.h"

#include <functional>
#include <tuple>

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

namespace {

/// A block argument's name: block position in the body, argument number and
/// the name given to it.
using ArgName = std::tuple<unsigned, unsigned, std::string>;

class ValueNamesTest : public ::testing::Test {
protected:
  ValueNamesTest() : builder(&context) {
    context.loadDialect<PipelineDialect, func::FuncDialect,
                        cf::ControlFlowDialect>();
    module = ModuleOp::create(loc);
    builder.setInsertionPointToEnd(module->getBody());
    Type i1 = builder.getI1Type();
    auto type =
        builder.getFunctionType({builder.getI32Type(), builder.getI8Type(),
                                 seq::ClockType::get(&context), i1},
                                {});
    auto func = func::FuncOp::create(builder, loc, "f", type);
    entry = func.addEntryBlock();
    x = entry->getArgument(0);
    y = entry->getArgument(1);
    clock = entry->getArgument(2);
    go = entry->getArgument(3);
  }

  /// Creates a scheduled pipeline with the given inputs and names and no data
  /// outputs, adds `numStages` stages after the entry stage, and returns the
  /// body's blocks in region order.
  llvm::SmallVector<Block *> createPipeline(ValueRange inputs,
                                            ArrayRef<Attribute> inputNames,
                                            unsigned numStages) {
    builder.setInsertionPointToEnd(entry);
    pipeline = ScheduledPipelineOp::create(
        builder, loc, TypeRange(), inputs, builder.getArrayAttr(inputNames),
        builder.getStrArrayAttr({}), clock, go);
    for (unsigned i = 0; i < numStages; ++i)
      pipeline.addStage();
    llvm::SmallVector<Block *> blocks;
    for (Block &block : pipeline.getBody())
      blocks.push_back(&block);
    return blocks;
  }

  /// Gives `block` arguments of `types` in front of its stage enable.
  void addValueArguments(Block *block, TypeRange types) {
    for (Type type : types)
      block->insertArgument(block->getNumArguments() - 1, type, loc);
  }

  /// Ends `from` with a stage terminator to `to` passing `registers` and
  /// `passthroughs`, with the given name arrays (null for none).
  StageOp linkStages(Block *from, Block *to, ValueRange registers,
                     ValueRange passthroughs, ArrayAttr registerNames = {},
                     ArrayAttr passthroughNames = {}) {
    OpBuilder::InsertionGuard guard(builder);
    builder.setInsertionPointToEnd(from);
    return StageOp::create(builder, loc, to, registers, passthroughs, {},
                           registerNames, passthroughNames);
  }

  /// Calls the block-argument hook and returns the names it gave. Fails the
  /// test when it names a value that is no argument of a body block, or an
  /// argument twice.
  std::vector<ArgName> getBlockArgumentNames(Operation *op) {
    Region &body = op->getRegion(0);
    std::vector<ArgName> names;
    llvm::DenseSet<Value> named;
    auto record = [&](Value value, StringRef name) {
      EXPECT_TRUE(named.insert(value).second) << "named twice: " << name.str();
      auto arg = dyn_cast<BlockArgument>(value);
      ASSERT_TRUE(arg) << "not a block argument: " << name.str();
      std::optional<unsigned> position;
      for (auto [index, block] : llvm::enumerate(body))
        if (&block == arg.getOwner())
          position = index;
      ASSERT_TRUE(position) << "not an argument of the body: " << name.str();
      ASSERT_LT(arg.getArgNumber(), arg.getOwner()->getNumArguments());
      ASSERT_EQ(arg.getOwner()->getArgument(arg.getArgNumber()), arg);
      names.emplace_back(*position, arg.getArgNumber(), name.str());
    };
    cast<OpAsmOpInterface>(op).getAsmBlockArgumentNames(body, record);
    llvm::sort(names);
    return names;
  }

  /// Calls the result hook and returns (result number, name) pairs. Fails the
  /// test when it names a value that is no result of `op`, or one twice.
  std::vector<std::pair<unsigned, std::string>> getResultNames(Operation *op) {
    std::vector<std::pair<unsigned, std::string>> names;
    llvm::DenseSet<Value> named;
    auto record = [&](Value value, StringRef name) {
      EXPECT_TRUE(named.insert(value).second) << "named twice: " << name.str();
      auto result = dyn_cast<OpResult>(value);
      ASSERT_TRUE(result && result.getOwner() == op)
          << "not a result of the pipeline: " << name.str();
      names.emplace_back(result.getResultNumber(), name.str());
    };
    cast<OpAsmOpInterface>(op).getAsmResultNames(record);
    llvm::sort(names);
    return names;
  }

  Attribute str(StringRef text) { return builder.getStringAttr(text); }
  ArrayAttr strs(ArrayRef<StringRef> texts) {
    return builder.getStrArrayAttr(texts);
  }

  MLIRContext context;
  OpBuilder builder;
  Location loc = UnknownLoc::get(&context);
  OwningOpRef<ModuleOp> module;
  Block *entry = nullptr;
  Value x, y, clock, go;
  ScheduledPipelineOp pipeline;
};

TEST_F(ValueNamesTest, BlockArgumentsOfMalformedStages) {
  struct Case {
    const char *description;
    std::function<void()> build;
    std::vector<ArgName> expected;
  };
  Type i32 = builder.getI32Type(), i8 = builder.getI8Type();
  Case cases[] = {
      {"blocks without arguments",
       [&] {
         auto blocks = createPipeline({x}, {str("a")}, 1);
         blocks[0]->eraseArguments(0, 2);
         blocks[1]->eraseArgument(0);
         linkStages(blocks[0], blocks[1], {}, {});
       },
       {}},
      {"entry block with fewer arguments than inputs",
       [&] {
         auto blocks = createPipeline({x, y}, {str("a"), str("b")}, 0);
         blocks[0]->eraseArgument(0);
       },
       {{0, 0, "a"}, {0, 1, "s0_enable"}}},
      {"entry block with only its enable",
       [&] {
         auto blocks = createPipeline({x, y}, {str("a"), str("b")}, 0);
         blocks[0]->eraseArguments(0, 2);
       },
       {{0, 0, "s0_enable"}}},
      {"inputNames shorter than the inputs, with a non-string entry",
       [&] {
         createPipeline({x, y, x}, {str("a"), builder.getI64IntegerAttr(1)}, 0);
       },
       {{0, 0, "a"}, {0, 3, "s0_enable"}}},
      {"stage with two predecessors, and one without any",
       [&] {
         auto blocks = createPipeline({}, {}, 3);
         addValueArguments(blocks[1], {i32});
         linkStages(blocks[0], blocks[2], {}, {});
         linkStages(blocks[2], blocks[1], {x}, {});
         linkStages(blocks[3], blocks[1], {x}, {});
       },
       {{0, 0, "s0_enable"},
        {1, 1, "s1_enable"},
        {2, 0, "s2_enable"},
        {3, 0, "s3_enable"}}},
      {"predecessor ending in another operation",
       [&] {
         auto blocks = createPipeline({}, {}, 1);
         addValueArguments(blocks[1], {i32});
         builder.setInsertionPointToEnd(blocks[0]);
         cf::BranchOp::create(builder, loc, blocks[1],
                              ValueRange{x, blocks[0]->getArgument(0)});
       },
       {{0, 0, "s0_enable"}, {1, 1, "s1_enable"}}},
      {"name arrays shorter than the groups, with a non-string entry",
       [&] {
         auto blocks = createPipeline({}, {}, 1);
         addValueArguments(blocks[1], {i32, i8, i32, i8});
         linkStages(blocks[0], blocks[1], {x, y}, {x, y}, strs({"r"}),
                    builder.getArrayAttr({builder.getI64IntegerAttr(1)}));
       },
       {{0, 0, "s0_enable"},
        {1, 0, "r"},
        {1, 1, "s1_reg1"},
        {1, 2, "s1_pass0"},
        {1, 3, "s1_pass1"},
        {1, 4, "s1_enable"}}},
      {"more registers than target arguments",
       [&] {
         auto blocks = createPipeline({}, {}, 1);
         addValueArguments(blocks[1], {i32});
         linkStages(blocks[0], blocks[1], {x, y, x}, {y},
                    strs({"r0", "r1", "r2"}), strs({"p"}));
       },
       {{0, 0, "s0_enable"}, {1, 0, "r0"}, {1, 1, "s1_enable"}}},
      {"more passthroughs than target arguments",
       [&] {
         auto blocks = createPipeline({}, {}, 1);
         addValueArguments(blocks[1], {i32, i8});
         linkStages(blocks[0], blocks[1], {x}, {y, x, y});
       },
       {{0, 0, "s0_enable"},
        {1, 0, "s1_reg0"},
        {1, 1, "s1_pass0"},
        {1, 2, "s1_enable"}}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.description);
    c.build();
    EXPECT_EQ(getBlockArgumentNames(pipeline), c.expected);
    pipeline->erase();
  }
}

TEST_F(ValueNamesTest, ResultNamesStayWithinOutputsAndNames) {
  Type i32 = builder.getI32Type();
  struct Case {
    const char *description;
    unsigned numOutputs;
    ArrayAttr outputNames;
    std::vector<std::pair<unsigned, std::string>> expected;
  } cases[] = {
      {"one name per output",
       2,
       strs({"a", "b"}),
       {{0, "a"}, {1, "b"}, {2, "done"}}},
      {"fewer names than outputs", 3, strs({"a"}), {{0, "a"}, {3, "done"}}},
      {"more names than outputs",
       1,
       strs({"a", "b", "c"}),
       {{0, "a"}, {1, "done"}}},
      {"a non-string entry ends the names",
       2,
       builder.getArrayAttr({builder.getI64IntegerAttr(1), str("b")}),
       {{2, "done"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    llvm::SmallVector<Type> outputs(c.numOutputs, i32);
    builder.setInsertionPointToEnd(entry);
    auto op = UnscheduledPipelineOp::create(builder, loc, outputs, ValueRange(),
                                            strs({}), c.outputNames, clock, go);
    EXPECT_EQ(getResultNames(op), c.expected);
    op->erase();
  }
}

TEST_F(ValueNamesTest, PipelineWithoutResultsNamesNothing) {
  // Only generic creation can leave out the done result.
  OperationState state(loc, UnscheduledPipelineOp::getOperationName());
  state.addOperands({clock, go});
  state.addRegion()->emplaceBlock();
  builder.setInsertionPointToEnd(entry);
  Operation *op = builder.create(state);
  EXPECT_TRUE(getResultNames(op).empty());
  EXPECT_TRUE(getBlockArgumentNames(op).empty());
  op->erase();
}

} // namespace
