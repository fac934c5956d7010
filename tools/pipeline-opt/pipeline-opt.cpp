//===- pipeline-opt.cpp - The pipeline dialect's opt driver ---------------===//
//
// MLIR's opt driver with the `pipeline` dialect and the dialects its IR is
// usually written with, the pipeline passes and MLIR's generic
// transformation passes (`-canonicalize`, `-cse`, `-inline`, ...).
//
//===----------------------------------------------------------------------===//

#include "ToolDialects.h"
#include "pipeline/Conversion/FuncToPipeline.h"
#include "pipeline/Passes.h"

#include "mlir/Dialect/Func/Extensions/InlinerExtension.h"
#include "mlir/IR/DialectRegistry.h"
#include "mlir/Tools/mlir-opt/MlirOptMain.h"
#include "mlir/Transforms/Passes.h"

int main(int argc, char **argv) {
  quarn::pipeline::registerPipelinePasses();
  quarn::pipeline::registerPreparePipeline();
  quarn::pipeline::registerFuncToPipelinePasses();
  quarn::pipeline::registerHardwareFlowPipeline();
  mlir::registerTransformsPasses();
  mlir::DialectRegistry registry;
  quarn::registerToolDialects(registry);
  mlir::func::registerInlinerExtension(registry);
  return mlir::asMainReturnCode(mlir::MlirOptMain(
      argc, argv, "Pipeline dialect optimizer driver\n", registry));
}
