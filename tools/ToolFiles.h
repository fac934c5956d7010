//===- ToolFiles.h - The files of one tool run ------------------*- C++ -*-===//
//
// What pipeline-opt, pipeline-sim and pipeline-translate share about their
// files: each output is checked against the inputs and the other outputs
// before anything is opened, the input is read whole, and the outputs, the
// tool's own and the files its passes and translations write, are put in
// place together when the run has succeeded (`pipeline/Support/OutputFile.h`).
// Every failure is reported as an error of the tool.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_TOOLS_TOOLFILES_H
#define QUARN_TOOLS_TOOLFILES_H

#include "pipeline/PipelineDialect.h"
#include "pipeline/Support/OutputFile.h"

#include "mlir/IR/MLIRContext.h"
#include "mlir/Support/FileUtilities.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/WithColor.h"

#include <memory>

namespace quarn {

/// Prints `message` as an error of `tool`; returns the exit code 1.
inline int reportToolError(llvm::StringRef tool, const llvm::Twine &message) {
  llvm::WithColor::error(llvm::errs(), tool) << message << '\n';
  return 1;
}

/// The files of one run of `tool`.
class ToolFiles {
public:
  explicit ToolFiles(llvm::StringRef tool) : tool(tool) {}

  void addInput(llvm::StringRef path, llvm::StringRef option = "") {
    files.addInput(path, option);
  }
  RunFiles &getRunFiles() { return files; }
  /// Fails, reporting why, when `path` names an input or another output.
  bool addOutput(llvm::StringRef path, llvm::StringRef option) {
    return report(files.addOutput(path, option));
  }
  bool report(llvm::Error error) {
    if (!error)
      return true;
    reportToolError(tool, llvm::toString(std::move(error)));
    return false;
  }

  /// Reads the input `path` ("-" for standard input); null on failure.
  std::unique_ptr<llvm::MemoryBuffer> readInput(llvm::StringRef path) {
    std::string message;
    std::unique_ptr<llvm::MemoryBuffer> input =
        mlir::openInputFile(path, &message);
    if (!input)
      reportToolError(tool, message);
    return input;
  }

  /// Opens the output `path` into `stream` (left null for an empty path);
  /// fails, reporting why, when it cannot be created.
  bool open(llvm::StringRef path, llvm::raw_ostream *&stream) {
    stream = nullptr;
    if (path.empty())
      return true;
    llvm::Expected<llvm::raw_ostream *> opened = outputs.open(path);
    if (!opened)
      return report(opened.takeError());
    stream = *opened;
    return true;
  }

  /// Makes the files that passes and translations write in `context` (the
  /// passes' `output=`) outputs of this run, put in place by `commit`.
  void holdOutputsOf(mlir::MLIRContext *context) {
    context->getOrLoadDialect<pipeline::PipelineDialect>()->setPendingOutputs(
        &outputs);
  }

  /// Puts every output in place; returns the exit code.
  int commit() { return report(outputs.commit()) ? 0 : 1; }

private:
  llvm::StringRef tool;
  RunFiles files;
  PendingOutputs outputs;
};

} // namespace quarn

#endif // QUARN_TOOLS_TOOLFILES_H
