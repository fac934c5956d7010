//===- VerilogTestbench.cpp - Replays a stimulus CSV on an exported module ===//
//
// The testbench holds the whole stimulus, one vector per cycle that packs the
// module's inputs, and runs one clock period per row: it applies the row,
// lets the combinational logic settle, writes `done` and the outputs, then
// raises and lowers the clock.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Target/ExportVerilog.h"

#include "VerilogNames.h"

#include "pipeline/Simulation/Stimulus.h"

#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/MemoryBuffer.h"

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::verilog;

/// Returns `text` as a SystemVerilog string literal; bytes that are not
/// printable ASCII are written as octal escapes.
static std::string stringLiteral(llvm::StringRef text) {
  std::string literal = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      literal.push_back('\\');
      literal.push_back(c);
    } else if (c == '\n') {
      literal += "\\n";
    } else if (!llvm::isPrint(c)) {
      literal += "\\";
      literal.push_back('0' + (c >> 6));
      literal.push_back('0' + ((c >> 3) & 7));
      literal.push_back('0' + (c & 7));
    } else {
      literal.push_back(c);
    }
  }
  return literal + "\"";
}

namespace {
/// The identifiers of the testbench's own scope, which also holds one signal
/// per port of the module under test, named like the port: every name the
/// testbench declares besides those comes from `add`, and so never clashes
/// with a port.
class TestbenchScope {
public:
  explicit TestbenchScope(const ModuleSignature &interface) {
    for (const std::string &name : interface.portNames)
      names.add(name);
    names.add(interface.name);
  }
  /// Returns an identifier like `wanted` that is no port's and no earlier
  /// one's.
  std::string add(llvm::StringRef wanted) { return names.add(wanted).str(); }

private:
  Namespace names;
};
} // namespace

/// Writes the testbench of the module with `interface`, replaying the
/// stimulus CSV `text`.
static LogicalResult
writeTestbench(ScheduledPipelineOp pipeline, const ModuleSignature &interface,
               llvm::StringRef text, llvm::StringRef stimulusPath,
               llvm::StringRef outputPath, llvm::raw_ostream &os) {
  llvm::Expected<sim::Stimulus> stimulus =
      sim::parseStimulus(text, stimulusPath, interface.dataPorts);
  if (!stimulus)
    return emitError(pipeline.getLoc()) << llvm::toString(stimulus.takeError());
  // The input ports but the clock, in stimulus-vector order, with their
  // stimulus columns.
  // Each entry is an index into the module's ports.
  llvm::SmallVector<std::pair<unsigned, unsigned>> inputs;
  llvm::SmallVector<unsigned> outputs;
  unsigned vectorWidth = 0, nextInput = sim::Stimulus::kFirstInput;
  for (auto [i, port] : llvm::enumerate(interface.ports)) {
    switch (port.kind) {
    case Port::Kind::Clock:
      continue;
    case Port::Kind::Output:
      outputs.push_back(i);
      continue;
    case Port::Kind::Done:
      continue;
    case Port::Kind::Go:
      inputs.push_back({i, sim::Stimulus::kGo});
      break;
    case Port::Kind::Stall:
      inputs.push_back({i, sim::Stimulus::kStall});
      break;
    case Port::Kind::Reset:
      inputs.push_back({i, sim::Stimulus::kReset});
      break;
    case Port::Kind::Input:
    case Port::Kind::Extra:
      inputs.push_back({i, nextInput++});
      break;
    }
    vectorWidth += port.width;
  }
  auto nameOf = [&](unsigned port) -> const std::string & {
    return interface.portNames[port];
  };

  TestbenchScope scope(interface);
  std::string dut = scope.add("dut"), stimulusName = scope.add("stimulus"),
              file = scope.add("file"), cycle = scope.add("cycle");
  assert(interface.ports.front().kind == Port::Kind::Clock &&
         interface.ports.back().kind == Port::Kind::Done &&
         "the clock is the first port, done the last");
  llvm::StringRef clock = interface.portNames.front(),
                  done = interface.portNames.back();
  os << "\n// Replays " << CommentText{stimulusPath} << " on " << interface.name
     << " and writes " << CommentText{outputPath} << ".\n";
  os << "module tb_" << interface.name << ";\n";
  os << "  logic " << clock << " = 1'b0;\n";
  for (auto [i, port] : llvm::enumerate(interface.ports))
    if (port.kind != Port::Kind::Clock)
      os << "  logic "
         << (port.width == 1 ? ""
                             : "[" + std::to_string(port.width - 1) + ":0] ")
         << nameOf(i) << ";\n";
  os << "  " << interface.name << " " << dut << " (";
  for (auto [i, name] : llvm::enumerate(interface.portNames))
    os << (i ? ", " : "") << "." << name << "(" << name << ")";
  os << ");\n";
  size_t numRows = stimulus->getNumCycles();
  os << "  logic [" << vectorWidth - 1 << ":0] " << stimulusName
     << " [0:" << std::max<size_t>(numRows, 1) - 1 << "];\n";
  os << "  integer " << file << ", " << cycle << ";\n";
  os << "  initial begin\n";
  for (size_t row = 0; row < numRows; ++row) {
    APInt vector(vectorWidth, 0);
    unsigned offset = vectorWidth;
    for (auto &[port, column] : inputs) {
      offset -= interface.ports[port].width;
      vector.insertBits(stimulus->get(row, column), offset);
    }
    os << "    " << stimulusName << "[" << row << "] = " << vectorWidth << "'h"
       << llvm::toString(vector, 16, false, false, false) << ";\n";
  }
  os << "    " << file << " = $fopen(" << stringLiteral(outputPath)
     << ", \"w\");\n";
  std::string header = "cycle,done";
  for (unsigned port : outputs)
    header += "," + interface.ports[port].name;
  os << "    $fwrite(" << file << ", \"%s\\n\", " << stringLiteral(header)
     << ");\n";
  os << "    for (" << cycle << " = 0; " << cycle << " < " << numRows << "; "
     << cycle << " = " << cycle << " + 1) begin\n";
  os << "      {";
  for (auto [i, input] : llvm::enumerate(inputs))
    os << (i ? ", " : "") << nameOf(input.first);
  os << "} = " << stimulusName << "[" << cycle << "];\n";
  os << "      #1;\n";
  os << "      if (" << done << ")\n        $fwrite(" << file << ", \"%0d,1";
  for (size_t i = 0; i < outputs.size(); ++i)
    os << ",%0d";
  os << "\\n\", " << cycle;
  for (unsigned port : outputs)
    os << ", " << nameOf(port);
  os << ");\n      else\n        $fwrite(" << file << ", \"%0d,0"
     << std::string(outputs.size(), ',') << "\\n\", " << cycle << ");\n";
  os << "      " << clock << " = 1'b1;\n      #1;\n      " << clock
     << " = 1'b0;\n";
  os << "    end\n    $fclose(" << file << ");\n  end\nendmodule\n";
  return success();
}

LogicalResult quarn::pipeline::exportVerilogTestbench(
    ModuleOp module, llvm::StringRef stimulusPath, llvm::StringRef outputPath,
    llvm::raw_ostream &os, const ExportVerilogOptions &options) {
  auto file = llvm::MemoryBuffer::getFile(stimulusPath);
  if (!file)
    return emitError(module.getLoc()) << "cannot read " << stimulusPath << ": "
                                      << file.getError().message();

  std::string text;
  llvm::raw_string_ostream buffer(text);
  buffer << "// Generated by pipeline-translate --export-verilog-testbench.\n";
  unsigned numPipelines = 0;
  std::optional<AsmState> asmState;
  LogicalResult result = forEachExportedPipeline(
      module, options,
      [&](ScheduledPipelineOp pipeline, ModuleSignature &interface,
          Namespace &names) -> LogicalResult {
        if (numPipelines++)
          return emitError(pipeline.getLoc(),
                           "a testbench drives one "
                           "pipeline; the module has several");
        if (!asmState)
          asmState.emplace(module, OpPrintingFlags().assumeVerified());
        if (failed(emitModule(pipeline, interface, names, *asmState, buffer)))
          return failure();
        return writeTestbench(pipeline, interface, (*file)->getBuffer(),
                              stimulusPath, outputPath, buffer);
      });
  if (failed(result))
    return failure();
  if (!numPipelines)
    return emitError(module.getLoc(), "no scheduled pipeline to test");
  os << text;
  return success();
}
