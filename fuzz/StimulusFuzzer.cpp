//===- StimulusFuzzer.cpp - Fuzzes the stimulus CSV reader ----------------===//
//
// The first bytes choose the ports of a pipeline (how many inputs, their
// widths, whether it has stall and reset); the rest is read as a stimulus
// CSV. Every message must quote its input escaped and cut: one line of
// printable ASCII of bounded length. A stimulus that reads must read back
// the same from the CSV that the writer makes of it.
//
//===----------------------------------------------------------------------===//

#include "FuzzSupport.h"

#include "pipeline/Simulation/Stimulus.h"

#include "llvm/ADT/StringExtras.h"

#include <cstddef>
#include <cstdint>

using namespace quarn::pipeline;

/// The ports that the leading bytes of `bytes` describe; consumes them.
static PipelinePorts makePorts(llvm::ArrayRef<uint8_t> &bytes) {
  auto next = [&]() -> unsigned {
    if (bytes.empty())
      return 0;
    uint8_t byte = bytes.front();
    bytes = bytes.drop_front();
    return byte;
  };
  static constexpr unsigned kWidths[] = {1, 2, 7, 8, 32, 63, 64, 65, 130};
  PipelinePorts ports;
  unsigned flags = next();
  ports.hasStall = flags & 1;
  ports.hasReset = flags & 2;
  unsigned numInputs = (flags >> 2) % 4, numExtra = (flags >> 4) % 3;
  for (unsigned i = 0; i < numInputs + numExtra; ++i) {
    Port port;
    port.name = i < numInputs ? "in" + std::to_string(i)
                              : "ext" + std::to_string(i - numInputs);
    port.width = kWidths[next() % std::size(kWidths)];
    ports.inputs.push_back(port);
  }
  ports.numDataInputs = numInputs;
  return ports;
}

/// Aborts unless `message` is one line of printable ASCII that is not much
/// longer than a quoted field of the longest length in full.
static void checkMessage(llvm::StringRef message, llvm::StringRef input) {
  bool printable =
      llvm::all_of(message, [](char c) { return llvm::isPrint(c); });
  if (!printable || message.size() > 1024)
    quarn::fuzz::reportFault(
        "messages quote input escaped and cut to a readable length", message,
        input);
}

/// Reads every row of `text`; returns them, or the error message.
static llvm::Expected<std::vector<sim::StimulusRow>>
readAll(llvm::StringRef text, const PipelinePorts &ports) {
  sim::CsvStimulusReader reader(text, "stimulus.csv", ports);
  std::vector<sim::StimulusRow> rows;
  sim::StimulusRow row(ports);
  while (true) {
    llvm::Expected<bool> more = reader.next(row);
    if (!more)
      return more.takeError();
    if (!*more)
      return rows;
    rows.push_back(row);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  llvm::ArrayRef<uint8_t> bytes(data, size);
  PipelinePorts ports = makePorts(bytes);
  llvm::StringRef text(reinterpret_cast<const char *>(bytes.data()),
                       bytes.size());
  llvm::Expected<std::vector<sim::StimulusRow>> rows = readAll(text, ports);
  if (!rows) {
    checkMessage(llvm::toString(rows.takeError()), text);
    return 0;
  }
  std::string written;
  llvm::raw_string_ostream os(written);
  sim::StimulusWriter writer(ports, os);
  for (const sim::StimulusRow &row : *rows)
    writer.write(row);
  llvm::Expected<std::vector<sim::StimulusRow>> again = readAll(written, ports);
  if (!again)
    quarn::fuzz::reportFault("a written stimulus reads back", text, written,
                             llvm::toString(again.takeError()));
  bool same = again->size() == rows->size();
  for (size_t i = 0; same && i < rows->size(); ++i) {
    const sim::StimulusRow &a = (*rows)[i], &b = (*again)[i];
    // Control columns that the ports lack are neither written nor read.
    same = a.go == b.go && (!ports.hasStall || a.stall == b.stall) &&
           (!ports.hasReset || a.reset == b.reset) && a.inputs == b.inputs;
  }
  if (!same)
    quarn::fuzz::reportFault("a written stimulus reads back the same", text,
                             written);
  return 0;
}
