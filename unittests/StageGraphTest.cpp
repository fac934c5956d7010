//===- StageGraphTest.cpp - Stage chain queries of pipeline.scheduled -----===//
//
// Stage order, stage map and last stage (including cyclic chains), appending
// stages, the materialization test, stall classification (of one stage and of
// all stages at once, on tables and generated pipelines), the pipeline.src
// builders and result type check, and the stage terminator's verifier
// called on its own.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"
#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlow.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "gtest/gtest.h"

#include <cstdint>

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

namespace {

// Runs the stage queries of `pipeline.scheduled` on small pipelines, most of them written as text.
// wrapBody puts a body into a function, and parse reads it without verification, so that malformed
// chains reach the queries too. The fixture's `module` owns the parsed IR, and each parse replaces
// it, so a test that needs two pipelines must first move the first module out. A handler set up in
// the constructor turns stray diagnostics into failures, and captureDiagnostics collects those
// that a test expects.
class StageGraphTest : public ::testing::Test {
protected:
  StageGraphTest() {
    context.loadDialect<PipelineDialect, func::FuncDialect, arith::ArithDialect,
                        cf::ControlFlowDialect>();
    // Diagnostics that a test does not capture fail it.
    handler.emplace(&context, [](Diagnostic &diag) {
      ADD_FAILURE() << "unexpected diagnostic: " << diag.str();
      // Returning success marks the diagnostic as handled, so it is not passed on or printed a
      // second time.
      return success();
    });
  }

  /// Parses `text` without verifying it and returns the first
  /// `pipeline.scheduled` in it.
  ScheduledPipelineOp parse(StringRef text) {
    ParserConfig config(&context, /*verifyAfterParse=*/false);
    // The assignment destroys the module of an earlier parse, and with it each op handle taken
    // from it.
    module = parseSourceString<ModuleOp>(text, config);
    EXPECT_TRUE(module) << text.str();
    // The null op lets the caller stop at its own ASSERT_TRUE, since a fatal assertion cannot be
    // used in a function that returns a value.
    if (!module)
      return {};
    ScheduledPipelineOp found;
    module->walk([&](ScheduledPipelineOp op) {
      if (!found)
        found = op;
    });
    EXPECT_TRUE(found);
    return found;
  }

  /// Runs `fn` and returns the messages of the diagnostics it emits.
  std::vector<std::string> captureDiagnostics(llvm::function_ref<void()> fn) {
    std::vector<std::string> messages;
    // MLIR asks the handler registered last first, so this one takes the diagnostics before the
    // fixture's failing handler sees them. It is unregistered when the function returns.
    ScopedDiagnosticHandler capture(&context, [&](Diagnostic &diag) {
      messages.push_back(diag.str());
      return success();
    });
    fn();
    return messages;
  }

  /// Returns the position of every block of `stages` in the body region.
  static std::vector<unsigned> positions(ScheduledPipelineOp pipeline,
                                         ArrayRef<Block *> stages) {
    // A block that is not in the region gets the number of blocks as its position, one past the
    // last valid index, so it cannot match a real stage.
    std::vector<unsigned> result;
    for (Block *stage : stages) {
      auto it = llvm::find_if(pipeline.getBody(),
                              [&](Block &block) { return &block == stage; });
      result.push_back(std::distance(pipeline.getBody().begin(), it));
    }
    return result;
  }

  // The order of these members matters: the module is destroyed first, then the handler
  // unregisters itself from the context, and the context goes last.
  MLIRContext context;
  std::optional<ScopedDiagnosticHandler> handler;
  OwningOpRef<ModuleOp> module;
};

/// Wraps a pipeline body in a function with the usual control signals.
static std::string wrapBody(StringRef inputs, StringRef control,
                            StringRef attrs, StringRef body) {
  // The Twine merely refers to its pieces, so it is turned into a string within the same
  // expression, while the temporaries are alive. The entry enable is bound to %s0 here, so bodies
  // name their own enables from %s1 on.
  return (llvm::Twine("func.func @f(%x: i32, %y: i32, %clk: !seq.clock, "
                      "%go: i1, %stall: i1) {\n"
                      "  %done = pipeline.scheduled(") +
          inputs + ") " + control + " clock(%clk) go(%go) entryEn(%s0) " +
          attrs + " -> () {\n" + body + "\n  }\n  return\n}\n")
      .str();
}

static std::string wrapBody(StringRef body) {
  return wrapBody("", "", "", body);
}

//===----------------------------------------------------------------------===//
// Stage order, stage map, last stage
//===----------------------------------------------------------------------===//

TEST_F(StageGraphTest, OrderFollowsStageSuccessors) {
  // In the case against region order the successors lead from block 0 to 3, then 2, then 1, hence
  // 0, 3, 2, 1. In the last case block 1 ends in `cf.br`, which is not a stage terminator: block 1
  // still counts as a stage, but the walk does not follow the branch to block 2.
  struct Case {
    const char *description;
    const char *body;
    std::vector<unsigned> order; // Region positions of the stages, in order.
  } cases[] = {
      {"entry only", "pipeline.return", {0}},
      {"linear chain",
       "pipeline.stage ^bb1\n^bb1(%s1: i1):\n pipeline.stage ^bb2\n"
       "^bb2(%s2: i1):\n pipeline.return",
       {0, 1, 2}},
      {"unreachable fourth block",
       "pipeline.stage ^bb1\n^bb1(%s1: i1):\n pipeline.stage ^bb2\n"
       "^bb2(%s2: i1):\n pipeline.return\n^bb3(%s3: i1):\n pipeline.return",
       {0, 1, 2}},
      {"chain against region order",
       "pipeline.stage ^bb3\n^bb1(%s1: i1):\n pipeline.return\n"
       "^bb2(%s2: i1):\n pipeline.stage ^bb1\n^bb3(%s3: i1):\n"
       " pipeline.stage ^bb2",
       {0, 3, 2, 1}},
      {"chain ends at a foreign terminator",
       "pipeline.stage ^bb1\n^bb1(%s1: i1):\n cf.br ^bb2\n"
       "^bb2:\n pipeline.return",
       {0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    ScheduledPipelineOp pipeline = parse(wrapBody(c.body));
    ASSERT_TRUE(pipeline);

    llvm::SmallVector<Block *, 6> order = pipeline.getOrderedStages();
    EXPECT_EQ(positions(pipeline, order), c.order);

    llvm::DenseMap<Block *, unsigned> map = pipeline.getStageMap();
    // Equal sizes show that the map has no extra entries, such as one for an unreachable block.
    EXPECT_EQ(map.size(), order.size());
    for (auto [index, stage] : llvm::enumerate(order)) {
      // Uses find, not lookup: lookup returns 0 for a missing block, which is also the index of
      // the entry stage.
      auto it = map.find(stage);
      ASSERT_NE(it, map.end());
      EXPECT_EQ(it->second, index);
    }
    EXPECT_EQ(pipeline.getLastStage(), order.back());
  }
}

TEST_F(StageGraphTest, CycleIsReportedByEveryQuery) {
  // The first case is in generic form because its back edge must name the entry block, and the
  // text from wrapBody gives that block no label. In the second, the entry leads into block 1,
  // which names itself, so the cycle does not include the entry.
  struct Case {
    const char *description;
    std::string text;
  } cases[] = {
      {"back edge to the entry",
       R"(func.func @f(%clk: !seq.clock, %go: i1) {
            %done = "pipeline.scheduled"(%clk, %go) <{inputNames = [],
                outputNames = [],
                operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
            ^bb0(%s0: i1):
              "pipeline.stage"()[^bb1] <{clockGatesPerRegister = [],
                  operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
            ^bb1(%s1: i1):
              "pipeline.stage"()[^bb0] <{clockGatesPerRegister = [],
                  operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
            }) : (!seq.clock, i1) -> i1
            return
          })"},
      {"self loop",
       wrapBody("pipeline.stage ^bb1\n^bb1(%s1: i1):\n pipeline.stage ^bb1")},
  };

  // The whole list is compared, so each query must report the cycle exactly once. On a cycle each
  // also gives an empty result: no stages, an empty map or a null block.
  const std::vector<std::string> cycle = {
      "'pipeline.scheduled' op pipeline contains a cycle."};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    ScheduledPipelineOp pipeline = parse(c.text);
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(captureDiagnostics(
                  [&] { EXPECT_TRUE(pipeline.getOrderedStages().empty()); }),
              cycle);
    EXPECT_EQ(captureDiagnostics(
                  [&] { EXPECT_TRUE(pipeline.getStageMap().empty()); }),
              cycle);
    EXPECT_EQ(captureDiagnostics(
                  [&] { EXPECT_EQ(pipeline.getLastStage(), nullptr); }),
              cycle);
  }
}

//===----------------------------------------------------------------------===//
// addStage
//===----------------------------------------------------------------------===//

TEST_F(StageGraphTest, AddStageAppendsAnUnlinkedStage) {
  ScheduledPipelineOp pipeline =
      parse(wrapBody("%a = %x : i32", "", "",
                     "pipeline.stage ^bb1\n^bb1(%s1: i1):\n pipeline.return"));
  ASSERT_TRUE(pipeline);
  Block *entry = &pipeline.getBody().front();
  // Taken before the new stage is added, because its return must later be replaced by a link to
  // that stage.
  Block *last = pipeline.getLastStage();

  // The caller's builder points at the end of the entry stage, before its
  // terminator; adding a stage must leave it there.
  OpBuilder builder(&context);
  builder.setInsertionPoint(entry->getTerminator());
  Block::iterator insertionPoint = builder.getInsertionPoint();

  Block *added = pipeline.addStage();
  EXPECT_EQ(builder.getInsertionBlock(), entry);
  EXPECT_EQ(builder.getInsertionPoint(), insertionPoint);

  EXPECT_EQ(added, &pipeline.getBody().back());
  EXPECT_EQ(pipeline.getBody().getBlocks().size(), 3u);
  EXPECT_TRUE(added->empty());
  // The single argument is the stage enable, a signless i1 that takes the location of the
  // pipeline.
  ASSERT_EQ(added->getNumArguments(), 1u);
  EXPECT_TRUE(added->getArgument(0).getType().isSignlessInteger(1));
  EXPECT_EQ(added->getArgument(0).getLoc(), pipeline.getLoc());

  // Not part of the chain until the last stage names it.
  EXPECT_EQ(positions(pipeline, pipeline.getOrderedStages()),
            (std::vector<unsigned>{0, 1}));
  // The new block has an enable and no register argument, so adding it does not make the pipeline
  // count as materialized.
  EXPECT_FALSE(pipeline.isMaterialized());

  Operation *oldReturn = last->getTerminator();
  // The link is created in front of the old return, which is erased afterwards. The builder points
  // at that return until the next call moves it, so nothing may be inserted between the erase and
  // that move.
  builder.setInsertionPoint(oldReturn);
  StageOp::create(builder, pipeline.getLoc(), added, ValueRange{},
                  ValueRange{});
  oldReturn->erase();
  builder.setInsertionPointToEnd(added);
  ReturnOp::create(builder, pipeline.getLoc());

  EXPECT_EQ(positions(pipeline, pipeline.getOrderedStages()),
            (std::vector<unsigned>{0, 1, 2}));
  EXPECT_EQ(pipeline.getLastStage(), added);
  // A missing block would give 0 here, so the value 2 also shows that the stage is in the map.
  EXPECT_EQ(pipeline.getStageMap().lookup(added), 2u);
  EXPECT_TRUE(succeeded(verify(*module)));
}

//===----------------------------------------------------------------------===//
// isMaterialized
//===----------------------------------------------------------------------===//

TEST_F(StageGraphTest, MaterializedWhenANonEntryBlockHasARegisterArgument) {
  // Each stage has an enable argument, so a block beyond the entry counts once it has two or more.
  // In the register case block 1 has an i32 and an enable, which makes two. The entry is left out
  // even with two inputs, while the block that no stage leads to is included, so the test looks at
  // the region's blocks and not at the chain.
  struct Case {
    const char *description;
    const char *inputs;
    const char *body;
    bool materialized;
  } cases[] = {
      {"entry arguments never count", "%a = %x : i32, %b = %y : i32",
       "pipeline.return", false},
      {"only stage enables", "%a = %x : i32",
       "pipeline.stage ^bb1\n^bb1(%s1: i1):\n pipeline.return", false},
      {"register argument", "%a = %x : i32",
       "pipeline.stage ^bb1 regs(%a : i32)\n^bb1(%r: i32, %s1: i1):\n"
       " pipeline.return",
       true},
      {"unreachable block with two arguments", "",
       "pipeline.stage ^bb1\n^bb1(%s1: i1):\n pipeline.return\n"
       "^bb2(%v: i32, %s2: i1):\n pipeline.return",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    ScheduledPipelineOp pipeline = parse(wrapBody(c.inputs, "", "", c.body));
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(pipeline.isMaterialized(), c.materialized);
  }
}

//===----------------------------------------------------------------------===//
// getStageKind
//===----------------------------------------------------------------------===//

TEST_F(StageGraphTest, StageKindFollowsStallSignalAndStallability) {
  // The pipelines have no stage chain in their text, so getStageKind has to answer from the stall
  // signal, the stallability array and the index alone.
  ScheduledPipelineOp stalled = parse(wrapBody("", "stall(%stall)", "", ""));
  ASSERT_TRUE(stalled);
  // Moving the module out keeps the first pipeline alive, as the next parse would otherwise
  // destroy it.
  OwningOpRef<ModuleOp> stalledModule = std::move(module);
  ScheduledPipelineOp unstalled = parse(wrapBody(""));
  ASSERT_TRUE(unstalled);

  using Kind = StageStallKind;
  // The largest index, at which a computation such as index + 1 would wrap around to 0.
  constexpr size_t huge = SIZE_MAX;
  // An absent `stallability` means that the attribute is removed, which is distinct from an empty
  // array. With true, false, true, stage 1 is exempt through its own entry, and stage 2 is behind
  // it although its own entry is true.
  struct Case {
    bool stall;
    std::optional<SmallVector<bool, 6>> stallability;
    std::vector<std::pair<size_t, Kind>> expected;
  } cases[] = {
      {false,
       std::nullopt,
       {{0, Kind::NoStallSignal}, {3, Kind::NoStallSignal}}},
      {false,
       SmallVector<bool, 6>{false, false, false},
       {{0, Kind::NoStallSignal},
        {2, Kind::NoStallSignal},
        {huge, Kind::NoStallSignal}}},
      {true,
       std::nullopt,
       {{0, Kind::FollowsStall},
        {1, Kind::FollowsStall},
        {7, Kind::FollowsStall}}},
      {true,
       SmallVector<bool, 6>{true, false, true},
       {{0, Kind::FollowsStall},
        {1, Kind::StallExempt},
        {2, Kind::BehindExempt}}},
      // Stage 0 never makes the stages behind it exempt.
      {true,
       SmallVector<bool, 6>{false, true, true},
       {{0, Kind::StallExempt},
        {1, Kind::FollowsStall},
        {2, Kind::FollowsStall},
        {9, Kind::FollowsStall}}},
      // Indices beyond the array read only the earlier entries.
      {true,
       SmallVector<bool, 6>{true, false},
       {{2, Kind::BehindExempt},
        {5, Kind::BehindExempt},
        {huge, Kind::BehindExempt}}},
      {true,
       SmallVector<bool, 6>{true, true, false, true, true},
       {{1, Kind::FollowsStall},
        {2, Kind::StallExempt},
        {3, Kind::BehindExempt},
        {4, Kind::BehindExempt},
        {huge, Kind::BehindExempt}}},
      {true,
       SmallVector<bool, 6>{true, true},
       {{2, Kind::FollowsStall}, {huge, Kind::FollowsStall}}},
      {true, SmallVector<bool, 6>{}, {{0, Kind::FollowsStall}}},
  };
  for (const Case &c : cases) {
    ScheduledPipelineOp pipeline = c.stall ? stalled : unstalled;
    // The two pipelines are shared by the cases, so the attribute is set or removed each time;
    // otherwise the array of an earlier case would still apply.
    if (c.stallability)
      pipeline.setStallabilityAttr(
          Builder(&context).getBoolArrayAttr(*c.stallability));
    else
      pipeline.removeStallabilityAttr();
    for (auto [index, kind] : c.expected) {
      SCOPED_TRACE(testing::Message()
                   << "stall " << c.stall << ", index " << index << ", "
                   << (c.stallability ? c.stallability->size() : 0)
                   << " stallability entries");
      EXPECT_EQ(pipeline.getStageKind(index), kind);
    }
  }
}

/// Expects `getStageKinds` to hold `getStageKind` of every stage.
static void expectStageKindsAgree(ScheduledPipelineOp pipeline) {
  SmallVector<StageStallKind, 6> kinds = pipeline.getStageKinds();
  // The loop below runs over `kinds`, so without this check a list that is too short, even an
  // empty one, would pass.
  ASSERT_EQ(kinds.size(), pipeline.getOrderedStages().size());
  for (auto [index, kind] : llvm::enumerate(kinds))
    EXPECT_EQ(kind, pipeline.getStageKind(index)) << "stage " << index;
}

TEST_F(StageGraphTest, StageKindsMatchTheTableAndAgreeOnEveryStallability) {
  // Five stages, the chain in another order than the blocks; every
  // stallability array of up to six entries, and none.
  std::string body = "pipeline.stage ^bb2\n"
                     "^bb1(%s1: i1):\n pipeline.stage ^bb3\n"
                     "^bb2(%s2: i1):\n pipeline.stage ^bb1\n"
                     "^bb3(%s3: i1):\n pipeline.stage ^bb4\n"
                     "^bb4(%s4: i1):\n pipeline.return";
  // The chain runs through blocks 0, 2, 1, 3, 4, so stage 1 is block 2. With the array true, false
  // it is therefore block 2 that is exempt and block 1 that is behind it.
  ScheduledPipelineOp stalled = parse(wrapBody("", "stall(%stall)", "", body));
  ASSERT_TRUE(stalled);
  // Keeps the stalled pipeline alive across the second parse.
  OwningOpRef<ModuleOp> stalledModule = std::move(module);
  ScheduledPipelineOp unstalled = parse(wrapBody(body));
  ASSERT_TRUE(unstalled);
  ASSERT_EQ(stalled.getOrderedStages().size(), 5u);

  // Expected kinds in stage order, written from the rule: entry k of the
  // array classifies stage k (not block k); false makes it exempt (X), and
  // a stage behind an exempt stage other than stage 0 does not stall (B);
  // the others follow the stall (F).
  using Kind = StageStallKind;
  constexpr Kind F = Kind::FollowsStall, X = Kind::StallExempt,
                 B = Kind::BehindExempt, N = Kind::NoStallSignal;
  // In false, false, true, true, stage 1 is exempt by its own entry and not behind stage 0, and
  // stage 4, which has no entry, is behind stage 1. In true, false, true, false, stage 3 is behind
  // stage 1 but exempt itself, and its own entry decides.
  struct Case {
    SmallVector<bool, 6> stallability;
    SmallVector<Kind, 6> kinds;
  } cases[] = {
      {{}, {F, F, F, F, F}},
      {{true, true, true, true}, {F, F, F, F, F}},
      {{false}, {X, F, F, F, F}},
      {{false, true, true, true}, {X, F, F, F, F}},
      {{true, false}, {F, X, B, B, B}},
      {{true, true, false, true}, {F, F, X, B, B}},
      {{false, false, true, true}, {X, X, B, B, B}},
      {{true, true, true, false}, {F, F, F, X, B}},
      {{true, false, true, false}, {F, X, B, X, B}},
      {{true, true, true, true, false}, {F, F, F, F, X}},
  };
  for (const Case &c : cases) {
    for (ScheduledPipelineOp pipeline : {stalled, unstalled}) {
      SCOPED_TRACE(testing::Message()
                   << (pipeline == stalled ? "stall, " : "no stall, ")
                   << c.stallability.size() << " entries");
      pipeline.setStallabilityAttr(
          Builder(&context).getBoolArrayAttr(c.stallability));
      // Without a stall signal the array has no effect, so each of the five stages expects the
      // same kind.
      SmallVector<Kind, 6> expected =
          pipeline == stalled ? c.kinds : SmallVector<Kind, 6>(5, N);
      EXPECT_EQ(pipeline.getStageKinds(), expected);
      // Both queries are held against the table, not just against each other, so an error common
      // to the two would show.
      SmallVector<Kind, 6> oneByOne;
      for (size_t index = 0; index < 5; ++index)
        oneByOne.push_back(pipeline.getStageKind(index));
      EXPECT_EQ(oneByOne, expected);
    }
  }

  for (ScheduledPipelineOp pipeline : {stalled, unstalled}) {
    // The absent attribute is checked first, as the loop below sets one on each pass.
    pipeline.removeStallabilityAttr();
    expectStageKindsAgree(pipeline);
    // Sizes 0 to 6 give 1 + 2 + 4 + ... + 64 = 127 arrays for each pipeline. They include arrays
    // shorter than the five stages and, at size 6, one entry more than there are stages.
    for (unsigned size = 0; size <= 6; ++size)
      for (unsigned bits = 0; bits < (1u << size); ++bits) {
        SmallVector<bool, 6> stallability;
        // Bit i of `bits` becomes entry i, lowest bit first: size 3 with bits 5 gives true, false,
        // true.
        for (unsigned i = 0; i < size; ++i)
          stallability.push_back(bits >> i & 1);
        pipeline.setStallabilityAttr(
            Builder(&context).getBoolArrayAttr(stallability));
        SCOPED_TRACE(testing::Message()
                     << "size " << size << ", bits " << bits);
        expectStageKindsAgree(pipeline);
      }
  }
}

TEST_F(StageGraphTest, StageKindsAgreeWithStageKindOnGeneratedPipelines) {
  GeneratorOptions options;
  options.onlyVerifiableUnmaterialized = true;
  options.maxStages = 12;
  // Each seed supplies 256 bytes, from which a module is generated and then dropped at the end of
  // the pass. The walk checks each pipeline it finds, and a module with none adds no check.
  for (unsigned seed = 0; seed < 200; ++seed) {
    OwningOpRef<ModuleOp> generated =
        generatePipelines(context, getRandomBytes(seed, 256), options);
    generated->walk([&](ScheduledPipelineOp pipeline) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      expectStageKindsAgree(pipeline);
    });
  }
}

//===----------------------------------------------------------------------===//
// pipeline.src builders
//===----------------------------------------------------------------------===//

TEST_F(StageGraphTest, SourceBuildersTakeOrInferTheResultType) {
  ScheduledPipelineOp pipeline =
      parse(wrapBody("%a = %x : i32", "", "",
                     "pipeline.stage ^bb1\n^bb1(%s1: i1):\n pipeline.return"));
  ASSERT_TRUE(pipeline);
  // The entry block's arguments start with the inputs, so this is %a, of type i32.
  Value input = pipeline.getBody().front().getArgument(0);
  Block *stage = pipeline.getLastStage();
  // The builder starts in front of the stage's return, so the ops created below keep that
  // terminator last.
  OpBuilder builder = OpBuilder::atBlockBegin(stage);
  Location loc = builder.getUnknownLoc();
  Type i32 = builder.getI32Type();
  NamedAttribute tag = builder.getNamedAttr("tag", builder.getUnitAttr());

  // The first and fourth calls give no result type, so it must be inferred from the input; the
  // others state it. The last two also pass the tag attribute, which is why the check below
  // expects it from index 3 on.
  SmallVector<SourceOp> built = {
      SourceOp::create(builder, loc, input),
      SourceOp::create(builder, loc, i32, input),
      SourceOp::create(builder, loc, TypeRange{i32}, input),
      SourceOp::create(builder, loc, ValueRange{input}, {tag}),
      SourceOp::create(builder, loc, TypeRange{i32}, ValueRange{input}, {tag}),
  };
  for (auto [index, op] : llvm::enumerate(built)) {
    SCOPED_TRACE(index);
    EXPECT_EQ(op.getInput(), input);
    EXPECT_EQ(op.getResult().getType(), i32);
    EXPECT_EQ(op->getBlock(), stage);
    EXPECT_EQ(op->hasAttr("tag"), index >= 3);
  }
  // Every source takes a value of the entry stage into stage 1: valid before
  // register materialization.
  EXPECT_TRUE(succeeded(verify(*module)));
}

// The type check of the verifier's region phase accepts exactly the result
// list that inference gives, the input's type alone, and reports any other
// as the interface's default check does.
TEST_F(StageGraphTest, SourceRefinesToExactlyTheInputType) {
  ScheduledPipelineOp pipeline =
      parse(wrapBody("%a = %x : i32", "", "", "pipeline.return"));
  ASSERT_TRUE(pipeline);
  Value input = pipeline.getBody().front().getArgument(0);
  Builder builder(&context);
  Type i32 = builder.getI32Type(), i8 = builder.getI8Type();
  Location loc = builder.getUnknownLoc();
  struct Case {
    std::vector<Value> operands;
    std::vector<Type> results;
    bool accepted;
    std::vector<std::string> diagnostics;
  };
  // The types are joined as they appear in the message. For an empty result list the text ends
  // after "operation" and a space.
  auto mismatch = [](StringRef results) {
    return std::vector<std::string>{
        ("'pipeline.src' op inferred type(s) 'i32' are incompatible with "
         "return type(s) of operation " +
         results)
            .str()};
  };
  const Case cases[] = {
      {{input}, {i32}, true, {}},
      {{input}, {i8}, false, mismatch("'i8'")},
      {{input}, {i32, i32}, false, mismatch("'i32', 'i32'")},
      {{input}, {}, false, mismatch("")},
      // Inference takes the first operand's type, and fails silently
      // without one.
      {{input, input}, {i32}, true, {}},
      {{}, {i32}, false, {}},
  };
  for (auto [index, c] : llvm::enumerate(cases)) {
    SCOPED_TRACE(index);
    // The result list is passed as a modifiable vector, so each case hands over a copy of its
    // constant one.
    SmallVector<Type> results(c.results.begin(), c.results.end());
    // Set inside the lambda, because captureDiagnostics returns the messages and not the outcome.
    LogicalResult refined = success();
    EXPECT_EQ(captureDiagnostics([&] {
                // The attributes are null and there are no properties or regions, so the check has
                // just the operands and the result types to work from.
                refined = SourceOp::refineReturnTypes(
                    &context, loc, c.operands, DictionaryAttr(),
                    OpaqueProperties(nullptr), RegionRange(), results);
              }),
              c.diagnostics);
    // Checked apart from the messages, since the case without operands fails with none and would
    // otherwise look like an accepted one.
    EXPECT_EQ(succeeded(refined), c.accepted);
  }
}

//===----------------------------------------------------------------------===//
// pipeline.stage verifier on its own
//===----------------------------------------------------------------------===//

// The pipeline verifier rejects a stage without arguments before any
// pipeline.stage is verified; called directly, the stage verifier reports the
// missing enable as -1 values.
TEST_F(StageGraphTest, StageVerifierOnTargetWithoutArguments) {
  ScheduledPipelineOp pipeline = parse(
      wrapBody("%a = %x : i32", "", "",
               "pipeline.stage ^bb1 regs(%a : i32)\n^bb1:\n pipeline.return"));
  ASSERT_TRUE(pipeline);
  // The cast asserts that the entry ends in a `pipeline.stage`, which names block 1 although that
  // block has no arguments.
  auto stage = cast<StageOp>(pipeline.getBody().front().getTerminator());
  // One register and no passthroughs make the expected 1. The count reported for the target leaves
  // out the enable, so with no arguments it is 0 - 1 = -1.
  EXPECT_EQ(captureDiagnostics([&] { EXPECT_TRUE(failed(stage.verify())); }),
            std::vector<std::string>{"'pipeline.stage' op expected 1 arguments "
                                     "in the target stage, got -1."});
}

} // namespace
