//===- TranslateRegistration.cpp - The SystemVerilog translations ---------===//

#include "pipeline/Support/OutputFile.h"
#include "pipeline/Target/ExportVerilog.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlow.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Tools/mlir-translate/Translation.h"
#include "pipeline/PipelineOps.h"
#include "seq/SeqDialect.h"
#include "token/TokenDialect.h"

using namespace mlir;

// Makes the SystemVerilog exports available to an mlir-translate style driver, as one translation
// for the modules and one that adds a testbench replaying a stimulus file. Both callbacks read a
// single shared options object that exists once per process. Registration has to run before the
// command line is parsed, because creating that object is what declares the options. The values
// are read later, when a translation is called or the run's files are listed.
static void registerDialects(DialectRegistry &registry) {
  registry.insert<quarn::pipeline::PipelineDialect, quarn::seq::SeqDialect,
                  quarn::token::TokenDialect, arith::ArithDialect,
                  cf::ControlFlowDialect, func::FuncDialect>();
}

namespace {
/// Options of the translation driver's command line, as MLIR's own
/// translations declare theirs: made when the translations are registered.
struct TranslationOptions {
  llvm::cl::opt<std::string> modulePrefix{
      "verilog-module-prefix",
      llvm::cl::desc("Put before the name of every exported module"),
      llvm::cl::init("")};
  llvm::cl::opt<std::string> stimulus{
      "stimulus", llvm::cl::desc("Stimulus CSV that the testbench replays"),
      llvm::cl::init("")};
  llvm::cl::opt<std::string> testbenchOutput{
      "testbench-output",
      llvm::cl::desc("Output CSV that the testbench writes"),
      llvm::cl::init("rtl.csv")};
  llvm::cl::opt<std::string> testbenchState{
      "testbench-state",
      llvm::cl::desc("State CSV that the testbench writes: every register, "
                     "valid bit and output per cycle"),
      llvm::cl::init("")};
  llvm::cl::opt<std::string> testbenchVectors{
      "testbench-vectors",
      llvm::cl::desc("Write the stimulus to this file, which the testbench "
                     "reads with $readmemh"),
      llvm::cl::init("")};
  llvm::cl::opt<bool> testbenchOnly{
      "testbench-only",
      llvm::cl::desc("Write the testbench without the module under test"),
      llvm::cl::init(false)};
  llvm::cl::opt<bool> resetClearsData{
      "verilog-reset-data",
      llvm::cl::desc("Reset clears the data and latency registers as well "
                     "as the valid bits"),
      llvm::cl::init(false)};

  /// The translation driver verifies the module it parses before it calls
  /// a translation.
  quarn::pipeline::ExportVerilogOptions getExportOptions() const {
    // The values are positional, so their order has to follow that of the fields in
    // ExportVerilogOptions.
    return {modulePrefix, resetClearsData, /*inputVerified=*/true};
  }
};
} // namespace

// The first call constructs the options, which add themselves to LLVM's global parser. Later calls
// return the same object; a second instance would declare the same option names again, which LLVM
// treats as a fatal error.
static TranslationOptions &getTranslationOptions() {
  static TranslationOptions options;
  return options;
}

llvm::Error quarn::pipeline::addExportVerilogFiles(quarn::RunFiles &files) {
  TranslationOptions &options = getTranslationOptions();
  // The testbench files matter only when there is a stimulus to replay, so a plain module export
  // lists none of them, not even the output CSV with its default name.
  if (options.stimulus.empty())
    return llvm::Error::success();
  files.addInput(options.stimulus, "--stimulus");
  // The state and vectors paths default to empty and are then skipped, while the output path
  // defaults to rtl.csv and is listed even if its option was not given. The first error ends the
  // loop.
  for (auto [path, option] :
       {std::pair<llvm::StringRef, llvm::StringRef>{options.testbenchOutput,
                                                    "--testbench-output"},
        {options.testbenchState, "--testbench-state"},
        {options.testbenchVectors, "--testbench-vectors"}})
    if (!path.empty())
      if (llvm::Error error = files.addOutput(path, option))
        return error;
  return llvm::Error::success();
}

void quarn::pipeline::registerExportVerilogTranslations() {
  // The callbacks outlive this function. Their capture stays valid because it refers to the static
  // object and not to anything local.
  TranslationOptions &options = getTranslationOptions();
  TranslateFromMLIRRegistration exportModules(
      "export-verilog", "Export scheduled pipelines as SystemVerilog",
      [&options](Operation *op, llvm::raw_ostream &os) -> LogicalResult {
        auto module = dyn_cast<ModuleOp>(op);
        if (!module)
          return op->emitError("expected a builtin.module");
        return quarn::pipeline::exportVerilog(module, os,
                                              options.getExportOptions());
      },
      registerDialects);
  TranslateFromMLIRRegistration exportTestbench(
      "export-verilog-testbench",
      "Export a scheduled pipeline as SystemVerilog with a testbench that "
      "replays --stimulus",
      [&options](Operation *op, llvm::raw_ostream &os) -> LogicalResult {
        auto module = dyn_cast<ModuleOp>(op);
        if (!module)
          return op->emitError("expected a builtin.module");
        // Checked here and not by the option itself, since export-verilog works without a
        // stimulus.
        if (options.stimulus.empty())
          return op->emitError("the testbench needs --stimulus=FILE.csv");
        quarn::pipeline::TestbenchOptions testbench;
        testbench.stimulusPath = options.stimulus;
        testbench.outputPath = options.testbenchOutput;
        testbench.statePath = options.testbenchState;
        testbench.vectorsPath = options.testbenchVectors;
        // The option asks to leave the module out, so its sense is inverted.
        testbench.includeModule = !options.testbenchOnly;
        return exportVerilogTestbench(module, testbench, os,
                                      options.getExportOptions());
      },
      registerDialects);
}
