//===- PipelineDialect.h - Pipeline dialect ---------------------*- C++ -*-===//

#ifndef QUARN_PIPELINE_PIPELINEDIALECT_H
#define QUARN_PIPELINE_PIPELINEDIALECT_H

#include "mlir/IR/Dialect.h"
#include "seq/SeqDialect.h"

#include "pipeline/PipelineDialect.h.inc"

#endif // QUARN_PIPELINE_PIPELINEDIALECT_H
