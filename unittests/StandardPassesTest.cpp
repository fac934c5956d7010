//===- StandardPassesTest.cpp - MLIR's own passes keep pipelines valid ----===//
//
// Runs each of MLIR's generic transformation passes over the examples and
// over generated pipelines, scheduled and unscheduled, before and after
// register materialization, and checks that every result still verifies.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"

#include "pipeline/Passes.h"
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

  /// Runs `pipeline` on a copy of `module` and reports when the pass fails
  /// or its result does not verify.
  void checkPass(ModuleOp module, StringRef pass, const std::string &what) {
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
    EXPECT_TRUE(succeeded(pm.run(*copy)) && succeeded(verify(*copy)))
        << pass.str() << " on " << what << ":\n"
        << diagnostics << "input:\n"
        << printModule(module);
  }

  /// Runs every standard pass on `module`. Remove-dead-values, like on any
  /// function, needs the blocks that no branch reaches removed first.
  void checkAllPasses(ModuleOp module, const std::string &what) {
    ASSERT_TRUE(succeeded(verify(module))) << what;
    bool offChain = hasBlockOffTheChain(module);
    for (StringRef pass : kStandardPasses) {
      if (offChain && pass == "remove-dead-values")
        continue;
      checkPass(module, pass, what);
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
};

std::vector<uint8_t> randomBytes(unsigned seed, size_t count) {
  std::mt19937 engine(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t &byte : bytes)
    byte = static_cast<uint8_t>(engine());
  return bytes;
}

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
  GeneratorOptions unmaterialized;
  unmaterialized.onlyVerifiableUnmaterialized = true;
  for (unsigned seed = 0; seed < 300; ++seed) {
    std::vector<uint8_t> bytes = randomBytes(seed, 512);
    std::string what = "seed " + std::to_string(seed);
    OwningOpRef<ModuleOp> module =
        generatePipelines(context, bytes, unmaterialized);
    checkAllPasses(*module, what + ", unmaterialized");
    checkAllPasses(*materialize(*module), what + ", materialized");

    // Any form: unscheduled pipelines, materialized ones and blocks off the
    // stage chain, without the functions that break a rule.
    OwningOpRef<ModuleOp> anyForm = generatePipelines(context, bytes);
    keepVerifying(*anyForm);
    checkAllPasses(*anyForm, what + ", any form");
  }
}

} // namespace
