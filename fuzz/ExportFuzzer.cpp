//===- ExportFuzzer.cpp - Fuzzes the SystemVerilog export -----------------===//
//
// The input bytes steer the hardware pipeline generator; its tail becomes
// the locations, pipeline names and port names of the generated IR, any
// bytes at all. The exported file must hold exactly one module per
// pipeline, each `module NAME (` ... `endmodule`, with distinct names, and
// no input text outside comments and identifiers: every line, code and
// comment alike, is printable ASCII, and no line starts a directive.
//
//===----------------------------------------------------------------------===//

#include "FuzzSupport.h"
#include "PipelineGenerator.h"

#include "pipeline/PipelineOps.h"
#include "pipeline/Target/ExportVerilog.h"

#include "mlir/IR/Verifier.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringSet.h"

#include <cstddef>
#include <cstdint>

using namespace mlir;
using namespace quarn::pipeline;

namespace {
/// Hands out texts cut from the input's tail, of up to 12 bytes each.
class TextSource {
public:
  explicit TextSource(llvm::StringRef bytes) : bytes(bytes) {}
  llvm::StringRef next() {
    if (bytes.empty())
      return "x";
    size_t length = std::min<size_t>(bytes.front() % 13, bytes.size() - 1);
    llvm::StringRef text = bytes.substr(1, length);
    bytes = bytes.drop_front(length + 1);
    return text;
  }

private:
  llvm::StringRef bytes;
};
} // namespace

/// Gives every operation, block argument and pipeline hostile locations and
/// names from `texts`.
static void makeHostile(ModuleOp module, TextSource &texts) {
  MLIRContext *context = module.getContext();
  auto location = [&] {
    return FileLineColLoc::get(context, texts.next(), 1, 1);
  };
  auto names = [&](ArrayAttr old) {
    llvm::SmallVector<Attribute> fresh;
    for (size_t i = 0, e = old ? old.size() : 0; i < e; ++i)
      fresh.push_back(StringAttr::get(context, texts.next()));
    return ArrayAttr::get(context, fresh);
  };
  module.walk([&](Operation *op) {
    op->setLoc(location());
    for (Region &region : op->getRegions())
      for (Block &block : region)
        for (BlockArgument argument : block.getArguments())
          argument.setLoc(location());
    if (auto pipeline = dyn_cast<ScheduledPipelineOp>(op)) {
      pipeline.setNameAttr(StringAttr::get(context, texts.next()));
      pipeline.setInputNamesAttr(names(pipeline.getInputNamesAttr()));
      pipeline.setOutputNamesAttr(names(pipeline.getOutputNamesAttr()));
    }
  });
}

/// Aborts unless `text`, exported from `numPipelines` pipelines, keeps to
/// the rules above.
static void checkExport(llvm::StringRef text, unsigned numPipelines) {
  llvm::SmallVector<llvm::StringRef> lines;
  text.split(lines, '\n');
  llvm::StringSet<> modules;
  unsigned numEnds = 0;
  for (llvm::StringRef line : lines) {
    if (!llvm::all_of(line, [](char c) { return llvm::isPrint(c); }) ||
        line.ltrim().starts_with("`"))
      quarn::fuzz::reportFault("input text stays in comments and identifiers",
                               line, text);
    if (line.consume_front("module ")) {
      llvm::StringRef name = line.take_until([](char c) { return c == ' '; });
      if (!modules.insert(name).second)
        quarn::fuzz::reportFault("module names are distinct", name, text);
    }
    numEnds += line == "endmodule";
  }
  if (modules.size() != numPipelines || numEnds != numPipelines)
    quarn::fuzz::reportFault("one module per pipeline",
                             std::to_string(numPipelines) + " pipelines", text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<MLIRContext> context = quarn::fuzz::makeFuzzContext();
  quarn::fuzz::DiagnosticCollector diags(*context);
  llvm::StringRef input(reinterpret_cast<const char *>(data), size);
  size_t steering = std::min<size_t>(size, 256);
  GeneratorOptions options;
  options.hardwareOps = true;
  OwningOpRef<ModuleOp> module =
      generatePipelines(*context, llvm::ArrayRef(data, steering), options);
  TextSource texts(input.drop_front(steering));
  makeHostile(*module, texts);
  if (failed(verify(*module)))
    quarn::fuzz::reportFault("generated hardware pipelines verify",
                             quarn::fuzz::printOp(*module, true), "",
                             diags.getText());
  unsigned numPipelines = 0;
  module->walk([&](ScheduledPipelineOp) { ++numPipelines; });
  std::string text;
  llvm::raw_string_ostream os(text);
  if (failed(exportVerilog(*module, os)))
    quarn::fuzz::reportFault("generated hardware pipelines export",
                             quarn::fuzz::printOp(*module, true), "",
                             diags.getText());
  checkExport(text, numPipelines);
  return 0;
}
