//===- ToolDiagnostics.h - Diagnostics of the pipeline tools ----*- C++ -*-===//
//
// MLIR's source-manager handlers (the plain one and the one that checks
// `expected-*` comments) show the source line under every diagnostic at a
// file location, loading from disk any file a location names: a location
// of the IR such as `loc("/etc/passwd":1:1)` would have the tool print a
// line of that file, in full, control characters and all. The handler here
// takes every diagnostic that names, in its location or a note's, a file
// other than the tool's input, before MLIR's handlers see it, and prints it
// and its notes as "file:line:col: error: message"; under a location in a
// file the user gave the tool (its input, an operator library named on the
// command line) follows an excerpt of the line around the column, quoted
// escaped, with a caret under the column; no other file is read. The
// diagnostics that name the input only are left to MLIR's handlers, which
// show its lines whole: of a line longer than kMaxWholeLineBytes, the
// tools show the excerpt instead, through the source manager's own
// diagnostic handler where the tool holds the source manager
// (runWithToolDiagnostics), else (pipeline-opt, whose source manager MLIR
// holds) by taking such diagnostics in the handler here, which sees neither
// the parser's diagnostics nor, under `-verify-diagnostics`, those that
// MLIR's verifier must match.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_TOOLS_TOOLDIAGNOSTICS_H
#define QUARN_TOOLS_TOOLDIAGNOSTICS_H

#include "pipeline/Support/OutputFile.h"
#include "pipeline/Support/QuotedText.h"

#include "mlir/IR/BuiltinAttributes.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Location.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <functional>
#include <optional>
#include <string>

namespace quarn {

/// How the handler of getOtherFileDiagnosticHandler prints.
struct OtherFileDiagnostics {
  /// The identifier of the tool's input buffer.
  std::string input;
  /// The files of the run; their inputs are the files whose lines may be
  /// shown. They must outlive the handler.
  const RunFiles *files = nullptr;
  /// Whether notes are shown.
  bool showNotes = true;
  /// The text of the input, when the handler is to take the diagnostics
  /// at the input's long lines as well (see the top of this file); it must
  /// outlive the handler. Not with `-verify-diagnostics`, whose handler
  /// must see every diagnostic at the input.
  llvm::StringRef inputText;
  /// Which severities are shown; all when empty. The others are passed on,
  /// for the handlers after this one to filter.
  std::function<bool(mlir::DiagnosticSeverity)> isShown;
  /// Under `-verify-diagnostics` a diagnostic or note at another file
  /// matches no `expected-*` comment of the input: it is printed as
  /// unexpected and `*unexpected` set, for the run to fail (`Unexpected`),
  /// or dropped, as MLIR's `-verify-diagnostics=only-expected` does with
  /// unexpected ones (`Dropped`).
  enum class Mode { Printed, Unexpected, Dropped } mode = Mode::Printed;
  bool *unexpected = nullptr;
};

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

/// Returns "error", "warning", "note" or "remark".
inline std::string getSeverityName(mlir::DiagnosticSeverity kind) {
  switch (kind) {
  case mlir::DiagnosticSeverity::Note:
    return "note";
  case mlir::DiagnosticSeverity::Warning:
    return "warning";
  case mlir::DiagnosticSeverity::Error:
    return "error";
  case mlir::DiagnosticSeverity::Remark:
    return "remark";
  }
  llvm_unreachable("unknown diagnostic severity");
}

/// The largest file whose lines an excerpt is taken from.
constexpr uint64_t kMaxExcerptFileBytes = 64 << 20;

/// Returns line `line` (1-based) of `text`, without its newline; none
/// when `text` has no such line.
inline std::optional<llvm::StringRef> findLine(llvm::StringRef text,
                                               unsigned line) {
  if (line == 0)
    return std::nullopt;
  for (unsigned i = 1; i < line; ++i) {
    size_t newline = text.find('\n');
    if (newline == llvm::StringRef::npos)
      return std::nullopt;
    text = text.drop_front(newline + 1);
  }
  return text.take_until([](char c) { return c == '\n'; });
}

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
  std::optional<llvm::StringRef> text = findLine((*buffer)->getBuffer(), line);
  return text ? quoteLineExcerpt(*text, column) : "";
}

/// The longest line of the input that a diagnostic shows whole, as MLIR's
/// handlers show every line; of a longer one it shows the excerpt.
constexpr size_t kMaxWholeLineBytes = 1024;

/// Prints `diag`, a diagnostic that a source manager made, as the source
/// manager would, except that of a line longer than kMaxWholeLineBytes it
/// shows the excerpt around the column.
inline void printBoundedSourceDiagnostic(const llvm::SMDiagnostic &diag) {
  if (diag.getLineContents().size() <= kMaxWholeLineBytes ||
      diag.getLineNo() < 0 || diag.getColumnNo() < 0) {
    diag.print(nullptr, llvm::errs());
    return;
  }
  std::string where;
  llvm::raw_string_ostream(where)
      << diag.getFilename() << ":" << diag.getLineNo() << ":"
      << diag.getColumnNo() + 1;
  llvm::SMDiagnostic(where, diag.getKind(), diag.getMessage())
      .print(nullptr, llvm::errs());
  llvm::errs() << quoteLineExcerpt(diag.getLineContents(),
                                   diag.getColumnNo() + 1)
               << "\n";
}

/// Returns the excerpt of line `line` of file `path` around `column` where
/// the file is an input of the run (`how.files`), else nothing; the text of
/// the tool's input is `how.inputText` where given.
inline std::string getInputExcerpt(const OtherFileDiagnostics &how,
                                   llvm::StringRef path, unsigned line,
                                   unsigned column) {
  if (path == how.input && !how.inputText.empty()) {
    std::optional<llvm::StringRef> text = findLine(how.inputText, line);
    return text ? quoteLineExcerpt(*text, column) : "";
  }
  return how.files->isInput(path) ? getLineExcerpt(path, line, column) : "";
}

/// Prints `message` after the file, line and column of `loc` (nothing for a
/// location without them), and the excerpt of that line if `showExcerpt`
/// and the file is an input of the run (`how.files`).
inline void printWithExcerpt(mlir::Location loc, llvm::StringRef message,
                             mlir::DiagnosticSeverity kind,
                             const OtherFileDiagnostics &how,
                             bool showExcerpt) {
  std::string where, excerpt;
  if (auto fileLoc = loc->findInstanceOf<mlir::FileLineColLoc>()) {
    llvm::StringRef path = fileLoc.getFilename().getValue();
    llvm::raw_string_ostream(where)
        << path << ":" << fileLoc.getLine() << ":" << fileLoc.getColumn();
    if (showExcerpt)
      excerpt =
          getInputExcerpt(how, path, fileLoc.getLine(), fileLoc.getColumn());
  }
  llvm::SMDiagnostic(where, getDiagKind(kind), message)
      .print(nullptr, llvm::errs());
  if (!excerpt.empty())
    llvm::errs() << excerpt << "\n";
}

/// Returns whether `loc` is at a line of `text`, the text of the input
/// `input`, longer than kMaxWholeLineBytes.
inline bool isAtLongLine(mlir::Location loc, llvm::StringRef input,
                         llvm::StringRef text) {
  auto fileLoc = loc->findInstanceOf<mlir::FileLineColLoc>();
  if (!fileLoc || fileLoc.getFilename().getValue() != input)
    return false;
  std::optional<llvm::StringRef> line = findLine(text, fileLoc.getLine());
  return line && line->size() > kMaxWholeLineBytes;
}

/// Returns whether `loc`, at any depth, names a file other than `input`.
inline bool namesOtherFile(mlir::Location loc, llvm::StringRef input) {
  return loc
      ->walk([&](mlir::Location inner) {
        auto fileLoc = llvm::dyn_cast<mlir::FileLineColLoc>(inner);
        return fileLoc && fileLoc.getFilename().getValue() != input
                   ? mlir::WalkResult::interrupt()
                   : mlir::WalkResult::advance();
      })
      .wasInterrupted();
}
/// Under `-verify-diagnostics`, reports `diag`, which names a file other
/// than `how.input`, as unexpected: all of it when its location names
/// another file; else its notes that do, re-emitting the rest for MLIR's
/// handler to check against the `expected-*` comments.
inline void reportUnexpected(mlir::Diagnostic &diag,
                             const OtherFileDiagnostics &how) {
  using Mode = OtherFileDiagnostics::Mode;
  auto unexpected = [&](mlir::Diagnostic &d) {
    if (how.mode == Mode::Dropped)
      return;
    *how.unexpected = true;
    printWithExcerpt(d.getLocation(),
                     "unexpected " + getSeverityName(d.getSeverity()) + ": " +
                         d.str(),
                     mlir::DiagnosticSeverity::Error, how, true);
  };
  if (namesOtherFile(diag.getLocation(), how.input))
    return unexpected(diag);
  mlir::Diagnostic rest(diag.getLocation(), diag.getSeverity());
  rest << diag.str();
  for (mlir::Diagnostic &note : diag.getNotes()) {
    if (namesOtherFile(note.getLocation(), how.input))
      unexpected(note);
    else
      rest.attachNote(note.getLocation()) << note.str();
  }
  diag.getLocation()->getContext()->getDiagEngine().emit(std::move(rest));
}
} // namespace detail

/// Returns the diagnostic handler described at the top of this file.
inline mlir::DiagnosticEngine::HandlerTy
getOtherFileDiagnosticHandler(OtherFileDiagnostics how) {
  return [how = std::move(how)](mlir::Diagnostic &diag) {
    auto isTaken = [&](mlir::Diagnostic &d) {
      return detail::namesOtherFile(d.getLocation(), how.input) ||
             (!how.inputText.empty() &&
              detail::isAtLongLine(d.getLocation(), how.input, how.inputText));
    };
    if ((how.isShown && !how.isShown(diag.getSeverity())) ||
        (!isTaken(diag) && llvm::none_of(diag.getNotes(), isTaken)))
      return mlir::failure();
    if (how.mode != OtherFileDiagnostics::Mode::Printed) {
      detail::reportUnexpected(diag, how);
      return mlir::success();
    }
    detail::printWithExcerpt(diag.getLocation(), diag.str(), diag.getSeverity(),
                             how, true);
    if (!how.showNotes)
      return mlir::success();
    // As MLIR's handler does, a note shows its line only where the location
    // changes.
    mlir::Location previous = diag.getLocation();
    for (mlir::Diagnostic &note : diag.getNotes()) {
      detail::printWithExcerpt(note.getLocation(), note.str(),
                               note.getSeverity(), how,
                               note.getLocation() != previous);
      previous = note.getLocation();
    }
    return mlir::success();
  };
}

/// Runs `run`, which reads the input buffer of `sourceMgr` in `context`,
/// with the tools' diagnostics: MLIR's source-manager handler, or with
/// `verify` the one that checks the `expected-*` comments of the input, and
/// in front of it the handler above, which shows the lines of the inputs of
/// `files` only; what MLIR's handlers print goes through
/// printBoundedSourceDiagnostic. Returns the result of `run`, or with
/// `verify` whether the diagnostics were the expected ones.
inline mlir::LogicalResult
runWithToolDiagnostics(llvm::SourceMgr &sourceMgr, mlir::MLIRContext &context,
                       const RunFiles &files, bool verify,
                       llvm::function_ref<mlir::LogicalResult()> run) {
  OtherFileDiagnostics how;
  how.input = sourceMgr.getMemoryBuffer(sourceMgr.getMainFileID())
                  ->getBufferIdentifier()
                  .str();
  how.files = &files;
  sourceMgr.setDiagHandler(
      [](const llvm::SMDiagnostic &diag, void *) {
        detail::printBoundedSourceDiagnostic(diag);
      },
      nullptr);
  if (!verify) {
    mlir::SourceMgrDiagnosticHandler handler(sourceMgr, &context);
    mlir::ScopedDiagnosticHandler otherFiles(
        &context, getOtherFileDiagnosticHandler(std::move(how)));
    return run();
  }
  mlir::SourceMgrDiagnosticVerifierHandler handler(sourceMgr, &context);
  bool unexpected = false;
  how.mode = OtherFileDiagnostics::Mode::Unexpected;
  how.unexpected = &unexpected;
  mlir::ScopedDiagnosticHandler otherFiles(
      &context, getOtherFileDiagnosticHandler(std::move(how)));
  (void)run();
  return mlir::success(succeeded(handler.verify()) && !unexpected);
}

} // namespace quarn

#endif // QUARN_TOOLS_TOOLDIAGNOSTICS_H
