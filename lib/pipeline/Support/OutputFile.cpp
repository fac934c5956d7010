//===- OutputFile.cpp - The files a tool run reads and writes -------------===//

#include "pipeline/Support/OutputFile.h"
#include "pipeline/Support/QuotedText.h"

#include "llvm/Support/Path.h"

#include <unistd.h>

namespace fs = llvm::sys::fs;
namespace path = llvm::sys::path;

using namespace quarn;

/// Returns the status of `path`, or nothing when it does not exist.
static std::optional<fs::file_status> getStatus(llvm::StringRef path) {
  fs::file_status status;
  if (fs::status(path, status) || !fs::exists(status))
    return std::nullopt;
  return status;
}

std::optional<RunFiles::File> RunFiles::identify(llvm::StringRef name) {
  if (name.empty() || name == "-")
    return std::nullopt;
  File file;
  if (std::optional<fs::file_status> status = getStatus(name)) {
    if (!fs::is_regular_file(*status))
      return std::nullopt;
    file.id = status->getUniqueID();
    return file;
  }
  // A file yet to be created: its directory resolved, so that two spellings
  // of one new file are one.
  llvm::SmallString<256> directory(name);
  path::remove_filename(directory);
  if (directory.empty())
    directory = ".";
  llvm::SmallString<256> resolved;
  if (fs::real_path(directory, resolved)) {
    resolved = directory;
    (void)fs::make_absolute(resolved);
  }
  path::append(resolved, path::filename(name));
  path::remove_dots(resolved, /*remove_dot_dot=*/true);
  file.absolutePath = resolved.str().str();
  return file;
}

void RunFiles::addInput(llvm::StringRef path, llvm::StringRef option) {
  if (std::optional<File> file = identify(path)) {
    file->option = option.str();
    file->isOutput = false;
    files.push_back(std::move(*file));
  }
}

llvm::Error RunFiles::addOutput(llvm::StringRef path, llvm::StringRef option) {
  std::optional<File> file = identify(path);
  if (!file)
    return llvm::Error::success();
  for (const File &other : files) {
    bool same = file->id
                    ? other.id == file->id
                    : !other.id && other.absolutePath == file->absolutePath;
    if (same)
      return llvm::createStringError(
          option + " " + quoteInput(path) + " is " +
          (other.option.empty() ? std::string("the input file")
                                : "the file " + other.option +
                                      (other.isOutput ? " writes" : " reads")) +
          "; give another file");
  }
  file->option = option.str();
  file->isOutput = true;
  files.push_back(std::move(*file));
  return llvm::Error::success();
}

bool RunFiles::isInput(llvm::StringRef path) const {
  std::optional<File> file = identify(path);
  return file && file->id && llvm::any_of(files, [&](const File &other) {
           return !other.isOutput && other.id == file->id;
         });
}

/// Follows the symbolic links from `name` to the path they end at. Sets
/// `throughSystem` when a link on the way is under `/dev` or `/proc`: such a
/// path (`/dev/stdout`, `/proc/self/fd/1`) names a file the process already
/// has open, which must be written where it is, never replaced.
static std::string followLinks(llvm::StringRef name, bool &throughSystem) {
  std::string current = name.str();
  throughSystem = false;
  for (unsigned hops = 0; hops < 40; ++hops) {
    fs::file_status status;
    if (fs::status(current, status, /*Follow=*/false) ||
        status.type() != fs::file_type::symlink_file)
      return current;
    llvm::SmallString<256> absolute(current);
    (void)fs::make_absolute(absolute);
    if (absolute.starts_with("/dev/") || absolute.starts_with("/proc/"))
      throughSystem = true;
    llvm::SmallString<256> target;
    target.resize_for_overwrite(4096);
    ssize_t size = ::readlink(absolute.c_str(), target.data(), target.size());
    if (size < 0 || static_cast<size_t>(size) >= target.size())
      return current;
    target.truncate(size);
    if (path::is_relative(target)) {
      llvm::SmallString<256> joined(path::parent_path(absolute));
      path::append(joined, target);
      target = joined;
    }
    current = target.str().str();
  }
  return current;
}

/// The buffer of an output written to a regular file.
static constexpr size_t kRegularFileBufferSize = 1 << 16;

llvm::Expected<std::unique_ptr<OutputFile>>
OutputFile::open(llvm::StringRef name) {
  std::unique_ptr<OutputFile> file(new OutputFile());
  file->path = name.str();
  if (name == "-") {
    file->stream = &llvm::outs();
    return file;
  }
  std::optional<fs::file_status> status = getStatus(name);
  auto cannotOpen = [&](const llvm::Twine &reason) {
    return llvm::createStringError("cannot open output file " +
                                   quoteInput(name) + ": " + reason);
  };
  // A link is replaced at the file it leads to, and stays a link.
  bool throughSystem = false;
  std::string target = followLinks(name, throughSystem);
  if (throughSystem || (status && !fs::is_regular_file(*status))) {
    std::error_code error;
    file->ownStream =
        std::make_unique<llvm::raw_fd_ostream>(name, error, fs::OF_None);
    if (error)
      return cannotOpen(error.message());
    file->stream = file->ownStream.get();
    return file;
  }
  file->replacedPath = target;
  llvm::SmallString<256> model(target);
  path::remove_filename(model);
  path::append(model, "." + path::filename(target) + ".%%%%%%.tmp");
  unsigned mode = status ? status->permissions() : fs::all_read | fs::all_write;
  llvm::Expected<fs::TempFile> temporary = fs::TempFile::create(model, mode);
  if (!temporary)
    return cannotOpen(llvm::toString(temporary.takeError()));
  file->temporary.emplace(std::move(*temporary));
  file->ownStream = std::make_unique<llvm::raw_fd_ostream>(
      file->temporary->FD, /*shouldClose=*/false);
  // Fewer writes than with the file system's block size: outputs such as
  // a simulation's CSV run to many megabytes.
  file->ownStream->SetBufferSize(kRegularFileBufferSize);
  file->stream = file->ownStream.get();
  return file;
}

OutputFile::~OutputFile() {
  if (ownStream)
    ownStream->clear_error();
  ownStream.reset();
  if (temporary)
    llvm::consumeError(temporary->discard());
}

llvm::Error OutputFile::commit() {
  stream->flush();
  if (stream->has_error()) {
    std::error_code error = stream->error();
    stream->clear_error();
    return llvm::createStringError("cannot write " + quoteInput(path) + ": " +
                                   error.message());
  }
  if (!temporary)
    return llvm::Error::success();
  ownStream.reset();
  llvm::Error kept = temporary->keep(replacedPath);
  temporary.reset();
  if (kept)
    return llvm::createStringError("cannot write " + quoteInput(path) + ": " +
                                   llvm::toString(std::move(kept)));
  return llvm::Error::success();
}

llvm::Expected<llvm::raw_ostream *> PendingOutputs::open(llvm::StringRef path) {
  llvm::Expected<std::unique_ptr<OutputFile>> file = OutputFile::open(path);
  if (!file)
    return file.takeError();
  std::lock_guard<std::mutex> lock(mutex);
  files.push_back(std::move(*file));
  return &files.back()->os();
}

llvm::Error PendingOutputs::commit() {
  std::lock_guard<std::mutex> lock(mutex);
  for (std::unique_ptr<OutputFile> &file : files)
    if (llvm::Error error = file->commit())
      return error;
  return llvm::Error::success();
}
