//===- ToolOptions.h - The command lines of the pipeline tools --*- C++ -*-===//
//
// What every pipeline tool does before it parses its command line:
//
// - `--version` names the project's version and the MLIR and LLVM the tool
//   was built with;
// - `--help` shows the tool's own options, grouped by their category, and
//   the MLIR options that the tool registers for its user, not the hundreds
//   of back-end options that linking LLVM and MLIR brings along. Those are
//   the options already registered when `main` starts whose storage is in a
//   shared library (LLVM's and MLIR's static options); they are hidden, so
//   `--help-hidden` and `--help-list-hidden` still show them. Options of the
//   tool itself live in its executable, and the MLIR options a tool asks for
//   (the opt, translate and language-server drivers' own, the context,
//   printer and pass-manager options) are registered after this runs, so
//   both stay. A new tool option falls into the group of its `cl::cat`, or
//   under "General options" without one.
//
// The options that pipeline-sim and pipeline-translate both take about their
// input and output (the input file, `-o`, `--split-input-file`,
// `--verify-diagnostics`, `--allow-unregistered-dialect`) are declared once,
// in `ToolInputOptions`, each tool giving the words of its own help.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_TOOLS_TOOLOPTIONS_H
#define QUARN_TOOLS_TOOLOPTIONS_H

#include "llvm/Config/llvm-config.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <link.h>
#include <optional>
#include <string>
#include <vector>

#ifndef QUARN_VERSION
#error "QUARN_VERSION must be defined by the build"
#endif

namespace quarn {

/// The address ranges of the loaded segments of the executable and the
/// shared libraries, each with the base address of its object, sorted by
/// start. Built once with `dl_iterate_phdr`: `dladdr` per address searches
/// the symbol tables of LLVM and MLIR, about half a second for the options
/// of a tool.
class LoadedObjects {
public:
  LoadedObjects() {
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
          auto &segments = *static_cast<std::vector<Segment> *>(data);
          for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
            const auto &header = info->dlpi_phdr[i];
            if (header.p_type != PT_LOAD)
              continue;
            uintptr_t start = info->dlpi_addr + header.p_vaddr;
            segments.push_back(
                {start, start + header.p_memsz, info->dlpi_addr});
          }
          return 0;
        },
        &segments);
    std::sort(
        segments.begin(), segments.end(),
        [](const Segment &a, const Segment &b) { return a.start < b.start; });
  }

  /// The base address of the object (executable or shared library) that
  /// holds `address`, or 0 where none does (the heap).
  uintptr_t getContainingObject(const void *address) const {
    auto at = reinterpret_cast<uintptr_t>(address);
    auto after = std::upper_bound(segments.begin(), segments.end(), at,
                                  [](uintptr_t at, const Segment &segment) {
                                    return at < segment.start;
                                  });
    if (after == segments.begin() || at >= std::prev(after)->end)
      return 0;
    return std::prev(after)->base;
  }

private:
  struct Segment {
    uintptr_t start, end, base;
  };
  std::vector<Segment> segments;
};

/// Sets up `--version` for `tool` and hides the options that came with the
/// libraries. Call it first in `main`, before the tool registers MLIR's
/// options and parses its command line.
inline void setUpToolOptions(llvm::StringRef tool) {
  static std::string name;
  name = tool.str();
  llvm::cl::SetVersionPrinter([](llvm::raw_ostream &os) {
    os << name << " (Quarn pipeline) " << QUARN_VERSION << "\n"
       << "  built with MLIR and LLVM " << LLVM_VERSION_STRING << "\n";
  });
  static const char anchor = 0;
  LoadedObjects objects;
  uintptr_t executable = objects.getContainingObject(&anchor);
  for (auto &entry : llvm::cl::getRegisteredOptions()) {
    llvm::cl::Option *option = entry.second;
    // `--help`, `--version` and their kin.
    bool isGeneric =
        llvm::any_of(option->Categories, [](llvm::cl::OptionCategory *cat) {
          return cat->getName() == "Generic Options";
        });
    uintptr_t object = objects.getContainingObject(option);
    if (!isGeneric && object && object != executable &&
        option->getOptionHiddenFlag() == llvm::cl::NotHidden)
      option->setHiddenFlag(llvm::cl::Hidden);
  }
}

/// The group of `--help` for the options about a tool's files.
inline llvm::cl::OptionCategory &getFileOptionCategory() {
  static llvm::cl::OptionCategory category("Input and output options");
  return category;
}

/// The options about the input and output that the tools with a driver of
/// their own share, in the group of getFileOptionCategory().
struct ToolInputOptions {
  /// The words of a tool's help for these options.
  struct Help {
    /// The input file, e.g. "<input file>".
    llvm::StringRef input;
    /// `-o` and its value, e.g. "Output filename" and "filename".
    llvm::StringRef output, outputValue;
    /// What the tool does with each chunk, e.g. "Translate".
    llvm::StringRef chunkAction;
    /// Whether the tool takes `--allow-unregistered-dialect`.
    bool allowsUnregistered = false;
  };

  explicit ToolInputOptions(const Help &help)
      : chunkHelp((help.chunkAction +
                   " each chunk of the input, split at '// -----', on its own")
                      .str()),
        inputFile(llvm::cl::Positional, llvm::cl::desc(help.input),
                  llvm::cl::init("-"), llvm::cl::cat(getFileOptionCategory())),
        outputFile("o", llvm::cl::desc(help.output),
                   llvm::cl::value_desc(help.outputValue), llvm::cl::init("-"),
                   llvm::cl::cat(getFileOptionCategory())),
        splitInputFile("split-input-file", llvm::cl::desc(chunkHelp),
                       llvm::cl::cat(getFileOptionCategory())),
        verifyDiagnostics(
            "verify-diagnostics",
            llvm::cl::desc("Check the diagnostics against the expected-* "
                           "comments of the input"),
            llvm::cl::cat(getFileOptionCategory())) {
    if (help.allowsUnregistered)
      allowUnregistered.emplace(
          "allow-unregistered-dialect",
          llvm::cl::desc("Allow operations of unregistered dialects"),
          llvm::cl::cat(getFileOptionCategory()));
  }

  bool allowsUnregistered() const {
    return allowUnregistered && *allowUnregistered;
  }

private:
  /// The help of `--split-input-file`, which the option refers to.
  std::string chunkHelp;

public:
  llvm::cl::opt<std::string> inputFile, outputFile;
  llvm::cl::opt<bool> splitInputFile, verifyDiagnostics;
  std::optional<llvm::cl::opt<bool>> allowUnregistered;
};

} // namespace quarn

#endif // QUARN_TOOLS_TOOLOPTIONS_H
