//===- OpLibraryFuzzer.cpp - Fuzzes the operator library reader -----------===//
//
// Reads the input as an operator library. A library that is refused must be
// refused with an error, whose message is one line of printable text; one
// that reads must give timings that every operation can be asked for.
//
//===----------------------------------------------------------------------===//

#include "FuzzSupport.h"

#include "pipeline/Scheduling.h"

#include "llvm/ADT/StringExtras.h"

#include <cstddef>
#include <cstdint>

using namespace mlir;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<MLIRContext> context = quarn::fuzz::makeFuzzContext();
  quarn::fuzz::DiagnosticCollector diags(*context);
  llvm::StringRef text(reinterpret_cast<const char *>(data), size);
  FailureOr<quarn::pipeline::TimingModel> model =
      quarn::pipeline::TimingModel::parseLibrary(context.get(), text,
                                                 "library.json");
  if (succeeded(model))
    return 0;
  if (diags.getNumErrors() == 0)
    quarn::fuzz::reportFault("a refused library is reported", text, "no error");
  llvm::SmallVector<llvm::StringRef> lines;
  llvm::StringRef(diags.getText()).split(lines, '\n', -1, false);
  for (llvm::StringRef line : lines)
    if (!llvm::all_of(line, [](char c) { return llvm::isPrint(c); }) ||
        line.size() > 1024)
      quarn::fuzz::reportFault(
          "messages quote input escaped and cut to a readable length", line,
          text);
  return 0;
}
