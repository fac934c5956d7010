//===- CompiledEngineTest.cpp - Compiled cycles against the interpreter ---===//
//
// The compiled engine against the interpreter, the reference, on the
// hardware pipelines of the co-simulation campaign after `pipeline-prepare`:
// in every cycle of a random run with stalls and resets, done, every output,
// every register and every wire agree, with the wires kept and without
// them (then the compiled code keeps in memory only the values that the
// clock edge, the outputs or its other functions read); the rounding
// divisions above 64 bits; and the call into compiled code wherever the JIT
// puts it.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"
#include "Program.h"
#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/Simulation/Simulator.h"
#include "pipeline/Simulation/Stimulus.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Parser/Parser.h"

#include <gtest/gtest.h>

#if defined(__linux__) && defined(__x86_64__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

class CompiledEngineTest : public ::testing::TestWithParam<bool> {};

TEST_P(CompiledEngineTest, AgreesWithTheInterpreterOnCampaignPipelines) {
  bool withWires = GetParam();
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
          Simulator::create(pipeline, withWires, Engine::Interpreted);
      FailureOr<Simulator> compiled =
          Simulator::create(pipeline, withWires, Engine::Compiled);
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

INSTANTIATE_TEST_SUITE_P(Wires, CompiledEngineTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "Kept" : "Dropped";
                         });

// The rounding divisions above 64 bits, on every sign combination with and
// without a remainder, which MLIR's own lowering of `floordivsi` gets wrong.
TEST(CompiledOperationsTest, RoundingDivisionsAbove64Bits) {
  MLIRContext context;
  context.loadDialect<PipelineDialect, quarn::seq::SeqDialect,
                      arith::ArithDialect, func::FuncDialect>();
  constexpr const char *kText = R"mlir(
    func.func @wide(%a: i130, %b: i130, %clk: !seq.clock, %go: i1)
        -> (i130, i130, i130) {
      %f, %c, %u, %done = pipeline.scheduled "wide"(%x = %a : i130, %y = %b : i130)
          clock(%clk) go(%go) entryEn(%s0) -> (f : i130, c : i130, u : i130) {
        %f = arith.floordivsi %x, %y : i130
        %c = arith.ceildivsi %x, %y : i130
        %u = arith.ceildivui %x, %y : i130
        pipeline.return %f, %c, %u : i130, i130, i130
      }
      return %f, %c, %u : i130, i130, i130
    })mlir";
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(kText, &context);
  ASSERT_TRUE(module);
  ASSERT_TRUE(succeeded(runPreparePipeline(*module)));
  ScheduledPipelineOp pipeline;
  module->walk([&](ScheduledPipelineOp op) { pipeline = op; });
  FailureOr<Simulator> reference =
      Simulator::create(pipeline, /*withWires=*/true, Engine::Interpreted);
  FailureOr<Simulator> compiled =
      Simulator::create(pipeline, /*withWires=*/true, Engine::Compiled);
  ASSERT_TRUE(succeeded(reference) && succeeded(compiled));
  ASSERT_TRUE(compiled->isCompiled());
  Stimulus stimulus(reference->getPorts());
  unsigned cycle = 0;
  for (int64_t x : {-7, -6, 7, 6, -1})
    for (int64_t y : {2, -2, 3, -3}) {
      stimulus.addCycle();
      stimulus.set(cycle, Stimulus::kGo, APInt(1, 1));
      stimulus.set(cycle, Stimulus::kFirstInput, APInt(130, x, true));
      stimulus.set(cycle, Stimulus::kFirstInput + 1, APInt(130, y, true));
      ++cycle;
    }
  std::optional<std::string> difference =
      compare(*reference, *compiled, stimulus);
  EXPECT_FALSE(difference) << *difference;
}

// JIT'd code can begin on the first byte of a mapping with nothing mapped
// below; a call into it must not touch the bytes before its entry (the
// sanitizer build's indirect-call check reads them). A function of one
// `ret` at the start of a page above an inaccessible one stands for it.
TEST(CompiledCallTest, CallsCodeThatStartsAMapping) {
#if defined(__linux__) && defined(__x86_64__)
  size_t page = sysconf(_SC_PAGESIZE);
  void *mapping =
      mmap(nullptr, 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto *code = static_cast<unsigned char *>(mapping) + page;
  ASSERT_EQ(mprotect(code, page, PROT_READ | PROT_WRITE), 0);
  code[0] = 0xc3; // ret
  ASSERT_EQ(mprotect(code, page, PROT_READ | PROT_EXEC), 0);
  uint64_t words[1] = {0};
  auto function = reinterpret_cast<sim::detail::CycleFn>(code);
  sim::detail::runCompiledCycle(function, words, nullptr);
  munmap(mapping, 2 * page);
#else
  GTEST_SKIP() << "needs Linux on x86-64";
#endif
}

} // namespace
