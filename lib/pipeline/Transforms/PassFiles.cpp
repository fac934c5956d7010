//===- PassFiles.cpp - The files that passes name in options --------------===//

#include "PassFiles.h"

#include "mlir/Pass/PassManager.h"
#include "mlir/Pass/PassRegistry.h"

using namespace mlir;
using namespace quarn::pipeline;

void quarn::pipeline::appendPassFile(std::vector<PassFile> &files,
                                     const Pass &pass,
                                     const Pass::Option<std::string> &option,
                                     bool isOutput) {
  const std::string &path = option.getValue();
  if (path.empty() || path == "-")
    return;
  files.push_back(
      {(pass.getArgument() + " " + option.ArgStr + "=").str(), path, isOutput});
}

/// Returns the pass managers that `adaptor` holds: MLIR's pass that runs
/// nested pass managers, whose managers its API shows only in print, parsed
/// back with MLIR's pass pipeline parser (the passes printed are
/// registered). `anchor` is the operation name of the manager holding it.
static SmallVector<OpPassManager> getNestedPassManagers(Pass &adaptor,
                                                        StringRef anchor) {
  auto parse = [](Pass &pass, StringRef prefix,
                  StringRef suffix) -> FailureOr<OpPassManager> {
    std::string text = prefix.str();
    llvm::raw_string_ostream os(text);
    pass.printAsTextualPipeline(os);
    os << suffix;
    return parsePassPipeline(text, llvm::nulls());
  };
  // One manager prints as `op(passes)`.
  if (FailureOr<OpPassManager> nested = parse(adaptor, "", "");
      succeeded(nested))
    return {std::move(*nested)};
  // Several, as MLIR merges adaptors that follow each other, print as a
  // list of those, which parses as one adaptor of `anchor` each.
  SmallVector<OpPassManager> managers;
  FailureOr<OpPassManager> list = parse(adaptor, (anchor + "(").str(), ")");
  if (failed(list))
    return managers;
  for (Pass &single : list->getPasses())
    if (FailureOr<OpPassManager> nested = parse(single, "", "");
        succeeded(nested))
      managers.push_back(std::move(*nested));
  return managers;
}

/// Appends the files of the passes of `passes`, nested ones included.
static void appendPassFiles(OpPassManager &passes,
                            std::vector<PassFile> &files) {
  for (Pass &pass : passes.getPasses()) {
    if (appendScheduleFiles(pass, files) ||
        appendStageReportFiles(pass, files) ||
        appendStageGraphFiles(pass, files) || !pass.getArgument().empty())
      continue;
    for (OpPassManager &nested :
         getNestedPassManagers(pass, passes.getOpAnchorName()))
      appendPassFiles(nested, files);
  }
}

std::vector<PassFile> quarn::pipeline::getPassFiles(OpPassManager &passes) {
  std::vector<PassFile> files;
  appendPassFiles(passes, files);
  return files;
}
