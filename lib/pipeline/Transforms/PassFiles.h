//===- PassFiles.h - The files that passes name in options -----*- C++ -*-===//
//
// The passes whose options name files (the scheduler's and the stage
// report's `op-library=`, the stage report's and the stage graph's
// `output=`) report them from their option values, each through a function
// defined with the pass; getPassFiles (pipeline/Passes.h) asks every pass of
// a pass manager.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_LIB_PIPELINE_TRANSFORMS_PASSFILES_H
#define QUARN_LIB_PIPELINE_TRANSFORMS_PASSFILES_H

#include "pipeline/Passes.h"

#include "mlir/Pass/Pass.h"

#include <vector>

namespace quarn {
namespace pipeline {

/// Appends to `files` the file that `option` of `pass` names, unless the
/// option is unset or names standard error ("-").
void appendPassFile(std::vector<PassFile> &files, const mlir::Pass &pass,
                    const mlir::Pass::Option<std::string> &option,
                    bool isOutput);

/// When `pass` is a `PassT`, appends the files its options name (with
/// `PassT::appendFiles`) and returns true.
template <typename PassT>
bool appendFilesOf(mlir::Pass &pass, std::vector<PassFile> &files) {
  auto *match = llvm::dyn_cast<PassT>(&pass);
  if (match)
    match->appendFiles(files);
  return match;
}

/// Each: appendFilesOf the pass of that name, defined with it.
bool appendScheduleFiles(mlir::Pass &pass, std::vector<PassFile> &files);
bool appendStageReportFiles(mlir::Pass &pass, std::vector<PassFile> &files);
bool appendStageGraphFiles(mlir::Pass &pass, std::vector<PassFile> &files);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_LIB_PIPELINE_TRANSFORMS_PASSFILES_H
