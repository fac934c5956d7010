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

/// Returns the simulator's view of the module's ports, whose stimulus
/// format the testbench reads.
static sim::PipelineInterface
getSimulatorInterface(ScheduledPipelineOp pipeline,
                      const ModuleInterface &interface) {
  sim::PipelineInterface ports;
  for (const Port &port : interface.ports) {
    if (port.kind == Port::Kind::Input || port.kind == Port::Kind::Extra)
      ports.inputs.push_back({port.column, port.width});
    ports.numDataInputs += port.kind == Port::Kind::Input;
    if (port.kind == Port::Kind::Output)
      ports.outputs.push_back({port.column, port.width});
    ports.hasStall |= port.kind == Port::Kind::Stall;
    ports.hasReset |= port.kind == Port::Kind::Reset;
  }
  ports.stallHoldsEntry =
      pipeline.getStageKind(0) == StageStallKind::FollowsStall;
  return ports;
}

namespace {
/// The identifiers of the testbench's own scope, which also holds one signal
/// per port of the module under test, named like the port: every name the
/// testbench declares besides those comes from `add`, and so never clashes
/// with a port.
class TestbenchScope {
public:
  explicit TestbenchScope(const ModuleInterface &interface) {
    for (const Port &port : interface.ports)
      names.add(port.name);
    names.add(interface.name);
  }
  /// Returns an identifier like `wanted` that is no port's and no earlier
  /// one's.
  std::string add(llvm::StringRef wanted) { return names.add(wanted); }

private:
  Namespace names;
};
} // namespace

/// Writes the testbench of the module with `interface`, replaying the
/// stimulus CSV `text`.
static LogicalResult
writeTestbench(ScheduledPipelineOp pipeline, const ModuleInterface &interface,
               llvm::StringRef text, llvm::StringRef stimulusPath,
               llvm::StringRef outputPath, llvm::raw_ostream &os) {
  llvm::Expected<sim::Stimulus> stimulus = sim::parseStimulus(
      text, stimulusPath, getSimulatorInterface(pipeline, interface));
  if (!stimulus)
    return emitError(pipeline.getLoc()) << llvm::toString(stimulus.takeError());
  // The input ports but the clock, in stimulus-vector order, with their
  // stimulus columns.
  llvm::SmallVector<std::pair<const Port *, unsigned>> inputs;
  llvm::SmallVector<const Port *> outputs;
  unsigned vectorWidth = 0, nextInput = sim::Stimulus::kFirstInput;
  for (const Port &port : interface.ports) {
    switch (port.kind) {
    case Port::Kind::Clock:
      continue;
    case Port::Kind::Output:
      outputs.push_back(&port);
      continue;
    case Port::Kind::Done:
      continue;
    case Port::Kind::Go:
      inputs.push_back({&port, sim::Stimulus::kGo});
      break;
    case Port::Kind::Stall:
      inputs.push_back({&port, sim::Stimulus::kStall});
      break;
    case Port::Kind::Reset:
      inputs.push_back({&port, sim::Stimulus::kReset});
      break;
    case Port::Kind::Input:
    case Port::Kind::Extra:
      inputs.push_back({&port, nextInput++});
      break;
    }
    vectorWidth += port.width;
  }

  TestbenchScope scope(interface);
  std::string dut = scope.add("dut"), stimulusName = scope.add("stimulus"),
              file = scope.add("file"), cycle = scope.add("cycle");
  llvm::StringRef clock = interface.ports.front().name;
  assert(interface.ports.front().kind == Port::Kind::Clock &&
         "the clock is the first port");
  os << "\n// Replays " << CommentText{stimulusPath} << " on " << interface.name
     << " and writes " << CommentText{outputPath} << ".\n";
  os << "module tb_" << interface.name << ";\n";
  os << "  logic " << clock << " = 1'b0;\n";
  for (const Port &port : interface.ports)
    if (port.kind != Port::Kind::Clock)
      os << "  logic "
         << (port.width == 1 ? ""
                             : "[" + std::to_string(port.width - 1) + ":0] ")
         << port.name << ";\n";
  os << "  " << interface.name << " " << dut << " (";
  for (auto [i, port] : llvm::enumerate(interface.ports))
    os << (i ? ", " : "") << "." << port.name << "(" << port.name << ")";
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
      offset -= port->width;
      vector.insertBits(stimulus->get(row, column), offset);
    }
    os << "    " << stimulusName << "[" << row << "] = " << vectorWidth << "'h"
       << llvm::toString(vector, 16, false, false, false) << ";\n";
  }
  os << "    " << file << " = $fopen(" << stringLiteral(outputPath)
     << ", \"w\");\n";
  std::string header = "cycle,done";
  for (const Port *port : outputs)
    header += "," + port->column;
  os << "    $fwrite(" << file << ", \"%s\\n\", " << stringLiteral(header)
     << ");\n";
  os << "    for (" << cycle << " = 0; " << cycle << " < " << numRows << "; "
     << cycle << " = " << cycle << " + 1) begin\n";
  os << "      {";
  for (auto [i, input] : llvm::enumerate(inputs))
    os << (i ? ", " : "") << input.first->name;
  os << "} = " << stimulusName << "[" << cycle << "];\n";
  os << "      #1;\n";
  llvm::StringRef done = interface.ports.back().name;
  os << "      if (" << done << ")\n        $fwrite(" << file << ", \"%0d,1";
  for (size_t i = 0; i < outputs.size(); ++i)
    os << ",%0d";
  os << "\\n\", " << cycle;
  for (const Port *port : outputs)
    os << ", " << port->name;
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
      [&](ScheduledPipelineOp pipeline, ModuleInterface &interface,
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
