//===- OutputFile.h - The files a tool run reads and writes -----*- C++ -*-===//
//
// Every output of the tools (`-o`, `--vcd`, `--stimulus-out`, the passes'
// `output=`, the testbench's output) follows one rule:
//
// - an output that names an input of the run, or another of its outputs, is
//   refused before any file is opened (`RunFiles`);
// - a regular file is written to a temporary file in the same directory,
//   which replaces it only once its content is complete, so a run that fails
//   leaves the file as it was (`OutputFile`);
// - a symbolic link to a regular file replaces the file it leads to and
//   stays a link;
// - standard output ("-"), special files (`/dev/null`, pipes, devices) and
//   whatever a link under `/dev` or `/proc` leads to (`/dev/stdout`, even
//   when standard output is a regular file) are written directly, never
//   replaced or removed, and clash with nothing.
//
// A tool holds every output of its run, its own and those its passes and
// translations write, in one `PendingOutputs`, and puts them in place
// together once the run has succeeded.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_SUPPORT_OUTPUTFILE_H
#define QUARN_PIPELINE_SUPPORT_OUTPUTFILE_H

#include "llvm/ADT/StringRef.h"
#include "llvm/Support/Error.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// The files that one run of a tool reads and writes, each with the option
/// that names it.
class RunFiles {
public:
  /// Notes that the run reads `path`, named by `option` (e.g. "--stimulus";
  /// empty for the tool's input file); standard input ("-") and empty
  /// paths are left out.
  void addInput(llvm::StringRef path, llvm::StringRef option = "");

  /// Notes that the run writes `path` through `option`. Fails when `path`
  /// is a regular file, or a file yet to be created, that an input or an
  /// earlier output names too, with a message that says which.
  llvm::Error addOutput(llvm::StringRef path, llvm::StringRef option);

  /// Returns whether `path` names a regular file that the run reads.
  bool isInput(llvm::StringRef path) const;

private:
  struct File {
    std::string option;
    /// The file's identity when it exists, else its absolute path.
    std::optional<llvm::sys::fs::UniqueID> id;
    std::string absolutePath;
    bool isOutput;
  };
  /// The identity of `path`; nothing for "-", "" and special files.
  static std::optional<File> identify(llvm::StringRef path);
  std::vector<File> files;
};

/// A file being written under the rule above. The content goes to `os()`;
/// `commit` puts it in place. Destroying an uncommitted file discards what
/// was written to a temporary file.
class OutputFile {
public:
  /// Opens the output `path`: "-" is standard output.
  static llvm::Expected<std::unique_ptr<OutputFile>> open(llvm::StringRef path);
  ~OutputFile();

  llvm::raw_ostream &os() { return *stream; }

  /// Flushes the content and, for a regular file, replaces the file with
  /// it. Fails on a write error, leaving the file as it was.
  llvm::Error commit();

private:
  OutputFile() = default;
  std::string path;
  /// The file that the temporary file replaces: `path` with its symbolic
  /// links followed.
  std::string replacedPath;
  std::optional<llvm::sys::fs::TempFile> temporary;
  std::unique_ptr<llvm::raw_fd_ostream> ownStream;
  llvm::raw_fd_ostream *stream = nullptr;
};

/// The outputs of one run, written as it goes and put in place together
/// once it has succeeded; destroyed uncommitted, it leaves every file as it
/// was. Files may be opened from several threads at once.
class PendingOutputs {
public:
  /// Opens the output `path` ("-" for standard output); the stream lives
  /// as long as this object. An output opened twice (a pass that runs once
  /// per input chunk) ends with the content opened last.
  llvm::Expected<llvm::raw_ostream *> open(llvm::StringRef path);

  /// Puts every output in place, in the order they were opened; stops at
  /// the first that cannot be written.
  llvm::Error commit();

private:
  std::mutex mutex;
  std::vector<std::unique_ptr<OutputFile>> files;
};

} // namespace quarn

#endif // QUARN_PIPELINE_SUPPORT_OUTPUTFILE_H
