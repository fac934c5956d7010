//===- PipelineDialect.cpp - Pipeline dialect -----------------------------===//

#include "pipeline/PipelineDialect.h"
#include "pipeline/PipelineOps.h"

#include "mlir/Transforms/InliningUtils.h"

using namespace mlir;
using namespace quarn::pipeline;

#include "pipeline/PipelineDialect.cpp.inc"

namespace {
/// Lets MLIR's inliner move pipelines and calls into pipelines.
struct PipelineInlinerInterface : public DialectInlinerInterface {
  using DialectInlinerInterface::DialectInlinerInterface;

  /// A pipeline operation refers to nothing outside the IR it is given, so a
  /// function holding a pipeline may be inlined wherever its call stands.
  bool isLegalToInline(Operation *, Region *, bool, IRMapping &) const final {
    return true;
  }

  /// A call in a stage, a latency body or an unscheduled pipeline may be
  /// inlined when the callee's body is one block: its operations then join
  /// the call's block, and no block, which would have to be a stage, is
  /// added to the pipeline. The inlined operations read the call's operands,
  /// which the stage may use, and constants.
  bool isLegalToInline(Region *, Region *src, bool, IRMapping &) const final {
    return src->hasOneBlock();
  }
};
} // namespace

void PipelineDialect::initialize() {
  addOperations<
#define GET_OP_LIST
#include "pipeline/PipelineOps.cpp.inc"
      >();
  addInterfaces<PipelineInlinerInterface>();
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
