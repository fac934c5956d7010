//===- GeneratorTest.cpp - The pipeline generator's verifiable mode -------===//

#include "FuzzSupport.h"
#include "PipelineGenerator.h"

#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/Verifier.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/StringSet.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {

/// A generated module with the context that owns it (declared first, so that
/// it outlives the module).
struct Generated {
  std::unique_ptr<MLIRContext> context;
  OwningOpRef<ModuleOp> module;
};

/// Generates the module of `seed`; reports a failure, with the diagnostics
/// and the module, and returns no module when it does not verify.
Generated generateVerified(unsigned seed, const GeneratorOptions &options) {
  Generated generated{quarn::fuzz::makeFuzzContext(), {}};
  quarn::fuzz::DiagnosticCollector diags(*generated.context);
  generated.module =
      generatePipelines(*generated.context, getRandomBytes(seed, 512), options);
  if (succeeded(verify(*generated.module)))
    return generated;
  ADD_FAILURE() << "seed " << seed << ":\n"
                << diags.getText()
                << quarn::fuzz::printOp(*generated.module, true);
  generated.module = nullptr;
  return generated;
}

TEST(PipelineGenerator, VerifiableModeGivesUnmaterializedPipelinesThatVerify) {
  GeneratorOptions options;
  options.onlyVerifiableUnmaterialized = true;
  unsigned numSources = 0, numLatencies = 0, numMultiStage = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    Generated generated = generateVerified(seed, options);
    ASSERT_TRUE(generated.module);
    ModuleOp module = *generated.module;
    module.walk([&](Operation *op) {
      if (auto pipeline = dyn_cast<ScheduledPipelineOp>(op)) {
        EXPECT_FALSE(pipeline.isMaterialized()) << "seed " << seed;
        numMultiStage += pipeline.getBody().getBlocks().size() > 1;
      } else if (isa<UnscheduledPipelineOp>(op)) {
        ADD_FAILURE() << "seed " << seed << ": unscheduled pipeline";
      }
      numSources += isa<SourceOp>(op);
      numLatencies += isa<LatencyOp>(op);
    });
    // Aborts, with a report, when the text does not read back the same.
    quarn::fuzz::checkTextRoundTrip(module);
  }
  // The mode must not degenerate to single-stage pipelines without
  // cross-stage traffic.
  EXPECT_GT(numMultiStage, 100u);
  EXPECT_GT(numSources, 100u);
  EXPECT_GT(numLatencies, 50u);
}

TEST(PipelineGenerator, HardwareModeCoversTheIntegerSubsetAndTheStageFeatures) {
  GeneratorOptions options;
  options.hardwareOps = true;
  llvm::StringSet<> opNames;
  llvm::DenseSet<unsigned> widths, predicates;
  unsigned numMaterialized = 0, numSources = 0, numGated = 0,
           numPassthroughs = 0, numLatencies = 0, numExempt = 0, numReset = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    Generated generated = generateVerified(seed, options);
    ASSERT_TRUE(generated.module);
    ModuleOp module = *generated.module;
    module.walk([&](Operation *op) {
      if (auto pipeline = dyn_cast<ScheduledPipelineOp>(op)) {
        numMaterialized += pipeline.isMaterialized();
        numReset += pipeline.getReset() != nullptr;
        for (size_t i = 0, e = pipeline.getOrderedStages().size(); i < e; ++i)
          numExempt += pipeline.getStageKind(i) == StageStallKind::StallExempt;
      } else if (auto stage = dyn_cast<StageOp>(op)) {
        numGated += !stage.getClockGates().empty();
        numPassthroughs += !stage.getPassthroughs().empty();
      } else if (isa<UnscheduledPipelineOp>(op)) {
        ADD_FAILURE() << "seed " << seed << ": unscheduled pipeline";
      }
      numSources += isa<SourceOp>(op);
      numLatencies += isa<LatencyOp>(op);
      if (auto cmp = dyn_cast<arith::CmpIOp>(op))
        predicates.insert(static_cast<unsigned>(cmp.getPredicate()));
      if (op->getDialect()->getNamespace() != "arith")
        return;
      opNames.insert(op->getName().getStringRef());
      for (Type type : op->getResultTypes()) {
        ASSERT_TRUE(type.isSignlessInteger()) << "seed " << seed;
        widths.insert(type.getIntOrFloatBitWidth());
      }
    });
  }
  for (llvm::StringRef name :
       {"arith.constant", "arith.addi",  "arith.subi",   "arith.muli",
        "arith.divsi",    "arith.divui", "arith.remsi",  "arith.remui",
        "arith.andi",     "arith.ori",   "arith.xori",   "arith.shli",
        "arith.shrsi",    "arith.shrui", "arith.cmpi",   "arith.select",
        "arith.extsi",    "arith.extui", "arith.trunci", "arith.minsi",
        "arith.minui",    "arith.maxsi", "arith.maxui"})
    EXPECT_TRUE(opNames.contains(name)) << name.str();
  EXPECT_EQ(opNames.size(), 23u);
  EXPECT_EQ(predicates.size(), 10u);
  for (unsigned width : {1u, 8u, 63u, 64u, 65u, 128u, 130u})
    EXPECT_TRUE(widths.contains(width)) << width;
  EXPECT_GT(numMaterialized, 100u);
  EXPECT_GT(numSources, 100u);
  EXPECT_GT(numGated, 100u);
  EXPECT_GT(numPassthroughs, 100u);
  EXPECT_GT(numLatencies, 100u);
  EXPECT_GT(numExempt, 50u);
  EXPECT_GT(numReset, 100u);
}

TEST(PipelineGenerator, SameBytesGiveSameModuleAndEmptyBytesGiveOne) {
  std::unique_ptr<MLIRContext> context = quarn::fuzz::makeFuzzContext();
  std::vector<uint8_t> bytes = getRandomBytes(7, 256);
  OwningOpRef<ModuleOp> first = generatePipelines(*context, bytes);
  OwningOpRef<ModuleOp> second = generatePipelines(*context, bytes);
  EXPECT_EQ(quarn::fuzz::printOp(*first, true),
            quarn::fuzz::printOp(*second, true));
  OwningOpRef<ModuleOp> empty = generatePipelines(*context, {});
  EXPECT_FALSE(empty->getBody()->empty());
}

} // namespace
