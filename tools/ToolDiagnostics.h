//===- ToolDiagnostics.h - Diagnostics of the pipeline tools ----*- C++ -*-===//
//
// MLIR's source-manager handler shows the source line under every diagnostic
// at a file location, loading from disk any file a location names. A file
// other than the tool's input (an operator library, a file that a location
// of the IR names) may hold a line of any length and any bytes: a library
// written on one line would be echoed in full, control characters and all.
// The handler here prints the diagnostics at such files, and their notes, as
// "file:line:col: error: message" followed by an excerpt of the line around
// the column, quoted escaped, with a caret under the column; the diagnostics
// at the input are left to the handlers registered before it.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_TOOLS_TOOLDIAGNOSTICS_H
#define QUARN_TOOLS_TOOLDIAGNOSTICS_H

#include "pipeline/Support/QuotedText.h"

#include "mlir/IR/BuiltinAttributes.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Location.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <functional>
#include <string>

namespace quarn {

namespace detail {
inline llvm::SourceMgr::DiagKind getDiagKind(mlir::DiagnosticSeverity kind) {
  switch (kind) {
  case mlir::DiagnosticSeverity::Note:
    return llvm::SourceMgr::DK_Note;
  case mlir::DiagnosticSeverity::Warning:
    return llvm::SourceMgr::DK_Warning;
  case mlir::DiagnosticSeverity::Error:
    return llvm::SourceMgr::DK_Error;
  case mlir::DiagnosticSeverity::Remark:
    return llvm::SourceMgr::DK_Remark;
  }
  llvm_unreachable("unknown diagnostic severity");
}

/// The largest file whose lines an excerpt is taken from.
constexpr uint64_t kMaxExcerptFileBytes = 64 << 20;

/// Returns the excerpt of line `line` of file `path` around 1-based column
/// `column`, as quoteLineExcerpt writes it; empty when the file is not a
/// regular file of a readable size or has no such line.
inline std::string getLineExcerpt(llvm::StringRef path, unsigned line,
                                  unsigned column) {
  llvm::sys::fs::file_status status;
  if (line == 0 || llvm::sys::fs::status(path, status) ||
      !llvm::sys::fs::is_regular_file(status) ||
      status.getSize() > kMaxExcerptFileBytes)
    return "";
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> buffer =
      llvm::MemoryBuffer::getFile(path);
  if (!buffer)
    return "";
  llvm::StringRef rest = (*buffer)->getBuffer();
  for (unsigned i = 1; i < line; ++i) {
    size_t newline = rest.find('\n');
    if (newline == llvm::StringRef::npos)
      return "";
    rest = rest.drop_front(newline + 1);
  }
  return quoteLineExcerpt(rest.take_until([](char c) { return c == '\n'; }),
                          column);
}

/// Prints `message` after the file, line and column of `loc` (nothing for a
/// location without them), and the excerpt of that line unless
/// `showExcerpt` is false.
inline void printWithExcerpt(mlir::Location loc, llvm::StringRef message,
                             mlir::DiagnosticSeverity kind,
                             bool showExcerpt = true) {
  std::string where, excerpt;
  if (auto fileLoc = loc->findInstanceOf<mlir::FileLineColLoc>()) {
    llvm::StringRef path = fileLoc.getFilename().getValue();
    llvm::raw_string_ostream(where)
        << path << ":" << fileLoc.getLine() << ":" << fileLoc.getColumn();
    if (showExcerpt)
      excerpt = getLineExcerpt(path, fileLoc.getLine(), fileLoc.getColumn());
  }
  llvm::SMDiagnostic(where, getDiagKind(kind), message)
      .print(nullptr, llvm::errs());
  if (!excerpt.empty())
    llvm::errs() << excerpt << "\n";
}
} // namespace detail

/// Returns a diagnostic handler that prints, with excerpts of their lines,
/// the diagnostics located in a file other than the one named `input` (the
/// identifier of the tool's input buffer), with their notes if `showNotes`,
/// and passes on the others and those that `isShown` rejects (for the
/// handlers after it to filter).
inline mlir::DiagnosticEngine::HandlerTy getOtherFileDiagnosticHandler(
    std::string input, bool showNotes = true,
    std::function<bool(mlir::DiagnosticSeverity)> isShown = {}) {
  return [input = std::move(input), showNotes,
          isShown = std::move(isShown)](mlir::Diagnostic &diag) {
    auto fileLoc = diag.getLocation()->findInstanceOf<mlir::FileLineColLoc>();
    if (!fileLoc || fileLoc.getFilename().getValue() == input ||
        (isShown && !isShown(diag.getSeverity())))
      return mlir::failure();
    detail::printWithExcerpt(diag.getLocation(), diag.str(),
                             diag.getSeverity());
    if (!showNotes)
      return mlir::success();
    // As MLIR's handler does, a note shows its line only where the location
    // changes.
    mlir::Location previous = diag.getLocation();
    for (mlir::Diagnostic &note : diag.getNotes()) {
      detail::printWithExcerpt(note.getLocation(), note.str(),
                               note.getSeverity(),
                               note.getLocation() != previous);
      previous = note.getLocation();
    }
    return mlir::success();
  };
}

/// Runs `process` on the input that `sourceMgr` holds, under the tools'
/// diagnostic handlers: MLIR's source-manager handler behind the one for
/// diagnostics at other files. With `verify`, the diagnostics are checked
/// against the input's expected-* comments instead, and the check decides
/// the result.
inline mlir::LogicalResult
processWithDiagnostics(llvm::SourceMgr &sourceMgr, mlir::MLIRContext &context,
                       bool verify,
                       llvm::function_ref<mlir::LogicalResult()> process) {
  if (!verify) {
    mlir::SourceMgrDiagnosticHandler handler(sourceMgr, &context);
    mlir::ScopedDiagnosticHandler otherFiles(
        &context,
        getOtherFileDiagnosticHandler(
            sourceMgr.getMemoryBuffer(1)->getBufferIdentifier().str()));
    return process();
  }
  mlir::SourceMgrDiagnosticVerifierHandler handler(sourceMgr, &context);
  (void)process();
  return handler.verify();
}

} // namespace quarn

#endif // QUARN_TOOLS_TOOLDIAGNOSTICS_H
