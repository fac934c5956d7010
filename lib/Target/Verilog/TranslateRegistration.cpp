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
};
} // namespace

static TranslationOptions &getTranslationOptions() {
  static TranslationOptions options;
  return options;
}

llvm::Error quarn::pipeline::addExportVerilogFiles(quarn::RunFiles &files) {
  TranslationOptions &options = getTranslationOptions();
  if (options.stimulus.empty())
    return llvm::Error::success();
  files.addInput(options.stimulus, "--stimulus");
  return files.addOutput(options.testbenchOutput, "--testbench-output");
}

void quarn::pipeline::registerExportVerilogTranslations() {
  TranslationOptions &options = getTranslationOptions();
  TranslateFromMLIRRegistration exportModules(
      "export-verilog", "Export scheduled pipelines as SystemVerilog",
      [&options](Operation *op, llvm::raw_ostream &os) -> LogicalResult {
        auto module = dyn_cast<ModuleOp>(op);
        if (!module)
          return op->emitError("expected a builtin.module");
        return quarn::pipeline::exportVerilog(module, os,
                                              {options.modulePrefix});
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
        if (options.stimulus.empty())
          return op->emitError("the testbench needs --stimulus=FILE.csv");
        return exportVerilogTestbench(module, options.stimulus,
                                      options.testbenchOutput, os,
                                      {options.modulePrefix});
      },
      registerDialects);
}
