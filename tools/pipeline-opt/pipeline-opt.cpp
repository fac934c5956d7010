//===- pipeline-opt.cpp - The pipeline dialect's opt driver ---------------===//
//
// MLIR's opt driver with the `pipeline` dialect and the dialects its IR is
// usually written with.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "seq/SeqDialect.h"
#include "token/TokenDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlow.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/DialectRegistry.h"
#include "mlir/Tools/mlir-opt/MlirOptMain.h"

int main(int argc, char **argv) {
  quarn::pipeline::registerPipelinePasses();
  mlir::DialectRegistry registry;
  registry.insert<quarn::pipeline::PipelineDialect, quarn::seq::SeqDialect,
                  quarn::token::TokenDialect, mlir::arith::ArithDialect,
                  mlir::cf::ControlFlowDialect, mlir::func::FuncDialect>();
  return mlir::asMainReturnCode(mlir::MlirOptMain(
      argc, argv, "Pipeline dialect optimizer driver\n", registry));
}
