//===- StageBuilderTest.cpp - Building pipeline.stage terminators ---------===//
//
// The two StageOp builders, through their create functions: operand layout,
// segment sizes, per-register clock-gate counts and the optional name arrays,
// and the clock-gate lookup that reads that layout back.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/Verifier.h"
#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

namespace {

/// A function whose arguments provide the values the stages are built from:
/// three data values of types i32, i8 and i16, a clock and four i1 values.
class StageBuilderTest : public ::testing::Test {
protected:
  // The dialects are loaded first, since MLIR aborts when an op of a dialect not loaded in the
  // context is created. The function's type then fixes the argument order that the assignments at
  // the end read back by index.
  StageBuilderTest() : builder(&context) {
    context.loadDialect<PipelineDialect, func::FuncDialect>();
    module = ModuleOp::create(loc);
    builder.setInsertionPointToEnd(module->getBody());
    Type i1 = builder.getI1Type();
    auto type = builder.getFunctionType(
        {builder.getI32Type(), builder.getI8Type(), builder.getI16Type(),
         seq::ClockType::get(&context), i1, i1, i1, i1},
        {});
    func = func::FuncOp::create(builder, loc, "f", type);
    Block *entry = func.addEntryBlock();
    builder.setInsertionPointToEnd(entry);
    // The return is created first and the builder then set in front of it, so that a pipeline
    // created later lands before the terminator of the function's block.
    builder.setInsertionPoint(func::ReturnOp::create(builder, loc));
    auto args = entry->getArguments();
    x = args[0];
    y = args[1];
    z = args[2];
    clock = args[3];
    go = args[4];
    g1 = args[5];
    g2 = args[6];
    g3 = args[7];
  }

  /// Creates a scheduled pipeline without data, with one stage appended as
  /// `target`, and leaves the builder at the end of its entry stage.
  ScheduledPipelineOp createPipeline() {
    // No result types, no inputs and empty name arrays: the clock and `go` are the sole operands.
    auto pipeline = ScheduledPipelineOp::create(
        builder, loc, TypeRange(), ValueRange(), builder.getStrArrayAttr({}),
        builder.getStrArrayAttr({}), clock, go);
    // Nothing refers to the new stage yet. It joins the chain once a test creates a StageOp that
    // names `target`.
    target = pipeline.addStage();
    builder.setInsertionPointToEnd(&pipeline.getBody().front());
    return pipeline;
  }

  // Reads the per-register counts into plain integers. An entry that is not a signless i64
  // attribute fails the test and is stored as -1, which equals no real count, so the later entries
  // keep their positions.
  static std::vector<int64_t> getCounts(StageOp stage) {
    std::vector<int64_t> counts;
    for (Attribute count : stage.getClockGatesPerRegister()) {
      auto integer = dyn_cast<IntegerAttr>(count);
      EXPECT_TRUE(integer && integer.getType().isSignlessInteger(64));
      counts.push_back(integer ? integer.getInt() : -1);
    }
    return counts;
  }

  // The sizes stand in operand order: registers, passthroughs, clock gates.
  static std::vector<int32_t> getSegmentSizes(StageOp stage) {
    auto sizes = stage.getProperties().operandSegmentSizes;
    return {sizes.begin(), sizes.end()};
  }

  static std::vector<Value> toVector(ValueRange values) {
    return {values.begin(), values.end()};
  }

  // The context is declared first because `builder`, `loc` and `module` refer to it. Members are
  // destroyed in reverse order, so the module goes before the context that holds its types and
  // attributes.
  MLIRContext context;
  OpBuilder builder;
  Location loc = UnknownLoc::get(&context);
  OwningOpRef<ModuleOp> module;
  func::FuncOp func;
  Value x, y, z, clock, go, g1, g2, g3;
  // Null until createPipeline has run, so each test calls that before it creates a stage.
  Block *target = nullptr;
};

TEST_F(StageBuilderTest, UngatedBuilderLaysOutRegistersThenPassthroughs) {
  createPipeline();
  struct Case {
    // The first case passes x and y in both groups, so the operands must be x, y, z, x, y, with no
    // merging of repeated values. The others cover no operands at all and an empty register group
    // in front of a passthrough.
    std::vector<Value> registers, passthroughs;
  } cases[] = {{{x, y, z}, {x, y}}, {{}, {}}, {{}, {z}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.registers.size() << " registers, "
                 << c.passthroughs.size() << " passthroughs");
    StageOp stage =
        StageOp::create(builder, loc, target, c.registers, c.passthroughs);
    size_t numRegisters = c.registers.size();
    std::vector<Value> operands = c.registers;
    operands.insert(operands.end(), c.passthroughs.begin(),
                    c.passthroughs.end());
    EXPECT_EQ(stage.getTargetStage(), target);
    EXPECT_EQ(toVector(stage->getOperands()), operands);
    EXPECT_EQ(toVector(stage.getRegisters()), c.registers);
    EXPECT_EQ(toVector(stage.getPassthroughs()), c.passthroughs);
    // For the first case this expects 3, 2, 0: the clock-gate segment is present but empty.
    EXPECT_EQ(
        getSegmentSizes(stage),
        (std::vector<int32_t>{static_cast<int32_t>(numRegisters),
                              static_cast<int32_t>(c.passthroughs.size()), 0}));
    // Every register has a count even without gates: three registers give 0, 0, 0, and no
    // registers give an empty array.
    EXPECT_EQ(getCounts(stage), std::vector<int64_t>(numRegisters, 0));
    EXPECT_FALSE(stage.getRegisterNames().has_value());
    EXPECT_FALSE(stage.getPassthroughNames().has_value());
    for (unsigned reg = 0; reg < numRegisters; ++reg)
      EXPECT_TRUE(stage.getClockGatesForReg(reg).empty()) << reg;
    // A stage is a block terminator, so each one is removed before the next case appends its own
    // to the same entry stage.
    stage->erase();
  }
}

TEST_F(StageBuilderTest, GatedBuilderConcatenatesClockGatesInRegisterOrder) {
  createPipeline();
  ArrayAttr registerNames = builder.getStrArrayAttr({"a", "", "c"});
  ArrayAttr passthroughNames = builder.getStrArrayAttr({"p"});
  // The empty list in the middle matters for the lookup: the gates of register 2 start at offset 2
  // + 0 = 2 of the flattened list g1, g2, g3, which is the sum of the counts before it.
  llvm::SmallVector<Value, 6> gates[] = {{g1, g2}, {}, {g3}};
  StageOp stage = StageOp::create(builder, loc, target, {x, y, z}, {x}, gates,
                                  registerNames, passthroughNames);

  EXPECT_EQ(toVector(stage->getOperands()),
            (std::vector<Value>{x, y, z, x, g1, g2, g3}));
  EXPECT_EQ(toVector(stage.getClockGates()), (std::vector<Value>{g1, g2, g3}));
  EXPECT_EQ(getSegmentSizes(stage), (std::vector<int32_t>{3, 1, 3}));
  EXPECT_EQ(getCounts(stage), (std::vector<int64_t>{2, 0, 1}));
  EXPECT_EQ(toVector(stage.getClockGatesForReg(0)),
            (std::vector<Value>{g1, g2}));
  EXPECT_TRUE(stage.getClockGatesForReg(1).empty());
  EXPECT_EQ(toVector(stage.getClockGatesForReg(2)), (std::vector<Value>{g3}));
  // The given arrays are stored as they are.
  EXPECT_EQ(stage.getRegisterNames(), registerNames);
  EXPECT_EQ(stage.getPassthroughNames(), passthroughNames);
}

TEST_F(StageBuilderTest, GatedBuilderWithoutListsOrNamesMatchesUngated) {
  createPipeline();
  StageOp ungated = StageOp::create(builder, loc, target, {x, y}, {z});
  // The last argument holds no gate lists at all, although there are two registers. The result
  // must still carry one zero count per register, as the ungated builder gives.
  StageOp gated = StageOp::create(builder, loc, target, {x, y}, {z}, {});
  EXPECT_EQ(toVector(gated->getOperands()), toVector(ungated->getOperands()));
  EXPECT_EQ(getSegmentSizes(gated), getSegmentSizes(ungated));
  EXPECT_EQ(gated.getClockGatesPerRegister(),
            ungated.getClockGatesPerRegister());
  EXPECT_FALSE(gated.getRegisterNames().has_value());
  EXPECT_FALSE(gated.getPassthroughNames().has_value());

  // Empty lists, one per register, give the same counts.
  llvm::SmallVector<Value, 6> noGates[2];
  StageOp emptyLists =
      StageOp::create(builder, loc, target, {x, y}, {z}, noGates);
  EXPECT_EQ(getCounts(emptyLists), (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(getSegmentSizes(emptyLists), (std::vector<int32_t>{2, 1, 0}));
}

TEST_F(StageBuilderTest, ImplicitLocCreateInsertsAtTheInsertionPoint) {
  createPipeline();
  // A location unlike the fixture's unknown one, so the check below shows that the stages take
  // theirs from the implicit builder.
  Location here = NameLoc::get(builder.getStringAttr("here"));
  ImplicitLocOpBuilder implicit(here, builder);
  Block *block = builder.getInsertionBlock();

  StageOp ungated = StageOp::create(implicit, target, {x}, {y});
  llvm::SmallVector<Value, 6> gates[] = {{g1}};
  StageOp gated = StageOp::create(implicit, target, {x}, {y}, gates,
                                  builder.getStrArrayAttr({"r"}));
  for (StageOp stage : {ungated, gated}) {
    EXPECT_EQ(stage->getBlock(), block);
    EXPECT_EQ(stage->getLoc(), here);
    EXPECT_EQ(stage.getTargetStage(), target);
  }
  // The second stage follows the first directly, so creating an op keeps the insertion point
  // behind it.
  EXPECT_EQ(gated->getPrevNode(), ungated.getOperation());
  EXPECT_EQ(getCounts(gated), (std::vector<int64_t>{1}));
  EXPECT_EQ(gated.getRegisterNames(), builder.getStrArrayAttr({"r"}));
  EXPECT_FALSE(gated.getPassthroughNames().has_value());
}

TEST_F(StageBuilderTest, GatedStageInAPipelineVerifies) {
  ScheduledPipelineOp pipeline = createPipeline();
  // The pipeline has no inputs, so the first argument of its entry block is the stage enable.
  // Register 0 is thus gated by a value from outside the pipeline and by one defined inside it.
  Value enable = pipeline.getBody().front().getArgument(0);
  llvm::SmallVector<Value, 6> gates[] = {{g1, enable}, {}};
  StageOp::create(builder, loc, target, {x, z}, {y}, gates,
                  builder.getStrArrayAttr({"r", ""}));
  // Each argument goes in front of the last one, the enable that addStage created. The target's
  // types become i32, i16, i8, i1: registers first, then passthroughs, then the enable.
  for (Type type : {x.getType(), z.getType(), y.getType()})
    target->insertArgument(target->getNumArguments() - 1, type, loc);
  // The target still lacks a terminator, which verification requires. The return has no operands,
  // as the pipeline has no data results.
  builder.setInsertionPointToEnd(target);
  ReturnOp::create(builder, loc);
  EXPECT_TRUE(succeeded(verify(*module)));
}

} // namespace
