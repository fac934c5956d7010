//===- PipelineBuilderTest.cpp - Building pipeline operations -------------===//
//
// The shared builder of pipeline.unscheduled and pipeline.scheduled, their
// name accessors and the segment-aware mutable operand ranges, for both
// operations alike.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Verifier.h"
#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

namespace {

/// A function whose arguments serve as the pipeline operands: two data
/// values (i32, i8), a clock and three distinct i1 values for stall, reset
/// and go. Pipelines are built into its body.
template <typename OpTy> class PipelineBuilderTest : public ::testing::Test {
protected:
  // Leaves the builder at the start of the body of `f`, just before its return, so each pipeline a
  // test builds lands ahead of the terminator and the function stays verifiable.
  PipelineBuilderTest() : builder(&context) {
    // An operation can only be created once its dialect is loaded, so this comes before the first
    // create call.
    context.loadDialect<PipelineDialect, func::FuncDialect>();
    loc = NameLoc::get(builder.getStringAttr("pipeline"));
    module = ModuleOp::create(builder.getUnknownLoc());
    builder.setInsertionPointToEnd(module->getBody());
    Type i1 = builder.getI1Type();
    auto fn = func::FuncOp::create(
        builder, builder.getUnknownLoc(), "f",
        builder.getFunctionType({builder.getI32Type(), builder.getI8Type(),
                                 seq::ClockType::get(&context), i1, i1, i1},
                                {}));
    Block *entry = fn.addEntryBlock();
    builder.setInsertionPointToEnd(entry);
    func::ReturnOp::create(builder, builder.getUnknownLoc());
    builder.setInsertionPointToStart(entry);
    // The indices follow the order of the function type above; the three i1 arguments differ only
    // by position.
    x = entry->getArgument(0);
    y = entry->getArgument(1);
    clock = entry->getArgument(2);
    stall = entry->getArgument(3);
    reset = entry->getArgument(4);
    go = entry->getArgument(5);
  }

  ArrayAttr names(ArrayRef<StringRef> values) {
    return builder.getStrArrayAttr(values);
  }

  /// Builds a pipeline with the given data values and optional controls.
  OpTy build(ValueRange inputs, TypeRange outputs, Value stallValue = {},
             Value resetValue = {}, StringAttr name = {},
             ArrayAttr stallability = {}) {
    // One name per value, all alike, because the tests that use this helper do not look at the
    // names.
    SmallVector<StringRef> inputNames(inputs.size(), "in");
    SmallVector<StringRef> outputNames(outputs.size(), "out");
    // The builder takes reset before stall and both after go, which is not the operand order:
    // operands are stored as inputs, stall, clock, reset, go. A null value or attribute stands for
    // an absent one.
    return OpTy::create(builder, loc, outputs, inputs, names(inputNames),
                        names(outputNames), clock, go, resetValue, stallValue,
                        name, stallability);
  }

  /// Closes the pipeline's entry block with a return of `values`.
  void close(OpTy op, ValueRange values = {}) {
    // Restores the insertion point on return, so that a later pipeline goes into the function
    // again and not into this body.
    OpBuilder::InsertionGuard guard(builder);
    builder.setInsertionPointToEnd(&op.getBody().front());
    ReturnOp::create(builder, loc, values);
  }

  // One entry per operand group, in the order inputs, stall, clock, reset, go.
  static SmallVector<int32_t> sizes(OpTy op) {
    return SmallVector<int32_t>(op.getProperties().getOperandSegmentSizes());
  }

  // Declared first because the builder and the default location are initialized from it, and so
  // that it outlives the module, which is destroyed before it.
  MLIRContext context;
  OpBuilder builder;
  // `Location` has no default constructor, so it starts as unknown until the constructor body sets
  // it.
  Location loc = UnknownLoc::get(&context);
  OwningOpRef<ModuleOp> module;
  Value x, y, clock, stall, reset, go;
};

using PipelineOpTypes =
    ::testing::Types<UnscheduledPipelineOp, ScheduledPipelineOp>;
// The empty last argument stands for the optional name generator; without the comma some compilers
// warn about a variadic macro that gets no variadic argument.
TYPED_TEST_SUITE(PipelineBuilderTest, PipelineOpTypes, );

// Builds each combination of the two optional operands, since an absent one shifts the position of
// those behind it.
TYPED_TEST(PipelineBuilderTest, OperandOrderAndSegmentSizes) {
  struct Case {
    bool hasStall, hasReset;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "stall " << c.hasStall << ", reset " << c.hasReset);
    Value stall = c.hasStall ? this->stall : Value();
    Value reset = c.hasReset ? this->reset : Value();
    TypeParam op = this->build({this->x, this->y}, {}, stall, reset);

    SmallVector<Value> expected = {this->x, this->y};
    // An absent operand takes no slot: with both present the list is x, y, stall, clock, reset,
    // go, with neither it is x, y, clock, go.
    if (stall)
      expected.push_back(stall);
    expected.push_back(this->clock);
    if (reset)
      expected.push_back(reset);
    expected.push_back(this->go);
    EXPECT_EQ(SmallVector<Value>(op->getOperands()), expected);
    // The flags convert to 0 or 1. With stall only, the sizes are {2, 1, 1, 0, 1}, which add up to
    // the five operands.
    EXPECT_EQ(this->sizes(op),
              SmallVector<int32_t>({2, c.hasStall, 1, c.hasReset, 1}));

    EXPECT_EQ(SmallVector<Value>(op.getInputs()),
              SmallVector<Value>({this->x, this->y}));
    // For an absent operand both sides are the null value.
    EXPECT_EQ(op.getStall(), stall);
    EXPECT_EQ(op.getClock(), this->clock);
    EXPECT_EQ(op.getReset(), reset);
    EXPECT_EQ(op.getGo(), this->go);

    // The adaptor reads the same groups from the stored segment sizes.
    typename TypeParam::Adaptor adaptor(op);
    EXPECT_EQ(SmallVector<Value>(adaptor.getInputs()),
              SmallVector<Value>({this->x, this->y}));
    EXPECT_EQ(adaptor.getStall(), stall);
    EXPECT_EQ(adaptor.getClock(), this->clock);
    EXPECT_EQ(adaptor.getReset(), reset);
    EXPECT_EQ(adaptor.getGo(), this->go);
    op->erase();
  }
}

TYPED_TEST(PipelineBuilderTest, ZeroInputsAndOutputs) {
  TypeParam op = this->build({}, {});
  EXPECT_EQ(SmallVector<Value>(op->getOperands()),
            SmallVector<Value>({this->clock, this->go}));
  // The done signal is a result of its own behind the outputs, so it exists even when there are
  // none.
  ASSERT_EQ(op->getNumResults(), 1u);
  EXPECT_TRUE(op.getOutputs().empty());
  EXPECT_EQ(op.getDone(), op->getResult(0));
  EXPECT_TRUE(op.getDone().getType().isSignlessInteger(1));

  // Only the entry enable, and no terminator: the caller closes the body.
  ASSERT_EQ(op.getBody().getBlocks().size(), 1u);
  Block &entry = op.getBody().front();
  ASSERT_EQ(entry.getNumArguments(), 1u);
  EXPECT_TRUE(entry.getArgument(0).getType().isSignlessInteger(1));
  EXPECT_TRUE(entry.empty());

  // The verifier needs a terminated body; with no outputs, an empty return is enough.
  this->close(op);
  EXPECT_TRUE(succeeded(verify(*this->module)));
}

TYPED_TEST(PipelineBuilderTest, EntryBlockResultsAndLocations) {
  Location at = FileLineColLoc::get(&this->context, "built.mlir", 3, 4);
  ImplicitLocOpBuilder implicit(at, this->builder);
  // The output types differ from the input types i32 and i8, so entry arguments typed after the
  // outputs would show up below.
  Type i16 = implicit.getI16Type(), f32 = implicit.getF32Type();
  ArrayAttr inputNames = this->names({"a", "b"});
  ArrayAttr outputNames = this->names({"p", "q"});
  // The trailing parameters are left out, so reset, stall, name and stallability take their
  // defaults.
  TypeParam op = TypeParam::create(implicit, TypeRange{i16, f32},
                                   ValueRange{this->x, this->y}, inputNames,
                                   outputNames, this->clock, this->go);
  EXPECT_EQ(op->getLoc(), at);
  EXPECT_EQ(op.getInputNames(), inputNames);
  EXPECT_EQ(op.getOutputNames(), outputNames);
  EXPECT_EQ(op.getName(), std::nullopt);

  Block &entry = op.getBody().front();
  SmallVector<Type> argTypes(entry.getArgumentTypes());
  EXPECT_EQ(argTypes,
            SmallVector<Type>({implicit.getI32Type(), implicit.getI8Type(),
                               implicit.getI1Type()}));
  for (BlockArgument arg : entry.getArguments())
    EXPECT_EQ(arg.getLoc(), at) << "argument " << arg.getArgNumber();

  EXPECT_EQ(SmallVector<Type>(op->getResultTypes()),
            SmallVector<Type>({i16, f32, implicit.getI1Type()}));
  // Each pair is start and length: the outputs are results 0 and 1, done is result 2.
  EXPECT_EQ(op.getODSResultIndexAndLength(0), std::make_pair(0u, 2u));
  EXPECT_EQ(op.getODSResultIndexAndLength(1), std::make_pair(2u, 1u));
  EXPECT_EQ(op.getDone(), op->getResult(2));
}

TYPED_TEST(PipelineBuilderTest, NameAccessors) {
  TypeParam named =
      this->build({}, {}, {}, {}, this->builder.getStringAttr("given"));
  EXPECT_EQ(named.getName(), StringRef("given"));

  TypeParam op = this->build({}, {});
  EXPECT_EQ(op.getName(), std::nullopt);
  op.setName(StringRef("p"));
  EXPECT_EQ(op.getName(), StringRef("p"));
  EXPECT_EQ(op.getNameAttr(), this->builder.getStringAttr("p"));
  op.setName(std::nullopt);
  EXPECT_EQ(op.getName(), std::nullopt);
  EXPECT_FALSE(op.getNameAttr());
  // Clearing the name removes it from the properties rather than storing an empty string.
  EXPECT_FALSE(
      cast<DictionaryAttr>(op->getPropertiesAsAttribute()).get("name"));
}

// Each edit of one operand group must update the stored segment sizes, or the accessors of the
// groups behind it would read the wrong operands.
TYPED_TEST(PipelineBuilderTest, MutableRangesKeepSegmentSizes) {
  TypeParam op = this->build({this->x}, {});
  using Sizes = SmallVector<int32_t>;

  // The new input goes in front of the clock, not at the end of the operand list: {1, 0, 1, 0, 1}
  // becomes {2, 0, 1, 0, 1}.
  op.getInputsMutable().append(this->y);
  EXPECT_EQ(this->sizes(op), Sizes({2, 0, 1, 0, 1}));
  EXPECT_EQ(SmallVector<Value>(op.getInputs()),
            SmallVector<Value>({this->x, this->y}));

  // Assigning to an empty group inserts an operand; the clock behind it moves back by one and must
  // not be overwritten.
  op.getStallMutable().assign(this->stall);
  EXPECT_EQ(this->sizes(op), Sizes({2, 1, 1, 0, 1}));
  EXPECT_EQ(op.getStall(), this->stall);
  EXPECT_EQ(op.getClock(), this->clock);

  op.getResetMutable().assign(this->reset);
  EXPECT_EQ(this->sizes(op), Sizes({2, 1, 1, 1, 1}));
  EXPECT_EQ(op.getReset(), this->reset);
  EXPECT_EQ(op.getGo(), this->go);

  // Clearing stall gives {2, 0, 1, 1, 1}; erasing input 0 then drops x and leaves y.
  op.getStallMutable().clear();
  op.getInputsMutable().erase(0);
  EXPECT_EQ(this->sizes(op), Sizes({1, 0, 1, 1, 1}));
  EXPECT_EQ(SmallVector<Value>(op.getInputs()), SmallVector<Value>({this->y}));
  EXPECT_FALSE(op.getStall());
  EXPECT_EQ(op.getClock(), this->clock);
  EXPECT_EQ(op.getReset(), this->reset);

  // The edits change operands only: the entry block keeps the i32 argument made for x, although
  // the one input left is y, an i8. Verification is expected to accept that.
  this->close(op);
  EXPECT_TRUE(succeeded(verify(op)));
}

TEST(UnscheduledPipelineTerminatorTest, EnsureTerminatorAddsEmptyReturn) {
  MLIRContext context;
  context.loadDialect<PipelineDialect>();
  OpBuilder builder(&context);
  // Belongs to no operation and has no block yet, so both the block and the return must come from
  // the call.
  Region region;
  UnscheduledPipelineOp::ensureTerminator(region, builder,
                                          builder.getUnknownLoc());
  ASSERT_EQ(region.getBlocks().size(), 1u);
  auto ret = dyn_cast<ReturnOp>(region.front().back());
  ASSERT_TRUE(ret);
  EXPECT_EQ(ret->getNumOperands(), 0u);
}

/// The stallability array is a property of pipeline.scheduled only. On
/// pipeline.unscheduled it stays on the operation as a discardable attribute.
TEST(PipelineStallabilityTest, DiscardableOnUnscheduled) {
  MLIRContext context;
  context.loadDialect<PipelineDialect>();
  OpBuilder builder(&context);
  Location loc = builder.getUnknownLoc();
  // Stands in for a function body and owns the pipelines built into it; declared after the
  // context, it is destroyed first.
  Block block;
  Value clock = block.addArgument(seq::ClockType::get(&context), loc);
  Value go = block.addArgument(builder.getI1Type(), loc);
  builder.setInsertionPointToEnd(&block);
  ArrayAttr stallability = builder.getBoolArrayAttr({true});
  ArrayAttr empty = builder.getArrayAttr({});

  auto unscheduled = UnscheduledPipelineOp::create(
      builder, loc, {}, {}, empty, empty, clock, go, {}, {}, {}, stallability);
  EXPECT_EQ(unscheduled->getDiscardableAttr("stallability"), stallability);
  // No value at all, rather than a null attribute, means that the operation has no property of
  // that name.
  EXPECT_EQ(unscheduled->getInherentAttr("stallability"), std::nullopt);

  // The custom form shows it in the attribute dictionary.
  {
    // Without the guard, the scheduled pipeline below would be built inside the body of this one.
    OpBuilder::InsertionGuard guard(builder);
    builder.setInsertionPointToEnd(&unscheduled.getBody().front());
    ReturnOp::create(builder, loc);
  }
  std::string text;
  llvm::raw_string_ostream os(text);
  unscheduled->print(os);
  // The generic form would have a quote between the operation name and the parenthesis, so this
  // text only matches the custom form.
  EXPECT_NE(text.find("pipeline.unscheduled() clock"), std::string::npos)
      << text;
  EXPECT_NE(text.find("{stallability = [true]} ->"), std::string::npos) << text;

  auto scheduled = ScheduledPipelineOp::create(
      builder, loc, {}, {}, empty, empty, clock, go, {}, {}, {}, stallability);
  // The same argument to the same builder ends up as a property here.
  EXPECT_EQ(scheduled.getStallability(), stallability);
  EXPECT_FALSE(scheduled->getDiscardableAttr("stallability"));
}

} // namespace
