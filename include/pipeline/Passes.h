//===- Passes.h - Pipeline dialect passes -----------------------*- C++ -*-===//

#ifndef QUARN_PIPELINE_PASSES_H
#define QUARN_PIPELINE_PASSES_H

#include "pipeline/PipelineOps.h"
#include "pipeline/Scheduling.h"

#include "mlir/Pass/Pass.h"

#include <memory>

namespace quarn {
namespace pipeline {

/// Creates the pass that turns `pipeline.src` crossings of every scheduled
/// pipeline into stage registers and passthroughs.
std::unique_ptr<mlir::Pass> createMaterializeRegistersPass();

/// Creates the pass that reports the stages of every pipeline.
std::unique_ptr<mlir::Pass> createStageReportPass();

/// Creates the pass that writes the stage graph of every pipeline as DOT.
std::unique_ptr<mlir::Pass> createStageGraphPass();

#define GEN_PASS_DECL
#define GEN_PASS_REGISTRATION
#include "pipeline/Passes.h.inc"

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_PASSES_H
