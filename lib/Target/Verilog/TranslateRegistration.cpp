//===- TranslateRegistration.cpp - The SystemVerilog translations ---------===//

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

void quarn::pipeline::registerExportVerilogTranslations() {
  // Options of the translation driver's command line, as MLIR's own
  // translations declare theirs.
  static llvm::cl::opt<std::string> modulePrefix(
      "verilog-module-prefix",
      llvm::cl::desc("Put before the name of every exported module"),
      llvm::cl::init(""));
  static llvm::cl::opt<std::string> stimulus(
      "stimulus", llvm::cl::desc("Stimulus CSV that the testbench replays"),
      llvm::cl::init(""));
  static llvm::cl::opt<std::string> testbenchOutput(
      "testbench-output",
      llvm::cl::desc("Output CSV that the testbench writes"),
      llvm::cl::init("rtl.csv"));

  TranslateFromMLIRRegistration exportModules(
      "export-verilog", "Export scheduled pipelines as SystemVerilog",
      [](Operation *op, llvm::raw_ostream &os) -> LogicalResult {
        auto module = dyn_cast<ModuleOp>(op);
        if (!module)
          return op->emitError("expected a builtin.module");
        return quarn::pipeline::exportVerilog(module, os, {modulePrefix});
      },
      registerDialects);
  TranslateFromMLIRRegistration exportTestbench(
      "export-verilog-testbench",
      "Export a scheduled pipeline as SystemVerilog with a testbench that "
      "replays --stimulus",
      [](Operation *op, llvm::raw_ostream &os) -> LogicalResult {
        auto module = dyn_cast<ModuleOp>(op);
        if (!module)
          return op->emitError("expected a builtin.module");
        if (stimulus.empty())
          return op->emitError("the testbench needs --stimulus=FILE.csv");
        return exportVerilogTestbench(module, stimulus, testbenchOutput, os,
                                      {modulePrefix});
      },
      registerDialects);
}
