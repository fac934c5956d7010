//===- RewriterEntryPointsTest.cpp - The rewrites called from patterns ----===//
//
// Scheduling, register materialization and the defined results of arith,
// called from rewrite patterns under MLIR's greedy driver, give the IR that
// the passes give; every change goes through the pattern's rewriter, which
// the driver's listener is told of (a change behind its back leaves an
// operation off its worklist, or a dangling one on it).
//
//===----------------------------------------------------------------------===//

#include "pipeline/Passes.h"
#include "pipeline/Rewrites.h"
#include "pipeline/Scheduling.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Transforms/GreedyPatternRewriteDriver.h"

#include <gtest/gtest.h>

using namespace mlir;
using namespace quarn::pipeline;

namespace {

constexpr llvm::StringLiteral kPipeline = R"mlir(
func.func @f(%x: i8, %y: i8, %clk: !seq.clock, %go: i1) -> i8 {
  %o, %d = pipeline.unscheduled(%a = %x : i8, %b = %y : i8) clock(%clk)
      go(%go) entryEn(%e) -> (out : i8) {
    %m = arith.muli %a, %b : i8
    %q = arith.divui %m, %b : i8
    %n = arith.muli %q, %a : i8
    %s = arith.shli %n, %b : i8
    %t = arith.addi %s, %q : i8
    pipeline.return %t : i8
  }
  return %o : i8
}
)mlir";

// An 8-bit division takes 7.7 ns.
constexpr double kClockPeriodNs = 8;

struct Schedule : OpRewritePattern<UnscheduledPipelineOp> {
  using OpRewritePattern::OpRewritePattern;
  LogicalResult matchAndRewrite(UnscheduledPipelineOp pipeline,
                                PatternRewriter &rewriter) const override {
    TimingModel model;
    FailureOr<SchedulingProblem> problem = SchedulingProblem::build(
        pipeline, model, toPicoseconds(kClockPeriodNs));
    if (failed(problem))
      return failure();
    FailureOr<quarn::pipeline::Schedule> schedule =
        problem->solve(ScheduleAlgorithm::SDC, 0);
    if (failed(schedule))
      return failure();
    applySchedule(rewriter, pipeline, *schedule);
    return success();
  }
};

struct Materialize : OpRewritePattern<ScheduledPipelineOp> {
  using OpRewritePattern::OpRewritePattern;
  LogicalResult matchAndRewrite(ScheduledPipelineOp pipeline,
                                PatternRewriter &rewriter) const override {
    if (pipeline.isMaterialized())
      return failure();
    return materializeRegisters(rewriter, pipeline);
  }
};

/// Defines the results of the divisions and shifts in pipelines.
struct DefineResults : RewritePattern {
  DefineResults(MLIRContext *context)
      : RewritePattern(MatchAnyOpTypeTag(), 1, context) {}
  LogicalResult matchAndRewrite(Operation *op,
                                PatternRewriter &rewriter) const override {
    if (!isa<arith::DivUIOp, arith::ShLIOp>(op) ||
        !op->getParentOfType<ScheduledPipelineOp>() || op->hasAttr("defined"))
      return failure();
    rewriter.modifyOpInPlace(
        op, [&] { op->setAttr("defined", rewriter.getUnitAttr()); });
    defineArithResult(rewriter, op);
    return success();
  }
};

/// Counts what the rewriter is told of: the sources that scheduling creates
/// and materialization removes, and the unscheduled pipelines replaced.
struct Tally : RewriterBase::Listener {
  void notifyOperationInserted(Operation *op,
                               OpBuilder::InsertPoint previous) override {
    if (isa<SourceOp>(op) && !previous.isSet())
      ++sourcesCreated;
  }
  void notifyOperationErased(Operation *op) override {
    sourcesErased += isa<SourceOp>(op);
    pipelinesErased += isa<UnscheduledPipelineOp>(op);
  }
  unsigned sourcesCreated = 0, sourcesErased = 0, pipelinesErased = 0;
};

std::string print(ModuleOp module) {
  std::string text;
  llvm::raw_string_ostream os(text);
  module.print(os);
  return text;
}

TEST(RewriterEntryPointsTest, PatternsGiveWhatThePassesGive) {
  MLIRContext context;
  context.loadDialect<PipelineDialect, quarn::seq::SeqDialect,
                      arith::ArithDialect, func::FuncDialect>();

  OwningOpRef<ModuleOp> byPasses =
      parseSourceString<ModuleOp>(kPipeline, &context);
  ASSERT_TRUE(byPasses);
  PassManager pm(&context);
  SchedulePassOptions options;
  options.clockPeriod = kClockPeriodNs;
  pm.addPass(createSchedulePass(options));
  pm.addPass(createMaterializeRegistersPass());
  pm.addPass(createDefineArithResultsPass());
  ASSERT_TRUE(succeeded(pm.run(*byPasses)));
  // The pass records the schedule's clock period, which the pattern does
  // not.
  byPasses->walk([](Operation *op) {
    op->removeAttr("defined");
    op->removeAttr("pipeline.schedule");
  });

  OwningOpRef<ModuleOp> byPatterns =
      parseSourceString<ModuleOp>(kPipeline, &context);
  ASSERT_TRUE(byPatterns);
  RewritePatternSet patterns(&context);
  patterns.add<Schedule, Materialize, DefineResults>(&context);
  Tally tally;
  GreedyRewriteConfig config;
  config.setListener(&tally);
  config.enableFolding(false)
      .enableConstantCSE(false)
      .setRegionSimplificationLevel(GreedySimplifyRegionLevel::Disabled);
  ASSERT_TRUE(succeeded(
      applyPatternsGreedily(*byPatterns, std::move(patterns), config)));
  byPatterns->walk([](Operation *op) { op->removeAttr("defined"); });

  std::string expected = print(*byPasses);
  // The pipeline was scheduled over several stages and materialized.
  EXPECT_NE(expected.find("pipeline.stage ^bb2 regs("), std::string::npos)
      << expected;
  EXPECT_EQ(expected.find("pipeline.src"), std::string::npos) << expected;
  EXPECT_EQ(print(*byPatterns), expected);
  EXPECT_GT(tally.sourcesCreated, 0u);
  EXPECT_EQ(tally.sourcesErased, tally.sourcesCreated);
  EXPECT_EQ(tally.pipelinesErased, 1u);
}

} // namespace
