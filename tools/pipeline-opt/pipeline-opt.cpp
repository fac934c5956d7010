//===- pipeline-opt.cpp - The pipeline dialect's opt driver ---------------===//
//
// MLIR's opt driver with the `pipeline` dialect and the dialects its IR is
// usually written with.
//
//===----------------------------------------------------------------------===//

#include "ToolDialects.h"
#include "pipeline/Passes.h"

#include "mlir/IR/DialectRegistry.h"
#include "mlir/Tools/mlir-opt/MlirOptMain.h"

int main(int argc, char **argv) {
  quarn::pipeline::registerPipelinePasses();
  mlir::DialectRegistry registry;
  quarn::registerToolDialects(registry);
  return mlir::asMainReturnCode(mlir::MlirOptMain(
      argc, argv, "Pipeline dialect optimizer driver\n", registry));
}
