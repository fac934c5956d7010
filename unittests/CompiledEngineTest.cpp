//===- CompiledEngineTest.cpp - Compiled cycles against the interpreter ---===//
//
// The compiled engine against the interpreter, the reference, on the
// hardware pipelines of the co-simulation campaign after `pipeline-prepare`:
// in every cycle of a random run with stalls and resets, done, every output,
// every register and every wire agree.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"
#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/Simulation/Simulator.h"
#include "pipeline/Simulation/Stimulus.h"

#include "mlir/IR/BuiltinOps.h"

#include <gtest/gtest.h>

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::sim;

namespace {

/// Runs both engines on `stimulus` and returns the first disagreement.
static std::optional<std::string>
compare(Simulator &reference, Simulator &compiled, const Stimulus &stimulus) {
  for (size_t t = 0; t < stimulus.getNumCycles(); ++t) {
    stimulus.apply(t, reference);
    stimulus.apply(t, compiled);
    reference.evaluate();
    compiled.evaluate();
    std::string at = "cycle " + std::to_string(t) + ": ";
    if (reference.isDone() != compiled.isDone())
      return at + "done";
    for (unsigned j = 0; j < reference.getPorts().outputs.size(); ++j)
      if (reference.isDone() &&
          reference.getOutputWord(j) != compiled.getOutputWord(j))
        return at + "output " + std::to_string(j);
    for (unsigned r = 0; r < reference.getNumRegisters(); ++r)
      if (reference.getRegisterValue(r) != compiled.getRegisterValue(r))
        return at + "register " + reference.getRegisterName(r).str();
    for (unsigned w = 0; w < reference.getNumWires(); ++w)
      if (reference.getWireValue(w) != compiled.getWireValue(w))
        return at + "wire " + reference.getWireName(w).str();
    reference.clockEdge();
    compiled.clockEdge();
  }
  return std::nullopt;
}

TEST(CompiledEngineTest, AgreesWithTheInterpreterOnCampaignPipelines) {
  unsigned compared = 0, interpreted = 0;
  for (unsigned seed = 0; seed < 60; ++seed) {
    MLIRContext context;
    GeneratorOptions options;
    options.hardwareOps = true;
    options.smallDivisors = seed % 2;
    OwningOpRef<ModuleOp> module =
        generatePipelines(context, getRandomBytes(seed, 2048), options);
    ASSERT_TRUE(module);
    ASSERT_TRUE(succeeded(runPreparePipeline(*module)));
    llvm::SmallVector<ScheduledPipelineOp> pipelines;
    module->walk([&](ScheduledPipelineOp op) { pipelines.push_back(op); });
    for (auto [index, pipeline] : llvm::enumerate(pipelines)) {
      FailureOr<Simulator> reference =
          Simulator::create(pipeline, /*withWires=*/true, Engine::Interpreted);
      FailureOr<Simulator> compiled =
          Simulator::create(pipeline, /*withWires=*/true, Engine::Compiled);
      ASSERT_TRUE(succeeded(reference) && succeeded(compiled));
      if (!compiled->isCompiled()) {
        ++interpreted;
        continue;
      }
      Stimulus stimulus = makeRandomStimulus(reference->getPorts(), 200, seed);
      std::optional<std::string> difference =
          compare(*reference, *compiled, stimulus);
      EXPECT_FALSE(difference)
          << "seed " << seed << ", pipeline " << index << ": " << *difference;
      ++compared;
    }
  }
  // Every pipeline compiles, those with values wider than 64 bits too.
  EXPECT_EQ(interpreted, 0u);
  EXPECT_GE(compared, 100u);
}

} // namespace
