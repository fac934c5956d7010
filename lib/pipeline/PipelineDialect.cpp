//===- PipelineDialect.cpp - Pipeline dialect -----------------------------===//

#include "pipeline/PipelineDialect.h"
#include "pipeline/PipelineOps.h"

using namespace mlir;
using namespace quarn::pipeline;

#include "pipeline/PipelineDialect.cpp.inc"

void PipelineDialect::initialize() {
  addOperations<
#define GET_OP_LIST
#include "pipeline/PipelineOps.cpp.inc"
      >();
}

MLIR_DEFINE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::LatencyOpGenericAdaptorBase::Properties)
MLIR_DEFINE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::ScheduledPipelineOpGenericAdaptorBase::Properties)
MLIR_DEFINE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::StageOpGenericAdaptorBase::Properties)
MLIR_DEFINE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::UnscheduledPipelineOpGenericAdaptorBase::
        Properties)
