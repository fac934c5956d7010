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

#include "pipeline/Simulation/Simulator.h"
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

/// Returns what the state CSV holds, as the testbench reads it: the signals
/// of the simulator's VCD in its order, the clock left out.
static FailureOr<llvm::SmallVector<std::string>>
getStateColumns(ScheduledPipelineOp pipeline, const ModuleSignature &interface,
                const StateSignals &state) {
  FailureOr<sim::Simulator> simulator = sim::Simulator::create(pipeline);
  if (failed(simulator))
    return failure();
  llvm::SmallVector<std::string> columns;
  auto addPorts = [&](llvm::ArrayRef<Port::Kind> kinds) {
    for (Port::Kind kind : kinds)
      for (auto [i, port] : llvm::enumerate(interface.ports))
        if (port.kind == kind)
          columns.push_back(interface.portNames[i]);
  };
  addPorts({Port::Kind::Go, Port::Kind::Stall, Port::Kind::Reset});
  for (unsigned k = 0; k < simulator->getNumStages(); ++k) {
    columns.push_back("dut." + state.enables[k]);
    columns.push_back("dut." + state.fires[k]);
  }
  for (unsigned r = 0; r < simulator->getNumRegisters(); ++r) {
    sim::RegisterOrigin origin = simulator->getRegisterOrigin(r);
    auto it = state.registers.find({origin.value, origin.latencyStep});
    if (it == state.registers.end())
      return emitError(pipeline.getLoc())
             << "register '" << simulator->getRegisterName(r)
             << "' has no signal in the exported module";
    columns.push_back("dut." + it->second);
  }
  addPorts({Port::Kind::Output, Port::Kind::Done});
  return columns;
}

/// Writes the statement that appends the current cycle's row of the state
/// CSV to the file `handle`.
static void writeStateRow(llvm::ArrayRef<std::string> columns,
                          llvm::StringRef handle, llvm::raw_ostream &os) {
  os << "      $fwrite(" << handle << ", \"%0d";
  for (size_t i = 0; i < columns.size(); ++i)
    os << ",%0h";
  os << "\\n\", cycle";
  for (const std::string &column : columns)
    os << ", " << column;
  os << ");\n";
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
  auto nameOf = [&](unsigned port) -> const std::string & {
    return interface.portNames[port];
  };

  llvm::SmallVector<std::string> stateColumns;
  if (!testbench.statePath.empty()) {
    FailureOr<llvm::SmallVector<std::string>> columns =
        getStateColumns(pipeline, interface, state);
    if (failed(columns))
      return failure();
    stateColumns = std::move(*columns);
  }

  std::string name = "tb_" + interface.name;
  os << "\n// Replays " << stimulusPath << " on " << interface.name
     << " and writes " << outputPath << ".\n";
  os << "module " << name << ";\n";
  os << "  logic clock = 1'b0;\n";
  for (auto [i, port] : llvm::enumerate(interface.ports))
    if (port.kind != Port::Kind::Clock)
      os << "  logic "
         << (port.width == 1 ? ""
                             : "[" + std::to_string(port.width - 1) + ":0] ")
         << nameOf(i) << ";\n";
  os << "  " << interface.name << " dut (";
  for (auto [i, name] : llvm::enumerate(interface.portNames))
    os << (i ? ", " : "") << "." << name << "(" << name << ")";
  os << ");\n";
  size_t numRows = stimulus->getNumCycles();
  os << "  logic [" << vectorWidth - 1
     << ":0] stimulus [0:" << std::max<size_t>(numRows, 1) - 1 << "];\n";
  os << "  integer file, state_file, cycle;\n";
  os << "  initial begin\n";
  auto getVector = [&](size_t row) {
    APInt vector(vectorWidth, 0);
    unsigned offset = vectorWidth;
    for (auto &[port, column] : inputs) {
      offset -= interface.ports[port].width;
      vector.insertBits(stimulus->get(row, column), offset);
    }
    return llvm::toString(vector, 16, false, false, false);
  };
  if (!testbench.vectorsPath.empty()) {
    std::error_code error;
    llvm::raw_fd_ostream vectors(testbench.vectorsPath, error);
    if (error)
      return emitError(pipeline.getLoc())
             << "cannot write " << testbench.vectorsPath << ": "
             << error.message();
    for (size_t row = 0; row < numRows; ++row)
      vectors << getVector(row) << "\n";
    os << "    $readmemh(" << stringLiteral(testbench.vectorsPath)
       << ", stimulus);\n";
  } else {
    for (size_t row = 0; row < numRows; ++row)
      os << "    stimulus[" << row << "] = " << vectorWidth << "'h"
         << getVector(row) << ";\n";
  }
  os << "    file = $fopen(" << stringLiteral(outputPath) << ", \"w\");\n";
  std::string header = "cycle,done";
  for (unsigned port : outputs)
    header += "," + interface.ports[port].name;
  os << "    $fwrite(file, \"%s\\n\", " << stringLiteral(header) << ");\n";
  if (!stateColumns.empty()) {
    os << "    state_file = $fopen(" << stringLiteral(testbench.statePath)
       << ", \"w\");\n";
    std::string stateHeader = "cycle";
    for (const std::string &column : stateColumns)
      stateHeader += "," + column;
    os << "    $fwrite(state_file, \"%s\\n\", " << stringLiteral(stateHeader)
       << ");\n";
  }
  os << "    for (cycle = 0; cycle < " << numRows
     << "; cycle = cycle + 1) begin\n";
  os << "      {";
  for (auto [i, input] : llvm::enumerate(inputs))
    os << (i ? ", " : "") << nameOf(input.first);
  os << "} = stimulus[cycle];\n";
  os << "      #1;\n";
  os << "      if (done)\n        $fwrite(file, \"%0d,1";
  for (size_t i = 0; i < outputs.size(); ++i)
    os << ",%0d";
  os << "\\n\", cycle";
  for (unsigned port : outputs)
    os << ", " << nameOf(port);
  os << ");\n      else\n        $fwrite(file, \"%0d,0"
     << std::string(outputs.size(), ',') << "\\n\", cycle);\n";
  if (!stateColumns.empty())
    writeStateRow(stateColumns, "state_file", os);
  os << "      clock = 1'b1;\n      #1;\n      clock = 1'b0;\n";
  os << "    end\n    $fclose(file);\n";
  if (!stateColumns.empty())
    os << "    $fclose(state_file);\n";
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
        // Without the module, its text goes nowhere: only the signal names
        // it chose are needed.
        std::string moduleText;
        llvm::raw_string_ostream moduleStream(moduleText);
        StateSignals state;
        if (failed(emitModule(pipeline, interface, names, *asmState, options,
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
