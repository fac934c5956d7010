//===- pipeline-translate.cpp - Translations out of the pipeline dialect --===//
//
// MLIR's translation driver with the dialects of pipeline-opt and the
// SystemVerilog export:
//   pipeline-translate --export-verilog FILE.mlir -o OUT.sv
//   pipeline-translate --export-verilog-testbench --stimulus=STIM.csv
//       --testbench-output=RTL.csv FILE.mlir -o TB.sv
//
//===----------------------------------------------------------------------===//

#include "ToolDialects.h"
#include "pipeline/Target/ExportVerilog.h"

#include "mlir/Tools/mlir-translate/MlirTranslateMain.h"

int main(int argc, char **argv) {
  quarn::pipeline::registerExportVerilogTranslations();
  return mlir::failed(
      mlir::mlirTranslateMain(argc, argv, "Pipeline dialect translations\n"));
}
