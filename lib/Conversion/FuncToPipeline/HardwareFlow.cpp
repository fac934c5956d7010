//===- HardwareFlow.cpp - From plain functions to scheduled pipelines -----===//

#include "pipeline/Conversion/FuncToPipeline.h"
#include "pipeline/Passes.h"

#include "mlir/Pass/PassManager.h"
#include "mlir/Pass/PassRegistry.h"

using namespace mlir;
using namespace quarn::pipeline;

// Appends three passes to the caller's pass manager without running them: functions become
// pipelines, the pipelines are scheduled, and registers are then materialized from the schedule,
// so the order matters. Each pass gets its own options, filled from the shared flow options.
void quarn::pipeline::buildHardwareFlowPipeline(
    OpPassManager &pm, const HardwareFlowOptions &options) {
  FuncToPipelinePassOptions conversion;
  conversion.functions.assign(options.functions.begin(),
                              options.functions.end());
  conversion.reset = options.reset;
  conversion.stall = options.stall;
  pm.addPass(createFuncToPipelinePass(conversion));
  SchedulePassOptions schedule;
  schedule.clockPeriod = options.clockPeriod;
  schedule.opLibrary = options.opLibrary;
  schedule.narrowRegisters = options.narrowRegisters;
  pm.addPass(createSchedulePass(schedule));
  MaterializeRegistersPassOptions materialize;
  // Takes the same value as the scheduling pass above, so the two passes cannot disagree on
  // register narrowing.
  materialize.narrowRegisters = options.narrowRegisters;
  pm.addPass(createMaterializeRegistersPass(materialize));
}

void quarn::pipeline::registerHardwareFlowPipeline() {
  // The temporary's constructor does the registering, so this must run before a tool parses its
  // command line for the pipeline's name.
  PassPipelineRegistration<HardwareFlowOptions>(
      "pipeline-flow",
      "From plain functions to scheduled, register-materialized pipelines "
      "(pipeline-from-func, pipeline-schedule, "
      "pipeline-materialize-registers)",
      buildHardwareFlowPipeline);
}
