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

#include "ToolDiagnostics.h"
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

/// Returns whether `--mlir-diagnostic-verbosity-level` shows diagnostics of
/// severity `kind`.
static bool isShownAt(DiagnosticSeverity kind, VerbosityLevel level) {
  switch (kind) {
  case DiagnosticSeverity::Error:
  case DiagnosticSeverity::Note:
    return true;
  case DiagnosticSeverity::Warning:
    return level != VerbosityLevel::ErrorsOnly;
  case DiagnosticSeverity::Remark:
    return level == VerbosityLevel::ErrorsWarningsAndRemarks;
  }
  llvm_unreachable("unknown diagnostic severity");
}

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
  // pipeline parser then reports an empty error, which is left out. The
  // files that the passes write are outputs of the run, put in place with
  // `-o` once the whole run has succeeded. The
  // diagnostics that the passes report in files other than the input (an
  // operator library) show an excerpt of their lines, for as long as the
  // context lives.
  quarn::ToolFiles files("pipeline-opt");
  std::string inputName;
  auto setupPasses = [&cl, &inputName, &files](PassManager &passes) {
    files.holdOutputsOf(passes.getContext());
    if (!cl.shouldVerifyDiagnostics())
      passes.getContext()->getDiagEngine().registerHandler(
          quarn::getOtherFileDiagnosticHandler(
              inputName, cl.shouldShowNotes(), [&cl](DiagnosticSeverity kind) {
                return isShownAt(kind, cl.getDiagnosticVerbosityLevel());
              }));
    ScopedDiagnosticHandler dropEmpty(passes.getContext(), [](Diagnostic &d) {
      return success(d.getSeverity() == DiagnosticSeverity::Error &&
                     isa<UnknownLoc>(d.getLocation()) && d.str().empty());
    });
    return cl.setupPassPipeline(passes);
  };

  files.addInput(inputFile);
  llvm::raw_ostream *output;
  if (!files.addOutput(outputFile, "-o"))
    return 1;
  // The pass pipeline is built once before the run, for the files that its
  // passes write; one that does not build ends the run here.
  {
    MLIRContext scratch(registry, MLIRContext::Threading::DISABLED);
    PassManager passes(&scratch, ModuleOp::getOperationName(),
                       OpPassManager::Nesting::Implicit);
    if (failed(setupPasses(passes)))
      return 1;
    for (const quarn::pipeline::PassOutputFile &file :
         quarn::pipeline::getPassOutputFiles(passes))
      if (!files.addOutput(file.path, file.option))
        return 1;
  }
  MlirOptMainConfig config = cl;
  config.setPassPipelineSetupFn(setupPasses);
  std::unique_ptr<llvm::MemoryBuffer> input = files.readInput(inputFile);
  if (!input || !files.open(outputFile, output))
    return 1;
  inputName = input->getBufferIdentifier().str();
  if (failed(MlirOptMain(*output, std::move(input), registry, config)))
    return 1;
  return files.commit();
}
