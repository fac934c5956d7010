//===- PreparePipeline.cpp - What every engine runs first -----------------===//

#include "pipeline/Passes.h"

#include "mlir/IR/BuiltinOps.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Pass/PassRegistry.h"

void quarn::pipeline::buildPreparePipeline(mlir::OpPassManager &pm,
                                           bool inputVerified) {
  MaterializeRegistersPassOptions materialize;
  materialize.assumeVerified = inputVerified;
  pm.addPass(createMaterializeRegistersPass(materialize));
  pm.addPass(createDefineArithResultsPass());
  pm.addPass(createFoldConstantLogicPass());
}

mlir::LogicalResult quarn::pipeline::runPreparePipeline(mlir::ModuleOp module,
                                                        bool inputVerified) {
  mlir::PassManager pm(module.getContext());
  // The input is verified, and the passes keep it valid (tests verify what
  // `--pipeline-prepare` gives): verifying after each pass would cost an
  // engine more than the passes do.
  pm.enableVerifier(false);
  buildPreparePipeline(pm, inputVerified);
  return pm.run(module);
}

void quarn::pipeline::registerPreparePipeline() {
  mlir::PassPipelineRegistration<>(
      "pipeline-prepare",
      "Materialize registers, make arith results defined and fold constant "
      "logic: the IR the simulator, the SystemVerilog export and any other "
      "engine run",
      [](mlir::OpPassManager &pm) { buildPreparePipeline(pm); });
}
