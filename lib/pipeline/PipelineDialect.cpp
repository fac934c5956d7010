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
