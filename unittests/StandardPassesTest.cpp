//===- StandardPassesTest.cpp - MLIR's own passes keep pipelines valid ----===//
//
// Runs each of MLIR's generic transformation passes over the examples and
// over generated pipelines, scheduled and unscheduled, before and after
// register materialization, and checks that every result still verifies and
// simulates exactly like its input on random stimulus: cycle by cycle for
// scheduled pipelines, item by item for unscheduled ones.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"

#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/Simulation/Simulator.h"
#include "token/TokenDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlow.h"
#include "mlir/Dialect/Func/Extensions/InlinerExtension.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Pass/PassRegistry.h"
#include "mlir/Transforms/Passes.h"
#include "llvm/Support/raw_ostream.h"
#include "gtest/gtest.h"

#include <map>
#include <optional>
#include <random>

using namespace mlir;
using namespace quarn::pipeline;

namespace {

/// The passes that users run on any IR, each as a pass pipeline on the
/// module.
const char *const kStandardPasses[] = {
    "canonicalize",
    "cse",
    "sccp",
    "inline",
    "symbol-dce",
    "remove-dead-values",
    "control-flow-sink",
    "topological-sort",
    "loop-invariant-code-motion",
    "loop-invariant-subset-hoisting",
    "mem2reg",
    "sroa",
    "strip-debuginfo",
    "canonicalize{region-simplify=aggressive}",
    "canonicalize,cse,canonicalize",
};

std::string printModule(ModuleOp module) {
  std::string text;
  llvm::raw_string_ostream os(text);
  module->print(os, OpPrintingFlags().printGenericOpForm());
  return text;
}

/// Random stimulus for the functions of a module: per cycle (or item) the
/// control signals and one value per function argument.
struct Stimulus {
  struct Cycle {
    bool go, stall, reset;
    std::vector<uint64_t> args;
  };
  std::vector<Cycle> cycles;

  Stimulus(unsigned seed, unsigned numCycles, unsigned maxArgs) {
    std::mt19937_64 engine(seed);
    for (unsigned i = 0; i < numCycles; ++i) {
      Cycle cycle{engine() % 4 != 0, engine() % 5 == 0, engine() % 16 == 0, {}};
      for (unsigned arg = 0; arg < maxArgs; ++arg)
        cycle.args.push_back(engine());
      cycles.push_back(std::move(cycle));
    }
  }

  /// Returns the value of `value` in cycle `cycle`: the function argument's
  /// stimulus, or one derived from `fallback` for anything else.
  uint64_t get(unsigned cycle, Value value, unsigned fallback) const {
    const std::vector<uint64_t> &args = cycles[cycle].args;
    auto arg = dyn_cast_or_null<BlockArgument>(value);
    unsigned index = arg && isa<func::FuncOp>(arg.getOwner()->getParentOp())
                         ? arg.getArgNumber()
                         : args.size() - 1 - fallback % args.size();
    return args[index];
  }
};

/// Sets the data inputs and the extra inputs of `instance`, the simulation
/// of `pipeline`, for cycle or item `cycle`.
void setInputs(sim::ProgramInstance &instance, PipelineOpInterface pipeline,
               const Stimulus &stimulus, unsigned cycle) {
  const PipelinePorts &ports = instance.getPorts();
  llvm::SmallVector<Value> extra = getExtraInputs(pipeline);
  for (unsigned port = 0; port < ports.inputs.size(); ++port) {
    Value value = port < ports.numDataInputs
                      ? pipeline->getOperand(port)
                      : extra[port - ports.numDataInputs];
    instance.setInput(port, stimulus.get(cycle, value, port));
  }
}

/// Returns what the pipeline of `func` computes under `stimulus`, one line
/// per cycle (scheduled: done and the outputs when done) or per item
/// (unscheduled), or nothing when the simulator does not support it.
std::optional<std::string> simulate(func::FuncOp func,
                                    const Stimulus &stimulus) {
  PipelineOpInterface pipeline = nullptr;
  func.walk([&](PipelineOpInterface op) {
    if (!pipeline)
      pipeline = op;
  });
  if (!pipeline)
    return std::nullopt;
  ScopedDiagnosticHandler silence(func->getContext(),
                                  [](Diagnostic &) { return success(); });
  std::string trace;
  llvm::raw_string_ostream os(trace);
  auto writeOutputs = [&](const sim::ProgramInstance &instance) {
    for (unsigned i = 0; i < instance.getPorts().outputs.size(); ++i)
      os << ' ' << instance.getOutput(i);
    os << '\n';
  };
  if (isa<UnscheduledPipelineOp>(pipeline)) {
    FailureOr<sim::UntimedEvaluator> evaluator =
        sim::UntimedEvaluator::create(pipeline);
    if (failed(evaluator))
      return std::nullopt;
    for (unsigned item = 0; item < stimulus.cycles.size(); ++item) {
      setInputs(*evaluator, pipeline, stimulus, item);
      evaluator->evaluate();
      writeOutputs(*evaluator);
    }
    return trace;
  }
  FailureOr<sim::Simulator> simulator = sim::Simulator::create(pipeline);
  if (failed(simulator))
    return std::nullopt;
  for (unsigned cycle = 0; cycle < stimulus.cycles.size(); ++cycle) {
    const Stimulus::Cycle &controls = stimulus.cycles[cycle];
    simulator->setGo(controls.go);
    simulator->setStall(controls.stall);
    simulator->setReset(controls.reset);
    setInputs(*simulator, pipeline, stimulus, cycle);
    simulator->evaluate();
    os << simulator->isDone();
    if (simulator->isDone())
      writeOutputs(*simulator);
    else
      os << '\n';
    simulator->clockEdge();
  }
  return trace;
}

/// Returns true when some pipeline of `module` holds a block that its stage
/// chain does not reach.
bool hasBlockOffTheChain(ModuleOp module) {
  bool found = false;
  module->walk([&](ScheduledPipelineOp pipeline) {
    found |= pipeline.getOrderedStages().size() !=
             pipeline.getBody().getBlocks().size();
  });
  return found;
}

class StandardPassesTest : public ::testing::Test {
protected:
  StandardPassesTest() {
    registerTransformsPasses();
    DialectRegistry registry;
    registry.insert<PipelineDialect, quarn::seq::SeqDialect,
                    quarn::token::TokenDialect, arith::ArithDialect,
                    cf::ControlFlowDialect, func::FuncDialect>();
    func::registerInlinerExtension(registry);
    context.appendDialectRegistry(registry);
    context.loadAllAvailableDialects();
  }

  /// Simulates every function of `module`, register materialized first, on
  /// `stimulus`; maps each function name to its trace.
  std::map<std::string, std::optional<std::string>>
  simulateAll(ModuleOp module) {
    OwningOpRef<ModuleOp> materialized = materialize(module);
    std::map<std::string, std::optional<std::string>> traces;
    for (auto func : materialized->getOps<func::FuncOp>())
      traces[func.getName().str()] = simulate(func, stimulus);
    return traces;
  }

  /// Runs `pass` on a copy of `module` and reports when the pass fails, its
  /// result does not verify, or a function that `expected` holds a trace of
  /// simulates differently.
  void
  checkPass(ModuleOp module, StringRef pass, const std::string &what,
            const std::map<std::string, std::optional<std::string>> &expected) {
    OwningOpRef<ModuleOp> copy = module.clone();
    std::string diagnostics;
    ScopedDiagnosticHandler handler(&context, [&](Diagnostic &diag) {
      diagnostics += diag.str() + "\n";
      return success();
    });
    PassManager pm(&context);
    std::string error;
    llvm::raw_string_ostream errorOs(error);
    ASSERT_TRUE(succeeded(
        parsePassPipeline(("builtin.module(" + pass + ")").str(), pm, errorOs)))
        << error;
    bool valid = succeeded(pm.run(*copy)) && succeeded(verify(*copy));
    EXPECT_TRUE(valid) << pass.str() << " on " << what << ":\n"
                       << diagnostics << "input:\n"
                       << printModule(module);
    if (!valid)
      return;
    std::map<std::string, std::optional<std::string>> traces =
        simulateAll(*copy);
    for (const auto &[name, trace] : expected) {
      if (!trace)
        continue;
      ++numSimulated;
      EXPECT_EQ(traces[name], trace)
          << pass.str() << " on " << what << " changes what @" << name
          << " computes:\ninput:\n"
          << printModule(module) << "\nresult:\n"
          << printModule(*copy);
    }
  }

  /// Runs every standard pass on `module`. Remove-dead-values, like on any
  /// function, needs the blocks that no branch reaches removed first.
  void checkAllPasses(ModuleOp module, const std::string &what) {
    ASSERT_TRUE(succeeded(verify(module))) << what;
    bool offChain = hasBlockOffTheChain(module);
    std::map<std::string, std::optional<std::string>> expected =
        simulateAll(module);
    for (StringRef pass : kStandardPasses) {
      if (offChain && pass == "remove-dead-values")
        continue;
      checkPass(module, pass, what, expected);
    }
  }

  /// Returns `module` register materialized.
  OwningOpRef<ModuleOp> materialize(ModuleOp module) {
    OwningOpRef<ModuleOp> copy = module.clone();
    PassManager pm(&context);
    pm.addPass(createMaterializeRegistersPass());
    EXPECT_TRUE(succeeded(pm.run(*copy)));
    return copy;
  }

  /// Removes the functions of `module` that do not verify.
  void keepVerifying(ModuleOp module) {
    ScopedDiagnosticHandler silence(&context,
                                    [](Diagnostic &) { return success(); });
    for (auto func : llvm::make_early_inc_range(module.getOps<func::FuncOp>()))
      if (failed(verify(func)))
        func.erase();
  }

  MLIRContext context;
  Stimulus stimulus{/*seed=*/1, /*numCycles=*/48, /*maxArgs=*/16};
  /// Number of pass results compared with their input in simulation.
  unsigned numSimulated = 0;
};

TEST_F(StandardPassesTest, ExamplesStayValid) {
  for (const char *name : {"multiply-accumulate.mlir", "stalling-pipeline.mlir",
                           "unscheduled-latency.mlir"}) {
    std::string path = std::string(QUARN_EXAMPLES_DIR) + "/" + name;
    OwningOpRef<ModuleOp> module = parseSourceFile<ModuleOp>(path, &context);
    ASSERT_TRUE(module) << path;
    checkAllPasses(*module, name);
    checkAllPasses(*materialize(*module), std::string(name) + ", materialized");
  }
}

TEST_F(StandardPassesTest, GeneratedPipelinesStayValid) {
  for (unsigned seed = 0; seed < 200; ++seed) {
    // Every other seed without `f32`, so that the simulator takes all of it.
    GeneratorOptions anyForm, unmaterialized;
    anyForm.onlyIntegerTypes = seed % 2 == 1;
    unmaterialized = anyForm;
    unmaterialized.onlyVerifiableUnmaterialized = true;
    std::vector<uint8_t> bytes = getRandomBytes(seed, 512);
    std::string what = "seed " + std::to_string(seed);
    OwningOpRef<ModuleOp> module =
        generatePipelines(context, bytes, unmaterialized);
    checkAllPasses(*module, what + ", unmaterialized");
    checkAllPasses(*materialize(*module), what + ", materialized");

    // Any form: unscheduled pipelines, materialized ones and blocks off the
    // stage chain, without the functions that break a rule.
    OwningOpRef<ModuleOp> anyFormModule =
        generatePipelines(context, bytes, anyForm);
    keepVerifying(*anyFormModule);
    checkAllPasses(*anyFormModule, what + ", any form");
  }
  // The comparison must not degenerate to pipelines the simulator rejects.
  EXPECT_GT(numSimulated, 5000u);
}

} // namespace
