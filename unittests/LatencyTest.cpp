//===- LatencyTest.cpp - Latency operations and their verification --------===//
//
// Builders and accessors of `pipeline.latency` and `pipeline.latency.return`,
// and a comparison of the pipeline's linear latency check with the
// per-operation lazy chain walk it replaced and with a verifier written
// directly over the pipeline's stage map.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"
#include "token/TokenDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/FormatVariadic.h"
#include "gtest/gtest.h"

#include <random>

using namespace mlir;
using namespace quarn::pipeline;

namespace {

//===----------------------------------------------------------------------===//
// Fixture
//===----------------------------------------------------------------------===//

class LatencyTest : public ::testing::Test {
protected:
  LatencyTest() {
    DialectRegistry registry;
    registry.insert<PipelineDialect, quarn::seq::SeqDialect,
                    quarn::token::TokenDialect, arith::ArithDialect,
                    func::FuncDialect>();
    context.appendDialectRegistry(registry);
    context.loadAllAvailableDialects();
  }

  /// Parses `text` without verifying it, so that the IR may break rules
  /// that other verifiers check first.
  OwningOpRef<ModuleOp> parse(StringRef text) {
    ParserConfig config(&context, /*verifyAfterParse=*/false);
    return parseSourceString<ModuleOp>(text, config);
  }

  /// Verifies `op` and returns the messages reported, one per diagnostic.
  std::vector<std::string> verifyAndCollect(Operation *op) {
    std::vector<std::string> messages;
    ScopedDiagnosticHandler handler(&context, [&](Diagnostic &diag) {
      messages.push_back(diag.str());
      return success();
    });
    (void)mlir::verify(op);
    return messages;
  }

  MLIRContext context;
};

/// An unscheduled pipeline with inputs %a : i32 and %b : i1 whose body holds
/// only its return; tests insert operations in front of that return.
constexpr StringLiteral unscheduledSkeleton = R"mlir(
func.func @f(%x: i32, %y: i1, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32, %b = %y : i1)
      clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    pipeline.return %a : i32
  }
  return
}
)mlir";

/// Returns the first operation of type `OpT` nested in `root`.
template <typename OpT> static OpT findFirst(Operation *root) {
  OpT found;
  root->walk([&](OpT op) {
    found = op;
    return WalkResult::interrupt();
  });
  return found;
}

static std::string print(Operation *op) {
  std::string text;
  llvm::raw_string_ostream os(text);
  op->print(os);
  return text;
}

//===----------------------------------------------------------------------===//
// Builders and accessors
//===----------------------------------------------------------------------===//

TEST_F(LatencyTest, BuildersAddEmptyRegionAndResultTypes) {
  OwningOpRef<ModuleOp> module = parse(unscheduledSkeleton);
  ASSERT_TRUE(module);
  auto ret = findFirst<ReturnOp>(module->getOperation());
  OpBuilder builder(ret);
  Location loc = builder.getUnknownLoc();
  ImplicitLocOpBuilder implicit(loc, builder);
  Type i32 = builder.getI32Type(), i1 = builder.getI1Type();
  IntegerAttr four = builder.getI32IntegerAttr(4);

  LatencyOp built[] = {
      LatencyOp::create(builder, loc, TypeRange{i32, i1}, four),
      LatencyOp::create(implicit, TypeRange{i32, i1}, four),
      LatencyOp::create(builder, loc, TypeRange{i32, i1}, 4u),
      LatencyOp::create(implicit, TypeRange{i32, i1}, 4u),
  };
  for (LatencyOp op : built) {
    EXPECT_EQ(op.getLatencyAttr(), four);
    EXPECT_EQ(op.getLatency(), 4u);
    EXPECT_EQ(op->getResultTypes(), (SmallVector<Type>{i32, i1}));
    EXPECT_EQ(op->getNumRegions(), 1u);
    EXPECT_TRUE(op.getBody().empty());
    EXPECT_EQ(op->getNumOperands(), 0u);
    // Each create inserted at the builder's insertion point, before the
    // return.
    EXPECT_EQ(op->getBlock(), ret->getBlock());
    EXPECT_TRUE(op->isBeforeInBlock(ret));
  }
}

TEST_F(LatencyTest, GenericBuilderConvertsOrStops) {
  OwningOpRef<ModuleOp> module = parse(unscheduledSkeleton);
  ASSERT_TRUE(module);
  auto ret = findFirst<ReturnOp>(module->getOperation());
  OpBuilder builder(ret);
  Location loc = builder.getUnknownLoc();

  auto built = LatencyOp::create(
      builder, loc, TypeRange{builder.getI32Type()}, ValueRange{},
      {builder.getNamedAttr("latency", builder.getI32IntegerAttr(3)),
       builder.getNamedAttr("tag", builder.getUnitAttr())});
  EXPECT_EQ(built.getLatency(), 3u);
  EXPECT_TRUE(built->getDiscardableAttr("tag"));
  EXPECT_TRUE(built.getBody().empty());

  // A latency of the wrong kind is an error of the building code.
  EXPECT_DEATH(LatencyOp::create(builder, loc, TypeRange{}, ValueRange{},
                                 {builder.getNamedAttr(
                                     "latency", builder.getStringAttr("3"))}),
               "Property conversion failed.");
}

TEST_F(LatencyTest, ImplicitTerminatorReturnsNothing) {
  OwningOpRef<ModuleOp> module = parse(unscheduledSkeleton);
  ASSERT_TRUE(module);
  OpBuilder builder(findFirst<ReturnOp>(module->getOperation()));
  Location loc = FileLineColLoc::get(&context, "latency", 7, 9);
  auto op = LatencyOp::create(builder, loc, TypeRange{}, 2u);

  LatencyOp::ensureTerminator(op.getBody(), builder, loc);
  ASSERT_TRUE(op.getBody().hasOneBlock());
  Block &body = op.getBody().front();
  ASSERT_EQ(body.getOperations().size(), 1u);
  auto terminator = dyn_cast<LatencyReturnOp>(body.back());
  ASSERT_TRUE(terminator);
  EXPECT_EQ(terminator->getNumOperands(), 0u);
  EXPECT_EQ(terminator->getLoc(), loc);
  EXPECT_TRUE(succeeded(mlir::verify(op)));
}

TEST_F(LatencyTest, BuiltLatencyPrintsAndParsesBack) {
  OwningOpRef<ModuleOp> module = parse(unscheduledSkeleton);
  ASSERT_TRUE(module);
  auto pipeline = findFirst<UnscheduledPipelineOp>(module->getOperation());
  Block &entry = pipeline.getBody().front();
  OpBuilder builder(entry.getTerminator());
  Location loc = builder.getUnknownLoc();
  auto op = LatencyOp::create(
      builder, loc, TypeRange{builder.getI32Type(), builder.getI1Type()}, 3u);
  builder.createBlock(&op.getBody());
  auto ret = LatencyReturnOp::create(
      builder, loc, ValueRange{entry.getArgument(0), entry.getArgument(1)});
  EXPECT_EQ(ret.getInputs().size(), 2u);
  ASSERT_TRUE(succeeded(mlir::verify(*module)));

  std::string text = print(*module);
  EXPECT_NE(text.find("%0:2 = pipeline.latency 3 -> (i32, i1) {\n"
                      "        pipeline.latency.return %a, %b : i32, i1\n"
                      "      }\n"),
            std::string::npos)
      << text;
  OwningOpRef<ModuleOp> reparsed = parse(text);
  ASSERT_TRUE(reparsed);
  ASSERT_TRUE(succeeded(mlir::verify(*reparsed)));
  EXPECT_EQ(print(*reparsed), text);
}

TEST_F(LatencyTest, SetLatencyStoresSignlessI32Pattern) {
  OwningOpRef<ModuleOp> module = parse(unscheduledSkeleton);
  ASSERT_TRUE(module);
  OpBuilder builder(findFirst<ReturnOp>(module->getOperation()));
  auto op =
      LatencyOp::create(builder, builder.getUnknownLoc(), TypeRange{}, 1u);
  LatencyOp::ensureTerminator(op.getBody(), builder, op.getLoc());

  const std::string constraintError =
      "'pipeline.latency' op attribute 'latency' failed to satisfy "
      "constraint: 32-bit signless integer attribute whose minimum value is 1";
  struct Case {
    uint32_t latency;
    bool valid;
  } cases[] = {{0, false},          {1, true},         {5, true},
               {0x7fffffffu, true}, {1u << 31, false}, {0xffffffffu, false}};
  for (const Case &c : cases) {
    op.setLatency(c.latency);
    IntegerAttr attr = op.getLatencyAttr();
    EXPECT_TRUE(attr.getType().isSignlessInteger(32)) << c.latency;
    EXPECT_EQ(attr.getValue().getZExtValue(), c.latency);
    EXPECT_EQ(op.getLatency(), c.latency);
    EXPECT_EQ(LatencyOp::Adaptor(op).getLatency(), c.latency);
    std::vector<std::string> messages = verifyAndCollect(op);
    if (c.valid)
      EXPECT_TRUE(messages.empty()) << c.latency;
    else
      EXPECT_EQ(messages, std::vector<std::string>{constraintError})
          << c.latency;
  }
}

//===----------------------------------------------------------------------===//
// The linear latency check against the lazy walk and a stage-map verifier
//===----------------------------------------------------------------------===//

/// The checks of one latency operation that both references share: at
/// least one result, a passthrough of the operation's own stage is no use,
/// and the first use that `distanceOf(useStage)` finds closer than the
/// latency (the distance, or nothing) is reported.
template <typename DistanceFn>
static LogicalResult verifyUses(LatencyOp op, DistanceFn distanceOf) {
  auto pipeline = dyn_cast<ScheduledPipelineOp>(op->getParentOp());
  if (!pipeline)
    return success();
  if (op->getNumResults() == 0)
    return op.emitOpError("expected at least one result type.");
  uint32_t latency = op.getLatency();
  Block *stage = op->getBlock();
  for (OpResult result : op->getResults()) {
    for (OpOperand &use : result.getUses()) {
      Operation *user = use.getOwner();
      Block *useStage = getParentStageInPipeline(pipeline, user);
      if (useStage == stage)
        if (auto stageOp = dyn_cast<StageOp>(user);
            stageOp && stageOp.hasValidSegmentSizes() &&
            llvm::is_contained(stageOp.getPassthroughs(), result))
          continue;
      std::optional<uint32_t> distance = distanceOf(useStage);
      if (!distance)
        continue;
      InFlightDiagnostic diag = op.emitOpError("result ")
                                << result.getResultNumber()
                                << " is used before it is available.";
      diag.attachNote(user->getLoc())
          << "use was operand " << use.getOperandNumber()
          << ". The result is available " << latency - *distance
          << " stages later than this use.";
      return diag;
    }
  }
  return success();
}

/// The latency check written straight over the stage map: a block off the
/// chain, or no block, has index 0, the distance of a use is the unsigned
/// 32-bit difference of the two indices.
static LogicalResult verifyWithStageMap(LatencyOp op) {
  auto pipeline = dyn_cast<ScheduledPipelineOp>(op->getParentOp());
  llvm::DenseMap<Block *, unsigned> stageMap;
  if (pipeline)
    stageMap = pipeline.getStageMap();
  return verifyUses(op, [&](Block *useStage) -> std::optional<uint32_t> {
    uint32_t distance =
        stageMap.lookup(useStage) - stageMap.lookup(op->getBlock());
    if (distance < op.getLatency())
      return distance;
    return std::nullopt;
  });
}

namespace {
/// Answers stage-index questions about one scheduled pipeline. The questions
/// that a latency check asks most, the index of its own stage and the stages
/// a few steps after it, are answered by plain forward walks along the stage
/// chain that stop as soon as they have their answer. Any other block is
/// looked up in the stage map, which is built on the first such question and
/// then kept. A block that the chain does not reach has index 0. A cyclic
/// chain (which the pipeline verifier rejects before any latency operation is
/// checked) ends every walk where it closes.
class StageChain {
public:
  explicit StageChain(ScheduledPipelineOp pipeline)
      : entry(pipeline.getBody().empty() ? nullptr
                                         : &pipeline.getBody().front()) {}

  /// Returns the index of `stage`, or nothing when the chain does not reach
  /// it.
  std::optional<uint32_t> find(Block *stage) const {
    return findFrom(entry, 0, stage, UINT32_MAX);
  }

  /// Returns the index of `stage` from the stage map: 0 when the chain does
  /// not reach it.
  uint32_t indexOf(Block *stage) {
    if (!hasStageMap)
      buildStageMap();
    return indices.lookup(stage);
  }

  /// Walks at most `maxSteps` stages forward from `from`, whose index is
  /// `fromIndex`, looking for `stage`.
  std::optional<uint32_t> findFrom(Block *from, uint32_t fromIndex,
                                   Block *stage, uint32_t maxSteps) const {
    if (!from || !stage)
      return std::nullopt;
    // Brent's cycle detection keeps the walk finite on a cyclic chain.
    Block *checkpoint = from;
    uint32_t power = 1, sinceCheckpoint = 0;
    uint32_t index = fromIndex;
    for (Block *current = from;;) {
      if (current == stage)
        return index;
      if (index - fromIndex == maxSteps)
        return std::nullopt;
      current = getNextStage(current);
      if (!current || current == checkpoint)
        return std::nullopt;
      ++index;
      if (++sinceCheckpoint == power) {
        checkpoint = current;
        power *= 2;
        sinceCheckpoint = 0;
      }
    }
  }

private:
  /// Maps every stage of the chain to its index, stopping where a cyclic
  /// chain closes.
  void buildStageMap() {
    hasStageMap = true;
    for (auto [index, stage] : llvm::enumerate(getStageChain(entry)))
      indices[stage] = index;
  }

  Block *entry;
  bool hasStageMap = false;
  llvm::DenseMap<Block *, uint32_t> indices;
};
} // namespace

/// Returns the distance M[T] - M[S], as an unsigned 32-bit difference, if it
/// is below `latency`; M maps the stages of the chain to their indices and
/// every other block to 0. `stageIndex` is M[S], or nothing when S is not on
/// the chain.
static std::optional<uint32_t>
getShortDistance(StageChain &chain, Block *stage,
                 std::optional<uint32_t> stageIndex, Block *useStage,
                 uint32_t latency) {
  // No distance is below a latency of 0.
  if (latency == 0)
    return std::nullopt;
  if (useStage == stage)
    return 0;
  if (stageIndex) {
    // A use within `latency` stages after S is found by walking on from S.
    if (std::optional<uint32_t> index =
            chain.findFrom(stage, *stageIndex, useStage, latency - 1))
      return *index - *stageIndex;
    // Otherwise T is further on, earlier, or off the chain: earlier stages
    // and, when S is not the entry, blocks off the chain wrap around to a
    // distance of at least 2^32 - M[S], above all but the largest latencies.
    if (*stageIndex != 0 && 0u - *stageIndex >= latency)
      return std::nullopt;
  }
  uint32_t distance = chain.indexOf(useStage) - stageIndex.value_or(0);
  if (distance < latency)
    return distance;
  return std::nullopt;
}

/// The per-operation latency check that the latency operation's own
/// verifier made before the check moved into the pipeline's verifier: the
/// lazy chain walk above from the entry stage to the operation's stage, then
/// short walks on from there, and the stage map only for uses that those do
/// not settle. Quadratic in the number of stages on latency-dense pipelines;
/// kept as the oracle of the linear check.
static LogicalResult verifyWithLazyWalk(LatencyOp op) {
  auto pipeline = dyn_cast<ScheduledPipelineOp>(op->getParentOp());
  if (!pipeline)
    return success();
  StageChain chain(pipeline);
  Block *stage = op->getBlock();
  std::optional<uint32_t> stageIndex = chain.find(stage);
  return verifyUses(op, [&](Block *useStage) {
    return getShortDistance(chain, stage, stageIndex, useStage,
                            op.getLatency());
  });
}

/// Runs a per-operation check on the latency operations of `pipeline` in
/// block order, as MLIR's verifier visits them, up to the first failure.
template <typename CheckFn>
static LogicalResult verifyEach(ScheduledPipelineOp pipeline, CheckFn check) {
  for (Block &stage : pipeline.getBody())
    for (auto op : stage.getOps<LatencyOp>())
      if (failed(check(op)))
        return failure();
  return success();
}

/// A generated pipeline: its text, and the region positions of the blocks
/// whose stage terminator is to name the entry stage, which the text cannot
/// refer to.
struct GeneratedPipeline {
  std::string text;
  std::vector<unsigned> entryTargets;
};

/// Writes random scheduled pipelines in text. Blocks are laid out in the
/// region in an order unrelated to the stage order, some blocks are off the
/// chain, and latency results are used by pipeline.src, plain operations,
/// nested latency bodies, stage terminators and returns in any block.
class PipelineGenerator {
public:
  explicit PipelineGenerator(unsigned seed) : rng(seed) {}

  /// Returns one function holding one scheduled pipeline. With `cyclic`, the
  /// last stage of the chain names an earlier stage or itself.
  GeneratedPipeline generate(bool cyclic) {
    // A cyclic pipeline has a second block to stand in for the entry stage
    // as a target.
    unsigned numBlocks = pick(cyclic ? 2 : 1, 7);
    unsigned chainLength = pick(1, numBlocks);
    // Region positions of the chain's stages: the entry, then a random
    // selection of the other positions in random order.
    std::vector<unsigned> positions;
    for (unsigned i = 1; i < numBlocks; ++i)
      positions.push_back(i);
    std::shuffle(positions.begin(), positions.end(), rng);
    chain.assign(1, 0);
    chain.insert(chain.end(), positions.begin(),
                 positions.begin() + (chainLength - 1));
    blocks.assign(numBlocks, BlockText());
    entryTargets.clear();

    unsigned numLatencies = pick(1, 4);
    for (unsigned l = 0; l < numLatencies; ++l)
      addLatency(l);
    for (unsigned l = 0; l < numLatencies; ++l)
      addUses(l);
    closeBlocks(cyclic);

    std::string text =
        "func.func @f(%x: i32, %clk: !seq.clock, %go: i1) {\n"
        "  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) "
        "go(%go) entryEn(%e) -> (out : i32) {\n";
    for (auto [position, block] : llvm::enumerate(blocks)) {
      if (position != 0)
        text += llvm::formatv("  ^s{0}(%e{0}: i1):\n", position);
      std::shuffle(block.ops.begin(), block.ops.end(), rng);
      for (const std::string &op : block.ops)
        text += "    " + op + "\n";
      text += "    " + block.terminator + "\n";
    }
    text += "  }\n  return\n}\n";
    return {text, entryTargets};
  }

private:
  struct BlockText {
    std::vector<std::string> ops;
    std::vector<std::string> registers, passthroughs;
    std::string terminator;
  };

  unsigned pick(unsigned low, unsigned high) {
    return std::uniform_int_distribution<unsigned>(low, high)(rng);
  }
  unsigned anyBlock() { return pick(0, blocks.size() - 1); }

  uint32_t pickLatency() {
    switch (pick(0, 9)) {
    case 0:
      return 0;
    case 1:
    case 2:
      return 1;
    case 3:
    case 4:
      return 2;
    case 5:
      return pick(3, 9);
    case 6:
      return 0x7fffffffu;
    case 7:
      return 1u << 31;
    case 8:
      return 0xffffffffu;
    default:
      return 0xffffffffu - pick(0, 8);
    }
  }

  void addLatency(unsigned index) {
    unsigned numResults = pick(0, 6) == 0 ? 0 : pick(1, 3);
    latencyResults.push_back(numResults);
    std::string text;
    if (numResults == 0) {
      text = llvm::formatv("\"pipeline.latency\"() <{{latency = {0} : i32}> "
                           "({{ \"pipeline.latency.return\"() : () -> () }) : "
                           "() -> ()",
                           static_cast<int32_t>(pickLatency()));
    } else {
      std::string types, values;
      for (unsigned i = 0; i < numResults; ++i) {
        types += i ? ", i32" : "i32";
        values += i ? ", %a" : "%a";
      }
      text = llvm::formatv("%l{0}:{1} = pipeline.latency {2} -> ({3}) {{ "
                           "pipeline.latency.return {4} : {3} }",
                           index, numResults, pickLatency(), types, values);
    }
    blocks[anyBlock()].ops.push_back(text);
  }

  void addUses(unsigned index) {
    unsigned numResults = latencyResults[index];
    if (numResults == 0)
      return;
    for (unsigned u = 0, e = pick(0, 5); u < e; ++u) {
      std::string value =
          llvm::formatv("%l{0}#{1}", index, pick(0, numResults - 1));
      BlockText &block = blocks[anyBlock()];
      std::string name = llvm::formatv("%u{0}", nextUse++);
      switch (pick(0, 5)) {
      case 0:
        block.ops.push_back(name + " = pipeline.src " + value + " : i32");
        break;
      case 1:
        block.ops.push_back(name + " = arith.addi %a, " + value + " : i32");
        break;
      case 2:
        block.ops.push_back(name + " = arith.addi " + value + ", %a : i32");
        break;
      case 3:
        block.ops.push_back(name +
                            " = pipeline.latency 1 -> (i32) { "
                            "pipeline.latency.return " +
                            value + " : i32 }");
        break;
      case 4:
        block.registers.push_back(value);
        break;
      default:
        block.passthroughs.push_back(value);
        break;
      }
    }
  }

  /// Ends every block: the chain with pipeline.stage up to its last stage,
  /// blocks off the chain with a return or a stage naming any block.
  void closeBlocks(bool cyclic) {
    for (auto [i, position] : llvm::enumerate(chain)) {
      if (i + 1 < chain.size())
        blocks[position].terminator = stageTo(position, chain[i + 1]);
      else if (cyclic)
        blocks[position].terminator =
            stageTo(position, chain[pick(0, chain.size() - 1)]);
      else
        blocks[position].terminator = returnFrom(position);
    }
    for (auto [position, block] : llvm::enumerate(blocks)) {
      if (!block.terminator.empty())
        continue;
      block.terminator =
          pick(0, 1) ? stageTo(position, anyBlock()) : returnFrom(position);
    }
  }

  std::string stageTo(unsigned position, unsigned target) {
    BlockText &block = blocks[position];
    // A stand-in target, replaced once parsed.
    if (target == 0) {
      entryTargets.push_back(position);
      target = blocks.size() - 1;
    }
    std::string text = llvm::formatv("pipeline.stage ^s{0}", target);
    auto list = [](StringRef keyword, ArrayRef<std::string> values) {
      std::string out = (" " + keyword + "(").str();
      for (auto [i, value] : llvm::enumerate(values))
        out += (i ? ", " : "") + value + " : i32";
      return out + ")";
    };
    if (!block.registers.empty())
      text += list("regs", block.registers);
    if (!block.passthroughs.empty())
      text += list("pass", block.passthroughs);
    return text;
  }

  std::string returnFrom(unsigned position) {
    BlockText &block = blocks[position];
    // A use listed for the stage terminator becomes the returned value.
    for (auto *values : {&block.registers, &block.passthroughs})
      if (!values->empty())
        return "pipeline.return " + values->front() + " : i32";
    return "pipeline.return %a : i32";
  }

  std::mt19937 rng;
  std::vector<unsigned> chain;
  std::vector<BlockText> blocks;
  std::vector<unsigned> entryTargets;
  /// The number of results of each latency operation, by index.
  std::vector<unsigned> latencyResults;
  unsigned nextUse = 0;
};

/// Renders a diagnostic with its location and notes, for comparing two
/// verifiers' reports exactly.
static std::string render(Diagnostic &diag) {
  std::string text;
  llvm::raw_string_ostream os(text);
  os << diag.getLocation() << ": " << diag.str();
  for (Diagnostic &note : diag.getNotes())
    os << "\n  note: " << note.getLocation() << ": " << note.str();
  return text;
}

/// Parses a generated pipeline without verifying it and points the marked
/// stage terminators at the entry stage.
static OwningOpRef<ModuleOp> parseGenerated(MLIRContext &context,
                                            const GeneratedPipeline &pipeline) {
  ParserConfig config(&context, /*verifyAfterParse=*/false);
  OwningOpRef<ModuleOp> module =
      parseSourceString<ModuleOp>(pipeline.text, config);
  if (!module)
    return module;
  Region &body = findFirst<ScheduledPipelineOp>(*module).getBody();
  for (unsigned position : pipeline.entryTargets)
    std::next(body.begin(), position)
        ->getTerminator()
        ->setSuccessor(&body.front(), 0);
  return module;
}

struct Outcome {
  bool succeeded;
  std::vector<std::string> diagnostics;
};

template <typename VerifyFn>
static Outcome runVerifier(MLIRContext &context, VerifyFn verify) {
  Outcome outcome;
  ScopedDiagnosticHandler handler(&context, [&](Diagnostic &diag) {
    outcome.diagnostics.push_back(render(diag));
    return success();
  });
  outcome.succeeded = succeeded(verify());
  return outcome;
}

TEST_F(LatencyTest, LinearCheckMatchesLazyWalkAndStageMapVerifier) {
  unsigned failures = 0, successes = 0;
  for (unsigned seed = 0; seed < 400; ++seed) {
    GeneratedPipeline generated =
        PipelineGenerator(seed).generate(/*cyclic=*/false);
    const std::string &text = generated.text;
    OwningOpRef<ModuleOp> module = parseGenerated(context, generated);
    ASSERT_TRUE(module) << text;
    auto pipeline = findFirst<ScheduledPipelineOp>(*module);
    Outcome linear = runVerifier(
        context, [&] { return LatencyOp::verifyInPipeline(pipeline); });
    Outcome lazy = runVerifier(
        context, [&] { return verifyEach(pipeline, verifyWithLazyWalk); });
    Outcome direct = runVerifier(
        context, [&] { return verifyEach(pipeline, verifyWithStageMap); });
    ASSERT_EQ(linear.succeeded, lazy.succeeded) << text;
    ASSERT_EQ(linear.diagnostics, lazy.diagnostics) << text;
    ASSERT_EQ(lazy.diagnostics, direct.diagnostics) << text;
    ++(linear.succeeded ? successes : failures);
  }
  // The generated pipelines reach both outcomes.
  EXPECT_GT(failures, 0u);
  EXPECT_GT(successes, 0u);
}

TEST_F(LatencyTest, CyclicChainTerminates) {
  // The verifier's result on a cyclic chain is left open; it only has to
  // return. The huge latencies make every forward walk as long as allowed.
  constexpr StringLiteral fixed = R"mlir(
func.func @f(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %l:1 = pipeline.latency 4294967295 -> (i32) { pipeline.latency.return %a : i32 }
    pipeline.stage ^s1
  ^s1(%e1: i1):
    %m:1 = pipeline.latency 4294967295 -> (i32) { pipeline.latency.return %a : i32 }
    %v = pipeline.src %l#0 : i32
    pipeline.stage ^s2
  ^s2(%e2: i1):
    %w = pipeline.src %m#0 : i32
    %z = pipeline.src %q#0 : i32
    pipeline.stage ^s1
  ^s3(%e3: i1):
    %q:1 = pipeline.latency 4294967295 -> (i32) { pipeline.latency.return %a : i32 }
    %y = pipeline.src %l#0 : i32
    pipeline.stage ^s3
  }
  return
}
)mlir";
  std::vector<GeneratedPipeline> pipelines = {{fixed.str(), {}}};
  for (unsigned seed = 0; seed < 100; ++seed)
    pipelines.push_back(PipelineGenerator(seed).generate(/*cyclic=*/true));
  for (const GeneratedPipeline &pipeline : pipelines) {
    OwningOpRef<ModuleOp> module = parseGenerated(context, pipeline);
    ASSERT_TRUE(module) << pipeline.text;
    auto scheduled = findFirst<ScheduledPipelineOp>(*module);
    (void)runVerifier(context,
                      [&] { return LatencyOp::verifyInPipeline(scheduled); });
    module->walk([&](LatencyOp op) {
      (void)runVerifier(context, [&] { return verifyWithLazyWalk(op); });
    });
  }
}

} // namespace
