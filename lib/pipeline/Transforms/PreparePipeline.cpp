//===- PreparePipeline.cpp - What every engine runs first -----------------===//

#include "pipeline/Passes.h"

#include "mlir/Pass/PassManager.h"
#include "mlir/Pass/PassRegistry.h"

void quarn::pipeline::buildPreparePipeline(mlir::OpPassManager &pm) {
  pm.addPass(createMaterializeRegistersPass());
  pm.addPass(createDefineArithResultsPass());
  pm.addPass(createFoldConstantLogicPass());
}

void quarn::pipeline::registerPreparePipeline() {
  mlir::PassPipelineRegistration<>(
      "pipeline-prepare",
      "Materialize registers, make arith results defined and fold constant "
      "logic: the IR the simulator, the SystemVerilog export and any other "
      "engine run",
      buildPreparePipeline);
}
