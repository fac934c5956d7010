//===- LatencyTest.cpp - Latency operations and their verification --------===//
//
// Builders and accessors of `pipeline.latency` and `pipeline.latency.return`,
// and a comparison of LatencyOp::verify, which walks the stage chain lazily,
// with a verifier written directly over the pipeline's stage map.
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
// LatencyOp::verify against a stage-map verifier
//===----------------------------------------------------------------------===//

/// The latency check written straight over the stage map: a block off the
/// chain, or no block, has index 0, the distance of a use is the unsigned
/// 32-bit difference of the two indices, a passthrough of the latency's own
/// stage clears its uses, and the first failing use is reported.
static LogicalResult verifyWithStageMap(LatencyOp op) {
  auto pipeline = dyn_cast<ScheduledPipelineOp>(op->getParentOp());
  if (!pipeline)
    return success();
  if (op->getNumResults() == 0)
    return op.emitOpError("expected at least one result type.");

  uint32_t latency = op.getLatency();
  Block *stage = op->getBlock();
  llvm::DenseMap<Block *, unsigned> stageMap = pipeline.getStageMap();
  for (OpResult result : op->getResults()) {
    for (OpOperand &use : result.getUses()) {
      Operation *user = use.getOwner();
      Block *useStage = getParentStageInPipeline(pipeline, user);
      uint32_t stageIndex = stageMap.lookup(stage);
      uint32_t useIndex = stageMap.lookup(useStage);
      if (useStage == stage)
        if (auto stageOp = dyn_cast<StageOp>(user);
            stageOp && llvm::is_contained(stageOp.getPassthroughs(), result))
          continue;
      uint32_t distance = useIndex - stageIndex;
      if (distance >= latency)
        continue;
      InFlightDiagnostic diag = op.emitOpError("result ")
                                << result.getResultNumber()
                                << " is used before it is available.";
      diag.attachNote(user->getLoc())
          << "use was operand " << use.getOperandNumber()
          << ". The result is available " << latency - distance
          << " stages later than this use.";
      return diag;
    }
  }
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

TEST_F(LatencyTest, LazyWalkMatchesStageMapVerifier) {
  unsigned failures = 0, successes = 0;
  for (unsigned seed = 0; seed < 400; ++seed) {
    GeneratedPipeline generated =
        PipelineGenerator(seed).generate(/*cyclic=*/false);
    const std::string &text = generated.text;
    OwningOpRef<ModuleOp> module = parseGenerated(context, generated);
    ASSERT_TRUE(module) << text;
    SmallVector<LatencyOp> ops;
    module->walk([&](LatencyOp op) { ops.push_back(op); });
    for (LatencyOp op : ops) {
      Outcome lazy = runVerifier(context, [&] { return op.verify(); });
      Outcome direct =
          runVerifier(context, [&] { return verifyWithStageMap(op); });
      ASSERT_EQ(lazy.succeeded, direct.succeeded) << print(op) << "\n" << text;
      ASSERT_EQ(lazy.diagnostics, direct.diagnostics) << text;
      ++(lazy.succeeded ? successes : failures);
    }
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
    module->walk([&](LatencyOp op) {
      (void)runVerifier(context, [&] { return op.verify(); });
    });
  }
}

} // namespace
