//===- GeneratorTest.cpp - The pipeline generator's verifiable mode -------===//

#include "FuzzSupport.h"
#include "PipelineGenerator.h"

#include "pipeline/PipelineOps.h"

#include "mlir/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {

TEST(PipelineGenerator, VerifiableModeGivesUnmaterializedPipelinesThatVerify) {
  GeneratorOptions options;
  options.onlyVerifiableUnmaterialized = true;
  unsigned numSources = 0, numLatencies = 0, numMultiStage = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    std::unique_ptr<MLIRContext> context = quarn::fuzz::makeFuzzContext();
    quarn::fuzz::DiagnosticCollector diags(*context);
    OwningOpRef<ModuleOp> module =
        generatePipelines(*context, getRandomBytes(seed, 512), options);
    ASSERT_TRUE(succeeded(verify(*module)))
        << "seed " << seed << ":\n"
        << diags.getText() << quarn::fuzz::printOp(*module, true);
    module->walk([&](Operation *op) {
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
    quarn::fuzz::checkTextRoundTrip(*module);
  }
  // The mode must not degenerate to single-stage pipelines without
  // cross-stage traffic.
  EXPECT_GT(numMultiStage, 100u);
  EXPECT_GT(numSources, 100u);
  EXPECT_GT(numLatencies, 50u);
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
