//===- pipeline-translate.cpp - Translations out of the pipeline dialect --===//
//
// The translation driver with the dialects of pipeline-opt and the
// SystemVerilog export:
//   pipeline-translate --export-verilog FILE.mlir -o OUT.sv
//   pipeline-translate --export-verilog-testbench --stimulus=STIM.csv
//       --testbench-output=RTL.csv FILE.mlir -o TB.sv
//
// It takes MLIR's translation options and its own rule for files: an output
// that names an input or another output is refused before anything is
// opened, and the output replaces an existing file only once complete.
//
//===----------------------------------------------------------------------===//

#include "ToolDiagnostics.h"
#include "ToolFiles.h"
#include "ToolOptions.h"
#include "pipeline/Target/ExportVerilog.h"

#include "mlir/IR/AsmState.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/Support/ToolUtilities.h"
#include "mlir/Tools/mlir-translate/Translation.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/InitLLVM.h"
#include "llvm/Support/SourceMgr.h"

using namespace mlir;
namespace cl = llvm::cl;

// `--help` shows the tool's own options apart from MLIR's.
static cl::OptionCategory fileCategory("Input and output options");

static cl::opt<std::string> inputFile(cl::Positional, cl::desc("<input file>"),
                                      cl::init("-"), cl::cat(fileCategory));
static cl::opt<std::string> outputFile("o", cl::desc("Output filename"),
                                       cl::value_desc("filename"),
                                       cl::init("-"), cl::cat(fileCategory));
static cl::opt<bool>
    allowUnregistered("allow-unregistered-dialect",
                      cl::desc("Allow operations of unregistered dialects"),
                      cl::cat(fileCategory));
static cl::opt<bool> splitInputFile(
    "split-input-file",
    cl::desc("Translate each chunk of the input, split at '// -----', on its "
             "own"),
    cl::cat(fileCategory));
static cl::opt<bool> verifyDiagnostics(
    "verify-diagnostics",
    cl::desc("Check the diagnostics against the expected-* comments of the "
             "input"),
    cl::cat(fileCategory));

int main(int argc, char **argv) {
  llvm::InitLLVM init(argc, argv);
  quarn::setUpToolOptions("pipeline-translate");
  quarn::pipeline::registerExportVerilogTranslations();
  cl::opt<const Translation *, false, TranslationParser> translation(
      cl::desc("Translation to perform"), cl::Required);
  registerAsmPrinterCLOptions();
  registerMLIRContextCLOptions();
  registerTranslationCLOptions();
  cl::ParseCommandLineOptions(argc, argv, "Pipeline dialect translations\n");

  quarn::ToolFiles files("pipeline-translate");
  files.addInput(inputFile);
  llvm::raw_ostream *output;
  if (!files.report(
          quarn::pipeline::addExportVerilogFiles(files.getRunFiles())) ||
      !files.addOutput(outputFile, "-o"))
    return 1;
  std::unique_ptr<llvm::MemoryBuffer> input = files.readInput(inputFile);
  if (!input || !files.open(outputFile, output))
    return 1;

  auto processChunk = [&](std::unique_ptr<llvm::MemoryBuffer> chunk,
                          llvm::raw_ostream &os) {
    MLIRContext context;
    context.allowUnregisteredDialects(allowUnregistered);
    context.printOpOnDiagnostic(!verifyDiagnostics);
    auto sourceMgr = std::make_shared<llvm::SourceMgr>();
    sourceMgr->AddNewSourceBuffer(std::move(chunk), llvm::SMLoc());
    return quarn::processWithDiagnostics(
        *sourceMgr, context, verifyDiagnostics,
        [&] { return (*translation)(sourceMgr, os, &context); });
  };
  llvm::StringRef marker = splitInputFile ? kDefaultSplitMarker : "";
  if (failed(splitAndProcessBuffer(std::move(input), processChunk, *output,
                                   marker, marker)))
    return 1;
  return files.commit();
}
