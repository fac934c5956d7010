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

static quarn::ToolInputOptions io({/*input=*/"<input file>",
                                   /*output=*/"Output filename",
                                   /*outputValue=*/"filename",
                                   /*chunkAction=*/"Translate",
                                   /*allowsUnregistered=*/true});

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
  files.addInput(io.inputFile);
  llvm::raw_ostream *output;
  if (!files.report(
          quarn::pipeline::addExportVerilogFiles(files.getRunFiles())) ||
      !files.addOutput(io.outputFile, "-o"))
    return 1;
  std::unique_ptr<llvm::MemoryBuffer> input = files.readInput(io.inputFile);
  if (!input || !files.open(io.outputFile, output))
    return 1;

  auto processChunk = [&](std::unique_ptr<llvm::MemoryBuffer> chunk,
                          llvm::raw_ostream &os) {
    MLIRContext context;
    files.holdOutputsOf(&context);
    context.allowUnregisteredDialects(io.allowsUnregistered());
    context.printOpOnDiagnostic(!io.verifyDiagnostics);
    auto sourceMgr = std::make_shared<llvm::SourceMgr>();
    sourceMgr->AddNewSourceBuffer(std::move(chunk), llvm::SMLoc());
    return quarn::runWithToolDiagnostics(
        *sourceMgr, context, files.getRunFiles(), io.verifyDiagnostics,
        [&] { return (*translation)(sourceMgr, os, &context); });
  };
  llvm::StringRef marker = io.splitInputFile ? kDefaultSplitMarker : "";
  if (failed(splitAndProcessBuffer(std::move(input), processChunk, *output,
                                   marker, marker)))
    return 1;
  return files.commit();
}
