//===- FuncToPipeline.h - From plain functions to hardware ------*- C++ -*-===//
//
// The front door of the hardware flow: `--pipeline-from-func` turns plain
// `func.func`s of `arith` and `scf` into unscheduled pipelines, and the
// `--pipeline-flow` pass pipeline takes them on to scheduled,
// register-materialized pipelines that `pipeline-translate --export-verilog`
// writes as SystemVerilog.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_CONVERSION_FUNCTOPIPELINE_H
#define QUARN_PIPELINE_CONVERSION_FUNCTOPIPELINE_H

#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/Pass/Pass.h"
#include "mlir/Pass/PassOptions.h"

#include <memory>
#include <string>

namespace quarn {
namespace pipeline {

// createFuncToPipelinePass(),
// createFuncToPipelinePass(FuncToPipelinePassOptions) and
// registerFuncToPipelinePass(), generated from FuncToPipeline.td.
#define GEN_PASS_DECL_FUNCTOPIPELINEPASS
#define GEN_PASS_REGISTRATION
#include "pipeline/Conversion/FuncToPipeline.h.inc"

/// The options of the whole flow, from plain functions to scheduled,
/// register-materialized pipelines.
struct HardwareFlowOptions
    : public mlir::PassPipelineOptions<HardwareFlowOptions> {
  Option<double> clockPeriod{*this, "clock-period",
                             llvm::cl::desc("Clock period in nanoseconds"),
                             llvm::cl::init(5.0)};
  Option<std::string> opLibrary{
      *this, "op-library",
      llvm::cl::desc("Operator library (JSON) overriding the built-in delays "
                     "and latencies")};
  ListOption<std::string> functions{
      *this, "functions",
      llvm::cl::desc("The functions to convert (default: every public "
                     "function with a body)")};
  Option<bool> reset{*this, "reset",
                     llvm::cl::desc("Give each pipeline a reset argument"),
                     llvm::cl::init(true)};
  Option<bool> stall{*this, "stall",
                     llvm::cl::desc("Give each pipeline a stall argument"),
                     llvm::cl::init(false)};
  Option<bool> narrowRegisters{
      *this, "narrow-registers",
      llvm::cl::desc("Register each value on the bits its range needs, and "
                     "schedule for those bits"),
      llvm::cl::init(true)};
};

/// Adds the whole flow to `pm` (on a module): `--pipeline-from-func`,
/// `--pipeline-schedule` and `--pipeline-materialize-registers`, both with
/// the flow's `narrow-registers`.
void buildHardwareFlowPipeline(mlir::OpPassManager &pm,
                               const HardwareFlowOptions &options);

/// Registers the flow as the pass pipeline `--pipeline-flow`.
void registerHardwareFlowPipeline();

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_CONVERSION_FUNCTOPIPELINE_H
