//===- PipelineOpInterface.h - Both pipeline forms --------------*- C++ -*-===//
//
// The op interface that `pipeline.unscheduled` and `pipeline.scheduled`
// implement: inputs, control operands, body, results and names.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_PIPELINEOPINTERFACE_H
#define QUARN_PIPELINE_PIPELINEOPINTERFACE_H

#include "mlir/IR/OpDefinition.h"
#include "llvm/ADT/SmallVector.h"

#include "pipeline/PipelineOpInterface.h.inc"

#endif // QUARN_PIPELINE_PIPELINEOPINTERFACE_H
