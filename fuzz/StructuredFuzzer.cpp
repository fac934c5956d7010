//===- StructuredFuzzer.cpp - Fuzzes pipelines built through C++ ----------===//
//
// The input bytes steer the pipeline generator (in hardware mode after a
// first byte 'H'). A function whose pipeline verifies must pass the text
// round trip; one whose pipeline does not must fail with exactly one error.
// Either way the naming hooks and the stage queries must cope.
//
//===----------------------------------------------------------------------===//

#include "FuzzSupport.h"
#include "PipelineGenerator.h"

#include "pipeline/PipelineOps.h"

#include "mlir/IR/Verifier.h"

#include <cstddef>
#include <cstdint>

using namespace mlir;

/// Returns true when the segment sizes of every pipeline and stage in `root`
/// add up to their operands, which the stage queries presuppose.
static bool hasConsistentSegments(Operation *root) {
  bool consistent = true;
  auto check = [&](Operation *op, llvm::ArrayRef<int32_t> sizes) {
    int64_t total = 0;
    for (int32_t size : sizes) {
      if (size < 0)
        consistent = false;
      total += size;
    }
    if (total != op->getNumOperands())
      consistent = false;
  };
  root->walk([&](Operation *op) {
    if (auto pipeline = dyn_cast<quarn::pipeline::ScheduledPipelineOp>(op))
      check(op, pipeline.getProperties().operandSegmentSizes);
    else if (auto stage = dyn_cast<quarn::pipeline::StageOp>(op))
      check(op, stage.getProperties().operandSegmentSizes);
  });
  return consistent;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<MLIRContext> context = quarn::fuzz::makeFuzzContext();
  quarn::fuzz::DiagnosticCollector diags(*context);
  // A first byte of 'H' asks for the pipelines that hardware runs, which
  // all verify; any other input steers the generator as it is.
  quarn::pipeline::GeneratorOptions options;
  llvm::ArrayRef<uint8_t> bytes(data, size);
  if (!bytes.empty() && bytes.front() == 'H') {
    options.hardwareOps = true;
    options.smallDivisors = true;
    bytes = bytes.drop_front();
  }
  OwningOpRef<ModuleOp> module =
      quarn::pipeline::generatePipelines(*context, bytes, options);
  quarn::fuzz::checkValueNameHooks(*module);
  if (hasConsistentSegments(*module))
    quarn::fuzz::exerciseStageQueries(*module);

  // Each function holds one pipeline, which breaks at most one rule; MLIR
  // verifies functions independently, so each is checked on its own, and
  // each one that verifies goes through the round trip in a module of its
  // own.
  for (Operation &function : module->getBody()->getOperations()) {
    diags.clear();
    if (succeeded(verify(&function))) {
      OwningOpRef<ModuleOp> single = ModuleOp::create(function.getLoc());
      single->getBody()->push_back(function.clone());
      quarn::fuzz::checkTextRoundTrip(*single);
      continue;
    }
    if (diags.getNumErrors() != 1)
      quarn::fuzz::reportFault(
          "invalid IR fails with exactly one error",
          quarn::fuzz::printOp(&function, /*generic=*/true),
          std::to_string(diags.getNumErrors()) + " errors", diags.getText());
  }
  return 0;
}
