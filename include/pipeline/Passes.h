//===- Passes.h - Pipeline dialect passes -----------------------*- C++ -*-===//

#ifndef QUARN_PIPELINE_PASSES_H
#define QUARN_PIPELINE_PASSES_H

#include "pipeline/ScheduleAlgorithm.h"

#include "mlir/IR/BuiltinOps.h"
#include "mlir/Pass/Pass.h"

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace pipeline {

// The pass entry points, generated from Passes.td:
// - createMaterializeRegistersPass(): turns the `pipeline.src` crossings of
//   every scheduled pipeline into stage registers and passthroughs;
// - createStageReportPass() and createStageReportPass(StageReportPassOptions):
//   report the stages of every pipeline;
// - createStageGraphPass() and createStageGraphPass(StageGraphPassOptions):
//   write the stage graph of every pipeline as DOT;
// - createDefineArithResultsPass(): makes the defined results of the arith
//   edge cases explicit, so that every engine computes the same;
// - createFoldConstantLogicPass(): folds the constant logic of every
//   scheduled pipeline;
// - registerPipelinePasses() and one register...Pass() per pass.
#define GEN_PASS_DECL
#define GEN_PASS_REGISTRATION
#include "pipeline/Passes.h.inc"

/// One file that a pass of a pass pipeline reads through its `op-library=`
/// option (the scheduler and the stage report) or writes through its
/// `output=` option (the stage report and the stage graph), with the option
/// as a command line names it, e.g. "pipeline-stage-report output=".
struct PassFile {
  std::string option, path;
  bool isOutput;
};

/// Returns the files that the passes of `passes`, nested ones included,
/// read and write, in pipeline order, from the values of their options;
/// standard error ("-") and unset options are left out. The passes of
/// nested pass managers must be registered.
std::vector<PassFile> getPassFiles(mlir::OpPassManager &passes);

/// Adds the passes that every engine (the simulator, the SystemVerilog
/// export) runs before it reads a module: register materialization, the
/// defined results of arith's edge cases, folding of constant logic. With
/// `inputVerified` the module that the passes run on is known to verify and
/// register materialization does not verify it again.
void buildPreparePipeline(mlir::OpPassManager &pm, bool inputVerified = false);

/// Registers that pipeline as `pipeline-prepare`.
void registerPreparePipeline();

/// Runs that pipeline on `module`, which must verify, as an engine does
/// before it reads the module: without verifying after each pass. Unless
/// `inputVerified` (the caller has verified `module`), register
/// materialization verifies the pipelines first and fails on one that does
/// not verify.
mlir::LogicalResult runPreparePipeline(mlir::ModuleOp module,
                                       bool inputVerified = false);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_PASSES_H
