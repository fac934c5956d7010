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

#include "pipeline/HardwareWidth.h"
#include "pipeline/Simulation/Stimulus.h"
#include "pipeline/Support/OutputFile.h"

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
    for (llvm::StringRef name : interface.portNames)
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

/// Returns what the state CSV holds, as the testbench reads it through the
/// instance `dut`: the signals of `pipeline-sim`'s VCD in its order
/// (docs/Semantics.md, section 13), the clock left out.
static FailureOr<llvm::SmallVector<std::string>>
getStateColumns(ScheduledPipelineOp pipeline, const ModuleSignature &interface,
                const StateSignals &state, llvm::StringRef dut) {
  llvm::SmallVector<Block *, 6> stages = pipeline.getOrderedStages();
  // The latency registers by the boundary they cross, in the order of their
  // stage, operation and result.
  llvm::SmallVector<llvm::SmallVector<std::pair<Value, unsigned>>> latency;
  for (auto [s, stage] : llvm::enumerate(stages))
    for (LatencyOp op : stage->getOps<LatencyOp>())
      for (Value result : op.getResults())
        for (unsigned j = 1; j <= op.getLatency(); ++j) {
          if (latency.size() < s + j)
            latency.resize(s + j);
          latency[s + j - 1].push_back({result, j});
        }
  // Per boundary, the `pipeline.stage` registers, then the latency
  // registers; of these first those of at most 64 bits without clock gates.
  llvm::SmallVector<std::pair<Value, unsigned>> registers;
  for (size_t b = 0; b + 1 < stages.size() || b < latency.size(); ++b) {
    llvm::SmallVector<std::pair<Value, unsigned>> plain, others;
    auto add = [&](std::pair<Value, unsigned> reg, bool gated) {
      bool wide = getHardwareWidth(reg.first.getType()) > 64;
      (wide || gated ? others : plain).push_back(reg);
    };
    if (b + 1 < stages.size()) {
      auto stage = cast<StageOp>(stages[b]->getTerminator());
      for (unsigned i = 0, e = stage.getRegisters().size(); i < e; ++i)
        add({stages[b + 1]->getArgument(i), 0},
            !stage.getClockGatesForReg(i).empty());
    }
    if (b < latency.size())
      for (std::pair<Value, unsigned> reg : latency[b])
        add(reg, false);
    llvm::append_range(registers, plain);
    llvm::append_range(registers, others);
  }

  llvm::SmallVector<std::string> columns;
  auto addPorts = [&](llvm::ArrayRef<Port::Kind> kinds) {
    for (Port::Kind kind : kinds)
      for (auto [i, port] : llvm::enumerate(interface.ports))
        if (port.kind == kind)
          columns.push_back(interface.portNames[i].str());
  };
  std::string inside = (dut + ".").str();
  addPorts({Port::Kind::Go, Port::Kind::Stall, Port::Kind::Reset});
  for (size_t k = 0; k < stages.size(); ++k) {
    columns.push_back(inside + state.enables[k]);
    columns.push_back(inside + state.fires[k]);
  }
  for (std::pair<Value, unsigned> reg : registers) {
    auto it = state.registers.find(reg);
    if (it == state.registers.end())
      return emitError(reg.first.getLoc())
             << "a register has no signal in the exported module";
    columns.push_back(inside + it->second);
  }
  addPorts({Port::Kind::Output, Port::Kind::Done});
  return columns;
}

/// Writes the statement that appends the row of cycle `cycle` of the state
/// CSV to the file `handle`.
static void writeStateRow(llvm::ArrayRef<std::string> columns,
                          llvm::StringRef handle, llvm::StringRef cycle,
                          llvm::raw_ostream &os) {
  os << "      $fwrite(" << handle << ", \"%0d";
  for (size_t i = 0; i < columns.size(); ++i)
    os << ",%0h";
  os << "\\n\", " << cycle;
  for (const std::string &column : columns)
    os << ", " << column;
  os << ");\n";
}

/// Writes the stimulus vectors to `path`, one hexadecimal vector per line,
/// as `$readmemh` reads them.
static LogicalResult writeVectors(Location loc, llvm::StringRef path,
                                  llvm::ArrayRef<std::string> vectors) {
  llvm::Error error =
      writeOutputFile(loc.getContext(), path, [&](llvm::raw_ostream &os) {
        for (const std::string &vector : vectors)
          os << vector << "\n";
      });
  if (error)
    return emitError(loc) << llvm::toString(std::move(error));
  return success();
}

/// Writes the testbench of the module with `interface`, replaying the
/// stimulus CSV `text`.
static LogicalResult
writeTestbench(ScheduledPipelineOp pipeline, const ModuleSignature &interface,
               const StateSignals &state, llvm::StringRef text,
               const TestbenchOptions &testbench, llvm::raw_ostream &os) {
  llvm::StringRef stimulusPath = testbench.stimulusPath;
  llvm::StringRef outputPath = testbench.outputPath;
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
  auto nameOf = [&](unsigned port) -> llvm::StringRef {
    return interface.portNames[port];
  };

  TestbenchScope scope(interface);
  std::string dut = scope.add("dut"), stimulusName = scope.add("stimulus"),
              file = scope.add("file"), cycle = scope.add("cycle");
  llvm::SmallVector<std::string> stateColumns;
  std::string stateFile;
  if (!testbench.statePath.empty()) {
    FailureOr<llvm::SmallVector<std::string>> columns =
        getStateColumns(pipeline, interface, state, dut);
    if (failed(columns))
      return failure();
    stateColumns = std::move(*columns);
    stateFile = scope.add("state_file");
  }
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
  os << "  integer " << file << ", " << cycle
     << (stateFile.empty() ? "" : ", " + stateFile) << ";\n";
  os << "  initial begin\n";
  llvm::SmallVector<std::string> vectors;
  for (size_t row = 0; row < numRows; ++row) {
    APInt vector(vectorWidth, 0);
    unsigned offset = vectorWidth;
    for (auto &[port, column] : inputs) {
      offset -= interface.ports[port].width;
      vector.insertBits(stimulus->get(row, column), offset);
    }
    vectors.push_back(llvm::toString(vector, 16, false, false, false));
  }
  if (!testbench.vectorsPath.empty()) {
    if (failed(writeVectors(pipeline.getLoc(), testbench.vectorsPath, vectors)))
      return failure();
    os << "    $readmemh(" << stringLiteral(testbench.vectorsPath) << ", "
       << stimulusName << ");\n";
  } else {
    for (auto [row, vector] : llvm::enumerate(vectors))
      os << "    " << stimulusName << "[" << row << "] = " << vectorWidth
         << "'h" << vector << ";\n";
  }
  os << "    " << file << " = $fopen(" << stringLiteral(outputPath)
     << ", \"w\");\n";
  std::string header = "cycle,done";
  for (unsigned port : outputs)
    header += "," + interface.ports[port].name;
  os << "    $fwrite(" << file << ", \"%s\\n\", " << stringLiteral(header)
     << ");\n";
  if (!stateColumns.empty()) {
    os << "    " << stateFile << " = $fopen("
       << stringLiteral(testbench.statePath) << ", \"w\");\n";
    std::string stateHeader = "cycle";
    for (const std::string &column : stateColumns)
      stateHeader += "," + column;
    os << "    $fwrite(" << stateFile << ", \"%s\\n\", "
       << stringLiteral(stateHeader) << ");\n";
  }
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
  if (!stateColumns.empty())
    writeStateRow(stateColumns, stateFile, cycle, os);
  os << "      " << clock << " = 1'b1;\n      #1;\n      " << clock
     << " = 1'b0;\n";
  os << "    end\n    $fclose(" << file << ");\n";
  if (!stateColumns.empty())
    os << "    $fclose(" << stateFile << ");\n";
  os << "  end\nendmodule\n";
  return success();
}

LogicalResult quarn::pipeline::exportVerilogTestbench(
    ModuleOp module, const TestbenchOptions &testbench, llvm::raw_ostream &os,
    const ExportVerilogOptions &options) {
  auto file = llvm::MemoryBuffer::getFile(testbench.stimulusPath);
  if (!file)
    return emitError(module.getLoc())
           << "cannot read " << testbench.stimulusPath << ": "
           << file.getError().message();

  std::string text;
  llvm::raw_string_ostream buffer(text);
  buffer << "// Generated by pipeline-translate --export-verilog-testbench.\n";
  unsigned numPipelines = 0;
  std::optional<PrintedNames> valueNames;
  LogicalResult result = forEachExportedPipeline(
      module, options,
      [&](ScheduledPipelineOp pipeline, ModuleSignature &interface,
          Namespace &names) -> LogicalResult {
        if (numPipelines++)
          return emitError(pipeline.getLoc(),
                           "a testbench drives one "
                           "pipeline; the module has several");
        if (!valueNames)
          valueNames.emplace(module);
        // Without the module, its text goes nowhere: only the signal names
        // it chose are needed.
        std::string moduleText;
        llvm::raw_string_ostream moduleStream(moduleText);
        StateSignals state;
        if (failed(emitModule(pipeline, interface, names, *valueNames, options,
                              testbench.includeModule ? buffer : moduleStream,
                              &state)))
          return failure();
        return writeTestbench(pipeline, interface, state, (*file)->getBuffer(),
                              testbench, buffer);
      });
  if (failed(result))
    return failure();
  if (!numPipelines)
    return emitError(module.getLoc(), "no scheduled pipeline to test");
  os << text;
  return success();
}
