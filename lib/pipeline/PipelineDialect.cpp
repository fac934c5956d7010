//===- PipelineDialect.cpp - Pipeline dialect -----------------------------===//

#include "pipeline/PipelineDialect.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/Support/OutputFile.h"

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

llvm::Error quarn::pipeline::writeOutputFile(
    MLIRContext *context, llvm::StringRef path,
    llvm::function_ref<void(llvm::raw_ostream &)> write) {
  auto *dialect = context->getLoadedDialect<PipelineDialect>();
  if (PendingOutputs *outputs =
          dialect ? dialect->getPendingOutputs() : nullptr) {
    llvm::Expected<llvm::raw_ostream *> os = outputs->open(path);
    if (!os)
      return os.takeError();
    write(**os);
    return llvm::Error::success();
  }
  llvm::Expected<std::unique_ptr<OutputFile>> file = OutputFile::open(path);
  if (!file)
    return file.takeError();
  write((*file)->os());
  return (*file)->commit();
}

MLIR_DEFINE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::LatencyOpGenericAdaptorBase::Properties)
MLIR_DEFINE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::ScheduledPipelineOpGenericAdaptorBase::
        Properties)
MLIR_DEFINE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::StageOpGenericAdaptorBase::Properties)
MLIR_DEFINE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::UnscheduledPipelineOpGenericAdaptorBase::
        Properties)
