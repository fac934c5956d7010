//===- MaterializeRegistersTest.cpp - Register materialization pass -------===//
//
// Runs the register-materialization pass on generated unmaterialized
// pipelines and checks that every use of a `pipeline.src` now reads the
// original value through a chain of stage arguments, and that a pass that
// fails leaves the IR as it was.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"

#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "token/TokenDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlow.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "llvm/ADT/DenseSet.h"
#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {

class MaterializeRegistersTest : public ::testing::Test {
protected:
  MaterializeRegistersTest() {
    DialectRegistry registry;
    registry.insert<PipelineDialect, quarn::seq::SeqDialect,
                    quarn::token::TokenDialect, arith::ArithDialect,
                    cf::ControlFlowDialect, func::FuncDialect>();
    context.appendDialectRegistry(registry);
    context.loadAllAvailableDialects();
  }

  /// Runs the pass, collecting its diagnostics into `messages`.
  LogicalResult materialize(ModuleOp module) {
    ScopedDiagnosticHandler handler(&context, [&](Diagnostic &diag) {
      messages.push_back(diag.str());
      return success();
    });
    PassManager pm(&context);
    pm.addPass(createMaterializeRegistersPass());
    return pm.run(module);
  }

  static std::string print(Operation *op) {
    std::string text;
    llvm::raw_string_ostream os(text);
    op->print(os, OpPrintingFlags().printGenericOpForm().enableDebugInfo());
    return text;
  }

  MLIRContext context;
  std::vector<std::string> messages;
};

/// One use of a `pipeline.src` result, and the value it stands for: the
/// input of the chain of sources that ends in it.
struct SourceUse {
  Operation *user;
  unsigned operandNumber;
  Value origin;
};

static std::vector<SourceUse> collectSourceUses(ModuleOp module) {
  std::vector<SourceUse> uses;
  module->walk([&](SourceOp src) {
    Value origin = src.getInput();
    while (auto inner = origin.getDefiningOp<SourceOp>())
      origin = inner.getInput();
    for (OpOperand &use : src.getResult().getUses())
      if (!isa<SourceOp>(use.getOwner()))
        uses.push_back({use.getOwner(), use.getOperandNumber(), origin});
  });
  return uses;
}

/// One step of a trace: the value crossed the boundary out of stage
/// `fromStage`, as a register or as a passthrough.
struct Hop {
  unsigned fromStage;
  bool isRegister;
};

/// Follows `value` back from stage argument to the operand of the feeding
/// `pipeline.stage` until it is no carried argument, and returns what it
/// reaches, with the hops taken, last hop first.
static Value trace(Value value, ScheduledPipelineOp pipeline,
                   const llvm::DenseMap<Block *, unsigned> &stageMap,
                   llvm::SmallVectorImpl<Hop> &hops) {
  while (auto arg = dyn_cast<BlockArgument>(value)) {
    Block *stage = arg.getOwner();
    if (stage->getParent() != &pipeline.getBody() || stage->isEntryBlock() ||
        arg.getArgNumber() + 1 == stage->getNumArguments())
      break;
    Block *previous = stage->getSinglePredecessor();
    if (!previous) {
      ADD_FAILURE() << "stage argument without a single feeding stage";
      return {};
    }
    auto feed = cast<StageOp>(previous->getTerminator());
    hops.push_back({stageMap.lookup(previous),
                    arg.getArgNumber() < feed.getRegisters().size()});
    value = feed->getOperand(arg.getArgNumber());
  }
  return value;
}

/// Returns the stage index from which a latency result `value` of
/// `pipeline` is available, or nothing for any other value.
static std::optional<unsigned>
getReadyStage(Value value, ScheduledPipelineOp pipeline,
              const llvm::DenseMap<Block *, unsigned> &stageMap) {
  auto latency = value.getDefiningOp<LatencyOp>();
  if (!latency || latency->getParentOp() != pipeline)
    return std::nullopt;
  return stageMap.lookup(latency->getBlock()) + latency.getLatency();
}

/// Counts what the carried uses of a run went through, so that the test
/// notices when the generated pipelines stop exercising a case.
struct Coverage {
  unsigned registerHops = 0, passthroughHops = 0, multiHopUses = 0;
};

/// Returns, per value that a `pipeline.src` of `pipeline` stands for, the
/// index of the last stage holding such a source.
static llvm::DenseMap<Value, unsigned>
getLastSourceStages(ScheduledPipelineOp pipeline,
                    const llvm::DenseMap<Block *, unsigned> &stageMap) {
  llvm::DenseMap<Value, unsigned> lastStages;
  for (Block &stage : pipeline.getBody()) {
    for (auto src : stage.getOps<SourceOp>()) {
      Value origin = src.getInput();
      while (auto inner = origin.getDefiningOp<SourceOp>())
        origin = inner.getInput();
      unsigned &last = lastStages[origin];
      last = std::max(last, stageMap.lookup(&stage));
    }
  }
  return lastStages;
}

/// Checks that no `pipeline.stage` hands on a value twice and that no stage
/// after the last source of a value receives it: a value is carried once
/// per boundary and no further than it is needed.
static void
expectMinimalCarrying(ScheduledPipelineOp pipeline,
                      const llvm::DenseMap<Block *, unsigned> &stageMap,
                      const llvm::DenseMap<Value, unsigned> &lastSourceStages,
                      unsigned seed) {
  for (Block &stage : pipeline.getBody()) {
    if (auto feed = dyn_cast<StageOp>(stage.getTerminator())) {
      llvm::DenseSet<Value> handed;
      for (Value value :
           llvm::concat<Value>(feed.getRegisters(), feed.getPassthroughs()))
        EXPECT_TRUE(handed.insert(value).second)
            << "seed " << seed << ": a value is handed on twice";
    }
    if (stage.isEntryBlock())
      continue;
    for (BlockArgument arg : stage.getArguments().drop_back()) {
      llvm::SmallVector<Hop> hops;
      Value origin = trace(arg, pipeline, stageMap, hops);
      auto last = lastSourceStages.find(origin);
      ASSERT_NE(last, lastSourceStages.end())
          << "seed " << seed << ": a value that no source reads is carried";
      EXPECT_LE(stageMap.lookup(&stage), last->second)
          << "seed " << seed << ": a value is carried past its last source";
    }
  }
}

TEST_F(MaterializeRegistersTest, GeneratedPipelinesReadTheirOriginalValues) {
  GeneratorOptions options;
  options.onlyVerifiableUnmaterialized = true;
  Coverage coverage;
  unsigned numCarried = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    std::vector<uint8_t> bytes = getRandomBytes(seed, 512);
    OwningOpRef<ModuleOp> module = generatePipelines(context, bytes, options);
    ASSERT_TRUE(succeeded(verify(*module))) << "seed " << seed;

    // The stage blocks stay; only their arguments and terminators change.
    llvm::DenseMap<Operation *, llvm::DenseMap<Block *, unsigned>> stageMaps;
    llvm::DenseMap<Operation *, llvm::DenseMap<Value, unsigned>> lastSources;
    module->walk([&](ScheduledPipelineOp pipeline) {
      stageMaps[pipeline] = pipeline.getStageMap();
      lastSources[pipeline] =
          getLastSourceStages(pipeline, stageMaps[pipeline]);
    });
    std::vector<SourceUse> uses = collectSourceUses(*module);

    ASSERT_TRUE(succeeded(materialize(*module)))
        << "seed " << seed << ": " << llvm::join(messages, "\n");
    ASSERT_TRUE(succeeded(verify(*module))) << "seed " << seed;
    EXPECT_FALSE(module->walk([](SourceOp) { return WalkResult::interrupt(); })
                     .wasInterrupted())
        << "seed " << seed;

    for (const SourceUse &use : uses) {
      auto pipeline = use.user->getParentOfType<ScheduledPipelineOp>();
      const auto &stageMap = stageMaps[pipeline];
      llvm::SmallVector<Hop> hops;
      Value read = use.user->getOperand(use.operandNumber);
      EXPECT_EQ(trace(read, pipeline, stageMap, hops), use.origin)
          << "seed " << seed;
      // A latency result is passed through until it is available and
      // registered from then on.
      std::optional<unsigned> readyAt =
          getReadyStage(use.origin, pipeline, stageMap);
      for (const Hop &hop : hops) {
        EXPECT_EQ(hop.isRegister, !readyAt || hop.fromStage >= *readyAt)
            << "seed " << seed << ": hop out of stage " << hop.fromStage;
        ++(hop.isRegister ? coverage.registerHops : coverage.passthroughHops);
      }
      numCarried += !hops.empty();
      coverage.multiHopUses += hops.size() > 1;
    }
    module->walk([&](ScheduledPipelineOp pipeline) {
      expectMinimalCarrying(pipeline, stageMaps[pipeline],
                            lastSources[pipeline], seed);
    });

    std::string once = print(*module);
    ASSERT_TRUE(succeeded(materialize(*module))) << "seed " << seed;
    EXPECT_EQ(print(*module), once) << "seed " << seed;
  }
  EXPECT_GT(numCarried, 60u);
  EXPECT_GT(coverage.multiHopUses, 30u);
  EXPECT_GT(coverage.passthroughHops, 15u);
  EXPECT_GT(coverage.registerHops, 100u);
}

// A pipeline that the pass can rewrite comes first in each module; the
// pipeline after it fails, and the whole module must stay as it was.
constexpr llvm::StringLiteral kRewritable = R"mlir(
  func.func @good(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
    %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
        entryEn(%s0_enable) -> (out : i32) {
      pipeline.stage ^bb1
    ^bb1(%s1_enable: i1):
      %a1 = pipeline.src %a : i32
      pipeline.return %a1 : i32
    }
    return %out : i32
  }
)mlir";

TEST_F(MaterializeRegistersTest, FailureLeavesTheModuleUnchanged) {
  struct Case {
    const char *name;
    const char *failing;
    const char *message;
  };
  const Case cases[] = {
      {"does not verify", R"mlir(
        func.func @bad(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
          %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk)
              go(%go) entryEn(%s0_enable) -> (out : i32) {
            pipeline.stage ^bb1
          ^bb1(%s1_enable: i1):
            pipeline.return %a : i32
          }
          return %out : i32
        })mlir",
       "'pipeline.return' op operand 0 is defined in a different stage. "
       "Value should have been passed through a `pipeline.src` op"},
      {"cannot be carried", R"mlir(
        func.func @bad(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
          %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk)
              go(%go) entryEn(%s0_enable) -> (out : i32) {
            pipeline.return %a : i32
          ^bb1(%s1_enable: i1):
            %a1 = pipeline.src %a : i32
            pipeline.return %a1 : i32
          }
          return %out : i32
        })mlir",
       "'pipeline.src' op cannot be materialized: its input is not defined "
       "in an earlier stage of the stage chain"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    ParserConfig config(&context, /*verifyAfterParse=*/false);
    OwningOpRef<ModuleOp> module =
        parseSourceString<ModuleOp>((kRewritable + c.failing).str(), config);
    ASSERT_TRUE(module);
    std::string before = print(*module);
    EXPECT_TRUE(failed(materialize(*module)));
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    EXPECT_EQ(print(*module), before);
  }
}

} // namespace
