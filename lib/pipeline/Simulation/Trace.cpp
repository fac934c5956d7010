//===- Trace.cpp - Observers that record a timed simulation ---------------===//

#include "pipeline/Simulation/Trace.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringSet.h"
#include "llvm/Support/FormatVariadic.h"

using llvm::APInt;

namespace quarn {
namespace pipeline {
namespace sim {

//===----------------------------------------------------------------------===//
// ItemReporter
//===----------------------------------------------------------------------===//

void ItemReporter::onLost(uint64_t cycle, unsigned stage, uint64_t item) {
  os << llvm::formatv("item {0} lost: stage {1} handed it to a stage that "
                      "holds, at the end of cycle {2}\n",
                      item, stage, cycle);
}

void ItemReporter::onFlushed(uint64_t cycle, unsigned stage, uint64_t item) {
  os << llvm::formatv("item {0} flushed by reset: in stage {1} in cycle {2}\n",
                      item, stage, cycle);
}

//===----------------------------------------------------------------------===//
// OccupancyTable
//===----------------------------------------------------------------------===//

OccupancyTable::OccupancyTable(llvm::raw_ostream &os,
                               const Simulator &simulator)
    : os(os) {
  const PipelinePorts &interface = simulator.getPorts();
  // These literals fix the column widths that onCycle pads to: "cycle" takes 5 characters, "  go"
  // 4, " stall" and " reset" 6 each. A changed heading needs the matching width changed there.
  os << "cycle  go";
  if (interface.hasStall)
    os << " stall";
  if (interface.hasReset)
    os << " reset";
  os << " |";
  for (unsigned k = 0; k < simulator.getNumStages(); ++k)
    os << llvm::formatv("{0,5}", "s" + std::to_string(k));
  os << " | done";
  for (const Port &port : interface.outputs)
    os << ' ' << port.name;
  os << '\n';
}

void OccupancyTable::onCycle(const Simulator &simulator) {
  const PipelinePorts &interface = simulator.getPorts();
  os << llvm::formatv("{0,5}{1,4}", simulator.getCycle(),
                      simulator.getGo() ? 1 : 0);
  if (interface.hasStall)
    os << llvm::formatv("{0,6}", simulator.getStall() ? 1 : 0);
  if (interface.hasReset)
    os << llvm::formatv("{0,6}", simulator.getReset() ? 1 : 0);
  os << " |";
  for (unsigned k = 0; k < simulator.getNumStages(); ++k) {
    std::optional<uint64_t> item = simulator.getItemInStage(k);
    std::string text = item ? std::to_string(*item) : ".";
    // A star marks a held item, so item 12 held prints as 12* in 5 columns. The width is a
    // minimum: a longer text is printed whole and shifts the rest of its row.
    if (item && simulator.isHeld(k))
      text += '*';
    os << llvm::formatv("{0,5}", text);
  }
  os << " | " << llvm::formatv("{0,4}", simulator.isDone() ? 1 : 0);
  // Output values appear only in cycles with done set, as unsigned decimals without padding.
  if (simulator.isDone())
    for (unsigned j = 0; j < interface.outputs.size(); ++j)
      os << ' ' << llvm::toString(simulator.getOutput(j), 10, false);
  os << '\n';
}

//===----------------------------------------------------------------------===//
// VcdWriter
//===----------------------------------------------------------------------===//

/// The signals of the waveform, in the order in which they are declared.
static void collectSignals(const Simulator &simulator,
                           llvm::SmallVectorImpl<APInt> &values,
                           llvm::SmallVectorImpl<std::string> *names) {
  const PipelinePorts &interface = simulator.getPorts();
  // A signal is identified by its position in `values`, which also indexes `codes` and `last` in
  // VcdWriter. The constructor and onCycle both collect through here, so their orders agree.
  auto add = [&](llvm::StringRef name, const APInt &value) {
    values.push_back(value);
    if (names)
      names->push_back(name.str());
  };
  auto bit = [](bool value) { return APInt(1, value); };
  // The clock must stay first, since onCycle lowers it by index 0. In cycle 0 it is low from the
  // start, so it first rises in cycle 1.
  add("clk", bit(simulator.getCycle() > 0));
  add("go", bit(simulator.getGo()));
  if (interface.hasStall)
    add("stall", bit(simulator.getStall()));
  if (interface.hasReset)
    add("reset", bit(simulator.getReset()));
  for (unsigned k = 0; k < simulator.getNumStages(); ++k) {
    add("s" + std::to_string(k) + "_valid", bit(simulator.isEnabled(k)));
    add("s" + std::to_string(k) + "_fire", bit(simulator.isFiring(k)));
  }
  for (unsigned r = 0; r < simulator.getNumRegisters(); ++r)
    add(simulator.getRegisterName(r), simulator.getRegisterValue(r));
  for (unsigned w = 0; w < simulator.getNumWires(); ++w)
    add(simulator.getWireName(w), simulator.getWireValue(w));
  for (unsigned j = 0; j < interface.outputs.size(); ++j)
    add(interface.outputs[j].name, simulator.getOutput(j));
  add("done", bit(simulator.isDone()));
}

/// A VCD reference: letters, digits and `_` only, unique in `taken`.
static std::string makeReference(llvm::StringRef name,
                                 llvm::StringSet<> &taken) {
  std::string reference;
  for (char c : name)
    reference += llvm::isAlnum(c) || c == '_' ? c : '_';
  if (reference.empty())
    reference = "_";
  // Replacing characters can make names collide: a.b and a-b both give a_b. The second becomes
  // a_b_1 and a third a_b_2, as the number is added to the plain reference.
  std::string unique = reference;
  for (unsigned n = 1; taken.contains(unique); ++n)
    unique = reference + "_" + std::to_string(n);
  taken.insert(unique);
  return unique;
}

/// The identifier code of signal `index`: printable characters, base 94.
static std::string makeCode(unsigned index) {
  std::string code;
  // The lowest digit comes first: index 0 gives !, 93 gives ~, and 94 gives ! followed by a double
  // quote. The body runs once even for 0, so no code is empty.
  do {
    code += static_cast<char>('!' + index % 94);
    index /= 94;
  } while (index);
  return code;
}

VcdWriter::VcdWriter(llvm::raw_ostream &os, const Simulator &simulator)
    : os(os) {
  llvm::SmallVector<APInt> values;
  llvm::SmallVector<std::string> names;
  collectSignals(simulator, values, &names);
  os << "$version pipeline-sim $end\n$timescale 1ns $end\n"
        "$scope module pipeline $end\n";
  llvm::StringSet<> taken;
  for (auto [i, name] : llvm::enumerate(names)) {
    codes.push_back(makeCode(i));
    os << "$var wire " << values[i].getBitWidth() << ' ' << codes.back() << ' '
       << makeReference(name, taken) << " $end\n";
  }
  os << "$upscope $end\n$enddefinitions $end\n";
}

void VcdWriter::change(unsigned index, const APInt &value) {
  // In the first cycle a signal is written even if it equals `last`, because $dumpvars lists
  // initial values.
  if (!first && last[index] == value)
    return;
  // A one-bit value stands directly before its code, while a wider one needs a b and a space: 5 in
  // 8 bits becomes b101, and readers of the format fill in the leading zeros.
  if (value.getBitWidth() == 1)
    os << (value.getBoolValue() ? '1' : '0');
  else
    os << 'b' << llvm::toString(value, 2, /*Signed=*/false) << ' ';
  os << codes[index] << '\n';
  last[index] = value;
}

void VcdWriter::onCycle(const Simulator &simulator) {
  llvm::SmallVector<APInt> values;
  collectSignals(simulator, values, nullptr);
  // A cycle spans 10 time units: cycle 3 begins at #30 and its clock falls at #35.
  uint64_t time = simulator.getCycle() * 10;
  os << '#' << time << '\n';
  if (first) {
    // change() indexes `last`, so it needs its full size before the loop below.
    last = std::vector<APInt>(values.begin(), values.end());
    os << "$dumpvars\n";
  }
  for (auto [i, value] : llvm::enumerate(values))
    change(i, value);
  if (first)
    os << "$end\n";
  // Cleared only after the loop, which needs it to write unchanged values too.
  first = false;
  // The clock falls in the middle of the cycle.
  os << '#' << time + 5 << '\n';
  // This also stores 0 as the clock's last value, so the next cycle's 1 counts as a change. In
  // cycle 0 the clock is already low and nothing is written.
  change(0, APInt(1, 0));
}

} // namespace sim
} // namespace pipeline
} // namespace quarn
