//===- SimulationPropertyTest.cpp - Timed against untimed -----------------===//
//
// The timed simulation of a pipeline without clock gates must deliver, at the
// cycles where done is 1, the untimed results of the accepted items in order,
// less the items it reports lost or flushed by a reset and those still in
// flight at the end. Checked on random stimulus (with stalls, resets and
// held extra inputs) for the examples and for generated pipelines with
// stalls, exempt stages, resets and latency regions, after register
// materialization. The untimed results before and after materialization
// must agree as well.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"
#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/Simulation/Simulator.h"
#include "pipeline/Simulation/Stimulus.h"
#include "seq/SeqDialect.h"
#include "token/TokenDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlow.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::sim;

namespace {

using Values = std::vector<llvm::APInt>;

/// Records the items the timed simulation delivers, loses and flushes.
struct ItemLog : CycleObserver {
  std::vector<std::pair<uint64_t, Values>> delivered;
  std::vector<uint64_t> lost, flushed;

  void onCycle(const Simulator &simulator) override {
    if (!simulator.isDone())
      return;
    Values outputs;
    for (unsigned j = 0; j < simulator.getPorts().outputs.size(); ++j)
      outputs.push_back(simulator.getOutput(j));
    delivered.emplace_back(
        *simulator.getItemInStage(simulator.getNumStages() - 1), outputs);
  }
  void onLost(uint64_t, unsigned, uint64_t item) override {
    lost.push_back(item);
  }
  void onFlushed(uint64_t, unsigned, uint64_t item) override {
    flushed.push_back(item);
  }
};

static Values untimedOutputs(const ProgramInstance &instance) {
  Values outputs;
  for (unsigned j = 0; j < instance.getPorts().outputs.size(); ++j)
    outputs.push_back(instance.getOutput(j));
  return outputs;
}

/// Checks the property for `timed` (materialized) on `stimulus`, against the
/// untimed evaluation of the same pipeline and of `unmaterialized`.
static void checkTimedAgainstUntimed(PipelineOpInterface timed,
                                     PipelineOpInterface unmaterialized,
                                     const Stimulus &stimulus,
                                     const std::string &where) {
  SCOPED_TRACE(where);
  FailureOr<Simulator> simulator = Simulator::create(timed);
  FailureOr<UntimedEvaluator> untimed = UntimedEvaluator::create(timed);
  FailureOr<UntimedEvaluator> before = UntimedEvaluator::create(unmaterialized);
  ASSERT_TRUE(succeeded(simulator) && succeeded(untimed) && succeeded(before));
  ItemLog log;
  simulator->addObserver(&log);
  RunSummary summary = simulate(*simulator, stimulus, nullptr);

  // The untimed results of the accepted items.
  const PipelinePorts &interface = untimed->getPorts();
  std::vector<Values> expected;
  for (size_t t = 0; t < stimulus.getNumCycles(); ++t) {
    bool stall =
        interface.hasStall && stimulus.get(t, Stimulus::kStall).getBoolValue();
    if (!stimulus.get(t, Stimulus::kGo).getBoolValue() ||
        (stall && interface.stallHoldsEntry))
      continue;
    stimulus.apply(t, *untimed);
    untimed->evaluate();
    stimulus.apply(t, *before);
    before->evaluate();
    expected.push_back(untimedOutputs(*untimed));
    ASSERT_EQ(untimedOutputs(*before), expected.back()) << "item " << t;
  }
  ASSERT_EQ(summary.accepted, expected.size());

  // Each accepted item ends exactly one way; delivered ones in order and
  // with their untimed results.
  std::map<uint64_t, int> fate;
  uint64_t previous = 0;
  for (auto [index, entry] : llvm::enumerate(log.delivered)) {
    auto &[item, outputs] = entry;
    ASSERT_LT(item, expected.size());
    EXPECT_TRUE(index == 0 || item > previous) << "item " << item;
    previous = item;
    EXPECT_EQ(outputs, expected[item]) << "item " << item;
    ++fate[item];
  }
  for (uint64_t item : llvm::concat<uint64_t>(log.lost, log.flushed))
    ++fate[item];
  simulator->setGo(false);
  simulator->evaluate();
  for (unsigned k = 1; k < simulator->getNumStages(); ++k)
    if (std::optional<uint64_t> item = simulator->getItemInStage(k))
      ++fate[*item];
  for (uint64_t item = 0; item < expected.size(); ++item)
    EXPECT_EQ(fate[item], 1) << "item " << item;
  EXPECT_EQ(fate.size(), expected.size());
}

class SimulationPropertyTest : public ::testing::Test {
protected:
  SimulationPropertyTest() {
    context.loadDialect<PipelineDialect, quarn::seq::SeqDialect,
                        quarn::token::TokenDialect, arith::ArithDialect,
                        cf::ControlFlowDialect, func::FuncDialect>();
  }

  /// Returns a materialized copy of `module`.
  OwningOpRef<ModuleOp> materialize(ModuleOp module) {
    OwningOpRef<ModuleOp> copy = module.clone();
    PassManager passes(&context);
    passes.addPass(createMaterializeRegistersPass());
    EXPECT_TRUE(succeeded(passes.run(*copy)));
    return copy;
  }

  static llvm::SmallVector<PipelineOpInterface> getPipelines(ModuleOp module) {
    llvm::SmallVector<PipelineOpInterface> pipelines;
    module->walk([&](ScheduledPipelineOp op) { pipelines.push_back(op); });
    return pipelines;
  }

  MLIRContext context;
};

TEST_F(SimulationPropertyTest, ExamplesDeliverTheirUntimedResults) {
  for (const char *name : {"multiply-accumulate", "stalling-pipeline"}) {
    std::string path = std::string(QUARN_EXAMPLES_DIR) + "/" + name + ".mlir";
    OwningOpRef<ModuleOp> module = parseSourceFile<ModuleOp>(path, &context);
    ASSERT_TRUE(module) << path;
    OwningOpRef<ModuleOp> materialized = materialize(*module);
    PipelineOpInterface before = getPipelines(*module).front();
    PipelineOpInterface after = getPipelines(*materialized).front();
    FailureOr<Simulator> simulator = Simulator::create(after);
    ASSERT_TRUE(succeeded(simulator));
    for (uint64_t seed = 0; seed < 20; ++seed)
      checkTimedAgainstUntimed(
          after, before, makeRandomStimulus(simulator->getPorts(), 200, seed),
          std::string(name) + " seed " + std::to_string(seed));
  }
}

TEST_F(SimulationPropertyTest, GeneratedPipelinesDeliverTheirUntimedResults) {
  GeneratorOptions options;
  options.onlyVerifiableUnmaterialized = true;
  // Pipelines with types the simulator does not hold (floating point) are
  // rejected with a message naming the type; the rest are checked, until
  // 300 pipelines are.
  std::string rejection;
  ScopedDiagnosticHandler handler(&context, [&](Diagnostic &diagnostic) {
    rejection = diagnostic.str();
    return success();
  });
  unsigned checked = 0;
  for (unsigned seed = 0; checked < 300 && seed < 5000; ++seed) {
    std::mt19937 engine(seed);
    std::vector<uint8_t> bytes(256);
    for (uint8_t &byte : bytes)
      byte = static_cast<uint8_t>(engine());
    OwningOpRef<ModuleOp> module = generatePipelines(context, bytes, options);
    ASSERT_TRUE(succeeded(verify(*module))) << "seed " << seed;
    OwningOpRef<ModuleOp> materialized = materialize(*module);
    llvm::SmallVector<PipelineOpInterface> before = getPipelines(*module);
    llvm::SmallVector<PipelineOpInterface> after = getPipelines(*materialized);
    ASSERT_EQ(before.size(), after.size());
    for (auto [index, pipeline] : llvm::enumerate(after)) {
      FailureOr<Simulator> simulator = Simulator::create(pipeline);
      if (failed(simulator)) {
        llvm::StringRef message(rejection);
        EXPECT_TRUE(message.starts_with("cannot simulate a value of type") ||
                    message.starts_with("cannot simulate output"))
            << message.str();
        // The generator's only type that the simulator does not hold.
        EXPECT_TRUE(message.contains("f32")) << message.str();
        continue;
      }
      checkTimedAgainstUntimed(
          pipeline, before[index],
          makeRandomStimulus(simulator->getPorts(), 64, seed),
          "seed " + std::to_string(seed) + " pipeline " +
              std::to_string(index));
      ++checked;
    }
  }
  RecordProperty("checked", checked);
  // A simulator that refused pipelines it should take would check fewer.
  EXPECT_EQ(checked, 300u);
}

} // namespace
