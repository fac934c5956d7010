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

#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/MemoryBuffer.h"

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::verilog;

namespace {
/// A CSV file: the header's fields, then each row's.
struct Table {
  llvm::SmallVector<std::string> header;
  std::vector<llvm::SmallVector<std::string>> rows;
};
} // namespace

/// Splits one CSV line into fields; a field in double quotes may hold
/// commas, and `""` inside it stands for one quote.
static llvm::SmallVector<std::string> splitCsvLine(llvm::StringRef line) {
  llvm::SmallVector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back().push_back('"');
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  for (std::string &field : fields)
    field = llvm::StringRef(field).trim(" \t").str();
  return fields;
}

static Table parseCsv(llvm::StringRef text) {
  Table table;
  llvm::SmallVector<llvm::StringRef> lines;
  text.split(lines, '\n');
  for (auto [i, line] : llvm::enumerate(lines)) {
    line = line.rtrim('\r');
    if (line.empty() && i + 1 == lines.size())
      break;
    if (i == 0)
      table.header = splitCsvLine(line);
    else
      table.rows.push_back(splitCsvLine(line));
  }
  return table;
}

/// Parses a stimulus value, decimal (negative: two's complement) or `0x`
/// hexadecimal, at `width` bits.
static std::optional<APInt> parseValue(llvm::StringRef text, unsigned width) {
  bool negative = text.consume_front("-");
  unsigned radix = text.consume_front("0x") ? 16 : 10;
  APInt magnitude;
  if (text.empty() || text.getAsInteger(radix, magnitude))
    return std::nullopt;
  if (magnitude.getActiveBits() > width)
    return std::nullopt;
  APInt value = magnitude.zextOrTrunc(width);
  if (!negative)
    return value;
  // The magnitude of a negative value may reach 2^(width-1).
  if (value.ugt(APInt::getSignedMinValue(width)))
    return std::nullopt;
  return -value;
}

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

/// Writes the testbench of the module with `interface`, replaying `table`.
static LogicalResult
writeTestbench(ScheduledPipelineOp pipeline, const ModuleInterface &interface,
               const Table &table, llvm::StringRef stimulusPath,
               llvm::StringRef outputPath, llvm::raw_ostream &os) {
  auto fail = [&](const llvm::Twine &message) {
    return emitError(pipeline.getLoc()) << stimulusPath << ": " << message;
  };
  // The input ports but the clock, in stimulus-vector order, with the
  // column each reads (none: a control input that is always 0).
  llvm::SmallVector<std::pair<const Port *, std::optional<size_t>>> inputs;
  llvm::SmallVector<const Port *> outputs;
  unsigned vectorWidth = 0;
  for (const Port &port : interface.ports) {
    if (!port.isInput()) {
      if (port.kind == Port::Kind::Output)
        outputs.push_back(&port);
      continue;
    }
    if (port.kind == Port::Kind::Clock)
      continue;
    std::optional<size_t> column;
    if (const std::string *it = llvm::find(table.header, port.column);
        it != table.header.end())
      column = it - table.header.begin();
    else if (port.kind == Port::Kind::Input || port.kind == Port::Kind::Extra)
      return fail("no column '" + port.column + "'");
    inputs.push_back({&port, column});
    vectorWidth += port.width;
  }
  for (const std::string &column : table.header)
    if (column != "stall" && column != "reset" &&
        llvm::none_of(
            inputs, [&](auto &input) { return input.first->column == column; }))
      return fail("unknown column '" + column + "'");

  std::string name = "tb_" + interface.name;
  os << "\n// Replays " << stimulusPath << " on " << interface.name
     << " and writes " << outputPath << ".\n";
  os << "module " << name << ";\n";
  os << "  logic clock = 1'b0;\n";
  for (const Port &port : interface.ports)
    if (port.kind != Port::Kind::Clock)
      os << "  logic "
         << (port.width == 1 ? ""
                             : "[" + std::to_string(port.width - 1) + ":0] ")
         << port.name << ";\n";
  os << "  " << interface.name << " dut (";
  for (auto [i, port] : llvm::enumerate(interface.ports))
    os << (i ? ", " : "") << "." << port.name << "(" << port.name << ")";
  os << ");\n";
  size_t numRows = table.rows.size();
  os << "  logic [" << vectorWidth - 1
     << ":0] stimulus [0:" << std::max<size_t>(numRows, 1) - 1 << "];\n";
  os << "  integer file, cycle;\n";
  os << "  initial begin\n";
  for (auto [row, fields] : llvm::enumerate(table.rows)) {
    if (fields.size() != table.header.size())
      return fail("line " + llvm::Twine(row + 2) + ": " +
                  llvm::Twine(fields.size()) + " fields, expected " +
                  llvm::Twine(table.header.size()));
    APInt vector(vectorWidth, 0);
    unsigned offset = vectorWidth;
    for (auto &[port, column] : inputs) {
      offset -= port->width;
      if (!column)
        continue;
      std::optional<APInt> value = parseValue(fields[*column], port->width);
      if (!value)
        return fail("line " + llvm::Twine(row + 2) + ", column '" +
                    port->column + "': '" + fields[*column] +
                    "' does not fit " + llvm::Twine(port->width) + " bits");
      vector.insertBits(*value, offset);
    }
    os << "    stimulus[" << row << "] = " << vectorWidth << "'h"
       << llvm::toString(vector, 16, false, false, false) << ";\n";
  }
  os << "    file = $fopen(" << stringLiteral(outputPath) << ", \"w\");\n";
  std::string header = "cycle,done";
  for (const Port *port : outputs)
    header += "," + port->column;
  os << "    $fwrite(file, \"%s\\n\", " << stringLiteral(header) << ");\n";
  os << "    for (cycle = 0; cycle < " << numRows
     << "; cycle = cycle + 1) begin\n";
  os << "      {";
  for (auto [i, input] : llvm::enumerate(inputs))
    os << (i ? ", " : "") << input.first->name;
  os << "} = stimulus[cycle];\n";
  os << "      #1;\n";
  os << "      if (done)\n        $fwrite(file, \"%0d,1";
  for (size_t i = 0; i < outputs.size(); ++i)
    os << ",%0d";
  os << "\\n\", cycle";
  for (const Port *port : outputs)
    os << ", " << port->name;
  os << ");\n      else\n        $fwrite(file, \"%0d,0"
     << std::string(outputs.size(), ',') << "\\n\", cycle);\n";
  os << "      clock = 1'b1;\n      #1;\n      clock = 1'b0;\n";
  os << "    end\n    $fclose(file);\n  end\nendmodule\n";
  return success();
}

LogicalResult quarn::pipeline::exportVerilogTestbench(
    ModuleOp module, llvm::StringRef stimulusPath, llvm::StringRef outputPath,
    llvm::raw_ostream &os, const ExportVerilogOptions &options) {
  auto file = llvm::MemoryBuffer::getFile(stimulusPath);
  if (!file)
    return emitError(module.getLoc()) << "cannot read " << stimulusPath << ": "
                                      << file.getError().message();
  Table table = parseCsv((*file)->getBuffer());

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
        return writeTestbench(pipeline, interface, table, stimulusPath,
                              outputPath, buffer);
      });
  if (failed(result))
    return failure();
  if (!numPipelines)
    return emitError(module.getLoc(), "no scheduled pipeline to test");
  os << text;
  return success();
}
