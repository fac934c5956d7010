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
#include "mlir/IR/Verifier.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Pass/PassRegistry.h"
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

namespace {
/// Verifies the operation it runs on, which is left unchanged.
struct VerifyInputPass : public PassWrapper<VerifyInputPass, OperationPass<>> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(VerifyInputPass)

  StringRef getArgument() const override { return "pipeline-verify-input"; }
  StringRef getDescription() const override {
    return "Verify the input (pipeline-opt runs it first)";
  }
  void runOnOperation() override {
    markAllAnalysesPreserved();
    if (failed(verify(getOperation())))
      signalPassFailure();
  }
};
} // namespace

int main(int argc, char **argv) {
  quarn::setUpToolOptions("pipeline-opt");
  quarn::pipeline::registerPipelinePasses();
  quarn::pipeline::registerPreparePipeline();
  quarn::pipeline::registerFuncToPipelinePasses();
  quarn::pipeline::registerHardwareFlowPipeline();
  registerTransformsPasses();
  PassRegistration<VerifyInputPass>();
  DialectRegistry registry;
  quarn::registerToolDialects(registry);
  func::registerInlinerExtension(registry);
  auto [inputFile, outputFile] = registerAndParseCLIOptions(
      argc, argv, "Pipeline dialect optimizer driver\n", registry);
  MlirOptMainConfig cl = MlirOptMainConfig::createFromCLOptions();
  if (cl.shouldShowDialects() || cl.shouldListPasses())
    return asMainReturnCode(
        MlirOptMain(argc, argv, inputFile, outputFile, registry));

  // The diagnostics that name files other than the input go through the
  // tools' handler (ToolDiagnostics.h), which must come after MLIR's; the
  // first point where a handler can be added after MLIR's is the setup of
  // the pass pipeline, after parsing. So the input is parsed without being
  // verified, and verified by the first pass instead. A pass option that
  // does not parse has printed its own message; the pipeline parser then
  // reports an empty error, which is left out. The files that the passes
  // read are inputs of the run, and those they write outputs, put in place
  // with `-o` once the whole run has succeeded.
  quarn::ToolFiles files("pipeline-opt");
  quarn::OtherFileDiagnostics otherFiles;
  otherFiles.files = &files.getRunFiles();
  otherFiles.showNotes = cl.shouldShowNotes();
  bool unexpected = false;
  if (!cl.shouldVerifyDiagnostics())
    otherFiles.isShown = [&cl](DiagnosticSeverity kind) {
      return isShownAt(kind, cl.getDiagnosticVerbosityLevel());
    };
  else if (cl.verifyDiagnosticsLevel() ==
           SourceMgrDiagnosticVerifierHandler::Level::All)
    otherFiles.mode = quarn::OtherFileDiagnostics::Mode::Unexpected;
  else
    otherFiles.mode = quarn::OtherFileDiagnostics::Mode::Dropped;
  otherFiles.unexpected = &unexpected;
  auto setupPasses = [&](PassManager &passes) {
    MLIRContext *context = passes.getContext();
    files.holdOutputsOf(context);
    context->getDiagEngine().registerHandler(
        quarn::getOtherFileDiagnosticHandler(otherFiles));
    ScopedDiagnosticHandler dropEmpty(context, [](Diagnostic &d) {
      return success(d.getSeverity() == DiagnosticSeverity::Error &&
                     isa<UnknownLoc>(d.getLocation()) && d.str().empty());
    });
    if (cl.shouldVerifyOnParsing())
      passes.addPass(std::make_unique<VerifyInputPass>());
    return cl.setupPassPipeline(passes);
  };

  files.addInput(inputFile);
  llvm::raw_ostream *output;
  // The pass pipeline is built once before the run, for the files that its
  // passes read and write; one that does not build ends the run here.
  {
    MLIRContext scratch(registry, MLIRContext::Threading::DISABLED);
    PassManager passes(&scratch, ModuleOp::getOperationName(),
                       OpPassManager::Nesting::Implicit);
    if (failed(setupPasses(passes)))
      return 1;
    std::vector<quarn::pipeline::PassFile> passFiles =
        quarn::pipeline::getPassFiles(passes);
    for (const quarn::pipeline::PassFile &file : passFiles)
      if (!file.isOutput)
        files.addInput(file.path, file.option);
    if (!files.addOutput(outputFile, "-o"))
      return 1;
    for (const quarn::pipeline::PassFile &file : passFiles)
      if (file.isOutput && !files.addOutput(file.path, file.option))
        return 1;
  }
  MlirOptMainConfig config = cl;
  config.setPassPipelineSetupFn(setupPasses);
  config.verifyOnParsing(false);
  std::unique_ptr<llvm::MemoryBuffer> input = files.readInput(inputFile);
  if (!input || !files.open(outputFile, output))
    return 1;
  otherFiles.input = input->getBufferIdentifier().str();
  // MLIR keeps the input's text for the whole run.
  if (!cl.shouldVerifyDiagnostics())
    otherFiles.inputText = input->getBuffer();
  if (failed(MlirOptMain(*output, std::move(input), registry, config)) ||
      unexpected)
    return 1;
  return files.commit();
}
