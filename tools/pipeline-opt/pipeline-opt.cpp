//===- pipeline-opt.cpp - The pipeline dialect's opt driver ---------------===//
//
// MLIR's opt driver with the `pipeline` dialect and the dialects its IR is
// usually written with, the pipeline passes and MLIR's generic
// transformation passes (`-canonicalize`, `-cse`, `-inline`, ...).
//
// The output follows the tools' rule for files: `-o` naming the input is
// refused before anything is opened, and an existing file is replaced only
// when the run succeeds.
//
//===----------------------------------------------------------------------===//

#include "ToolDialects.h"
#include "ToolFiles.h"
#include "ToolOptions.h"
#include "pipeline/Conversion/FuncToPipeline.h"
#include "pipeline/Passes.h"

#include "mlir/Dialect/Func/Extensions/InlinerExtension.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/DialectRegistry.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Tools/mlir-opt/MlirOptMain.h"
#include "mlir/Transforms/Passes.h"

using namespace mlir;

int main(int argc, char **argv) {
  quarn::setUpToolOptions("pipeline-opt");
  quarn::pipeline::registerPipelinePasses();
  quarn::pipeline::registerPreparePipeline();
  quarn::pipeline::registerFuncToPipelinePasses();
  quarn::pipeline::registerHardwareFlowPipeline();
  registerTransformsPasses();
  DialectRegistry registry;
  quarn::registerToolDialects(registry);
  func::registerInlinerExtension(registry);
  auto [inputFile, outputFile] = registerAndParseCLIOptions(
      argc, argv, "Pipeline dialect optimizer driver\n", registry);
  MlirOptMainConfig cl = MlirOptMainConfig::createFromCLOptions();
  if (cl.shouldShowDialects() || cl.shouldListPasses())
    return asMainReturnCode(
        MlirOptMain(argc, argv, inputFile, outputFile, registry));

  // A pass option that does not parse has printed its own message; the
  // pipeline parser then reports an empty error, which is left out (the run
  // fails all the same, with -verify-diagnostics too).
  MlirOptMainConfig config = cl;
  bool badPipeline = false;
  config.setPassPipelineSetupFn([&cl, &badPipeline](PassManager &passes) {
    ScopedDiagnosticHandler dropEmpty(passes.getContext(), [](Diagnostic &d) {
      return success(d.getSeverity() == DiagnosticSeverity::Error &&
                     isa<UnknownLoc>(d.getLocation()) && d.str().empty());
    });
    LogicalResult result = cl.setupPassPipeline(passes);
    badPipeline |= failed(result);
    return result;
  });

  quarn::ToolFiles files("pipeline-opt");
  files.addInput(inputFile);
  llvm::raw_ostream *output;
  if (!files.addOutput(outputFile, "-o"))
    return 1;
  std::unique_ptr<llvm::MemoryBuffer> input = files.readInput(inputFile);
  if (!input || !files.open(outputFile, output))
    return 1;
  if (failed(MlirOptMain(*output, std::move(input), registry, config)) ||
      badPipeline)
    return 1;
  return files.commit();
}
