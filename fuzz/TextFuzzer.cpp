//===- TextFuzzer.cpp - Fuzzes the textual form of pipeline IR ------------===//
//
// Reads the input as .mlir text. Input that parses and verifies must print
// text that parses back to the same IR, through the custom and the generic
// form alike (checkTextRoundTrip). Anything else must fail with diagnostics
// only.
//
//===----------------------------------------------------------------------===//

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace mlir;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<MLIRContext> context = quarn::fuzz::makeFuzzContext();
  quarn::fuzz::DiagnosticCollector diags(*context);
  llvm::StringRef text(reinterpret_cast<const char *>(data), size);
  OwningOpRef<ModuleOp> module = quarn::fuzz::parseModule(*context, text);
  if (!module)
    return 0;
  quarn::fuzz::checkValueNameHooks(*module);
  quarn::fuzz::exerciseStageQueries(*module);
  quarn::fuzz::checkTextRoundTrip(*module);
  return 0;
}
