//===- PipelineDialect.h - Pipeline dialect ---------------------*- C++ -*-===//

#ifndef QUARN_PIPELINE_PIPELINEDIALECT_H
#define QUARN_PIPELINE_PIPELINEDIALECT_H

#include "mlir/IR/Dialect.h"
#include "seq/SeqDialect.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/Support/Error.h"

namespace quarn {
class PendingOutputs;
} // namespace quarn

#include "pipeline/PipelineDialect.h.inc"

namespace quarn {
namespace pipeline {

/// Writes the file `path` that a pass or a translation running in `context`
/// produces, through `write`, under the tools' rule for output files
/// (`pipeline/Support/OutputFile.h`): into the outputs of the tool's run
/// when the tool has set them on the pipeline dialect, so that the file is
/// put in place only once the whole run has succeeded; else into place at
/// once. Fails, saying why, when the file cannot be opened or written.
llvm::Error
writeOutputFile(mlir::MLIRContext *context, llvm::StringRef path,
                llvm::function_ref<void(llvm::raw_ostream &)> write);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_PIPELINEDIALECT_H
