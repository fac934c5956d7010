//===- Stimulus.cpp - Stimulus and output files of simulations ------------===//

#include "pipeline/Simulation/Stimulus.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringMap.h"

#include <random>

using llvm::APInt;
using llvm::StringRef;

namespace quarn {
namespace pipeline {
namespace sim {

// The position of a name is its column number in `parseStimulus`, so this order must match `kGo`,
// `kStall` and `kReset`.
static constexpr llvm::StringLiteral kControlNames[] = {"go", "stall", "reset"};

// The three control columns of one bit come first, even when the pipeline lacks stall or reset, so
// that input i is column `kFirstInput + i` for any interface.
Stimulus::Stimulus(const PipelinePorts &interface) {
  widths = {1, 1, 1};
  for (const Port &port : interface.inputs)
    widths.push_back(port.width);
}

// Appends a row of zeros, each value as wide as its column. Columns that are not set afterwards
// therefore read as 0, which is how an omitted control column gets its meaning.
void Stimulus::addCycle() {
  for (unsigned width : widths)
    values.emplace_back(width, 0);
  ++numCycles;
}

// Sets all controls and inputs of the instance from one row; `cycle` must be below the number of
// rows added. The row's start is found by multiplication, as all rows have `widths.size()` values.
void Stimulus::apply(size_t cycle, ProgramInstance &instance) const {
  const APInt *row = &values[cycle * widths.size()];
  instance.setGo(row[kGo].getBoolValue());
  instance.setStall(row[kStall].getBoolValue());
  instance.setReset(row[kReset].getBoolValue());
  for (unsigned i = kFirstInput, e = widths.size(); i < e; ++i) {
    if (widths[i] <= 64)
      instance.setInput(i - kFirstInput, row[i].getZExtValue());
    else
      instance.setInput(i - kFirstInput, row[i]);
  }
}

/// Reads a decimal (possibly negative: two's complement) or `0x` hex value
/// that fits `width` bits.
static std::optional<APInt> parseValue(StringRef text, unsigned width) {
  // The sign is taken off before the radix prefix, so `-0x10` is read as minus 16.
  bool negative = text.consume_front("-");
  unsigned radix = text.consume_front("0x") ? 16 : 10;
  APInt magnitude;
  // The text is empty here for a bare `-` or `0x` as well as for an empty field. `getAsInteger`
  // returns true on failure, and sizes `magnitude` to the text rather than to `width`.
  if (text.empty() || text.getAsInteger(radix, magnitude))
    return std::nullopt;
  if (!negative) {
    // Leading zeros do not count: for 8 bits, 255 has 8 active bits and fits, while 256 has 9 and
    // is refused.
    if (magnitude.getActiveBits() > width)
      return std::nullopt;
    return magnitude.zextOrTrunc(width);
  }
  // The comparison needs both sides equally wide, and the spare bit leaves room for the negation.
  // For 8 bits the limit is 128: `-128` passes and becomes 0x80, `-129` is refused.
  unsigned wider = std::max(width, magnitude.getBitWidth()) + 1;
  magnitude = magnitude.zext(wider);
  if (magnitude.ugt(APInt::getOneBitSet(wider, width - 1)))
    return std::nullopt;
  return (-magnitude).trunc(width);
}

static llvm::Error lineError(StringRef bufferName, size_t line,
                             const llvm::Twine &message) {
  return llvm::createStringError(
      llvm::inconvertibleErrorCode(),
      (bufferName + ":" + llvm::Twine(line) + ": " + message).str());
}

// Reads CSV text whose header names the columns in any order. Each input must be present, while
// `go`, `stall` and `reset` may be left out and are then 0 in all cycles. The first problem found
// ends the parse with an error that names its line.
llvm::Expected<Stimulus> parseStimulus(StringRef text, StringRef bufferName,
                                       const PipelinePorts &interface) {
  llvm::StringMap<unsigned> columnOf;
  for (auto [i, name] : llvm::enumerate(kControlNames))
    columnOf[name] = i;
  for (auto [i, port] : llvm::enumerate(interface.inputs))
    columnOf[port.name] = Stimulus::kFirstInput + i;

  Stimulus stimulus(interface);
  llvm::SmallVector<StringRef> lines;
  text.split(lines, '\n');
  // Per field of the header: the stimulus column it fills.
  llvm::SmallVector<unsigned> fieldColumns;
  llvm::SmallVector<StringRef> fieldNames;
  bool haveHeader = false;
  for (auto [index, line] : llvm::enumerate(lines)) {
    size_t lineNumber = index + 1;
    // Trimming also removes the carriage return of Windows line ends. Blank lines are skipped but
    // still counted, so reported line numbers match the text.
    line = line.trim();
    if (line.empty())
      continue;
    llvm::SmallVector<StringRef> fields;
    line.split(fields, ',');
    // The first line that is not blank is the header. It fills `fieldColumns`, through which the
    // data lines below are mapped to columns.
    if (!haveHeader) {
      haveHeader = true;
      llvm::SmallVector<bool> seen(stimulus.getNumColumns(), false);
      for (StringRef field : fields) {
        StringRef name = field.trim();
        auto it = columnOf.find(name);
        if (it == columnOf.end())
          return lineError(bufferName, lineNumber,
                           "unknown column '" + name + "'");
        if (seen[it->second])
          return lineError(bufferName, lineNumber,
                           "column '" + name + "' appears twice");
        seen[it->second] = true;
        fieldColumns.push_back(it->second);
        fieldNames.push_back(name);
      }
      for (auto [i, port] : llvm::enumerate(interface.inputs))
        if (!seen[Stimulus::kFirstInput + i])
          return lineError(bufferName, lineNumber,
                           "missing column '" + port.name + "'");
      continue;
    }
    // Must come before the loop below, since `zip_equal` requires ranges of the same length.
    if (fields.size() != fieldColumns.size())
      return lineError(bufferName, lineNumber,
                       llvm::Twine(fields.size()) +
                           " fields where the header has " +
                           llvm::Twine(fieldColumns.size()));
    // The index is taken before the row is added, so it is that of the new row. Cycles count data
    // rows from 0, unlike line numbers.
    size_t cycle = stimulus.getNumCycles();
    stimulus.addCycle();
    for (auto [field, column, name] :
         llvm::zip_equal(fields, fieldColumns, fieldNames)) {
      unsigned width = stimulus.getWidth(column);
      std::optional<APInt> value = parseValue(field.trim(), width);
      if (!value)
        return lineError(bufferName, lineNumber,
                         "cycle " + llvm::Twine(cycle) + ", column '" + name +
                             "': '" + field.trim() + "' is not a value of " +
                             llvm::Twine(width) +
                             (width == 1 ? " bit" : " bits"));
      stimulus.set(cycle, column, *value);
    }
  }
  if (!haveHeader)
    return lineError(bufferName, 1, "no header row");
  return stimulus;
}

// Draws one number per started 64 bits, so 100 bits take two draws; APInt drops the bits beyond
// `width`.
static APInt drawValue(std::mt19937_64 &random, unsigned width) {
  llvm::SmallVector<uint64_t, 2> bits;
  for (unsigned i = 0; i < width; i += 64)
    bits.push_back(random());
  return APInt(width, bits);
}

// The stimulus depends on the seed, the interface and the number of cycles alone. All values come
// from one generator, so adding, removing or reordering a draw changes everything drawn after it
// for the same seed.
Stimulus makeRandomStimulus(const PipelinePorts &interface, size_t numCycles,
                            uint64_t seed) {
  std::mt19937_64 random(seed);
  Stimulus stimulus(interface);
  unsigned numInputs = interface.inputs.size();
  llvm::SmallVector<APInt> extra;
  // Inputs past the data inputs get one value for the whole run, drawn before the first cycle and
  // repeated in each row below.
  for (unsigned i = interface.numDataInputs; i < numInputs; ++i)
    extra.push_back(drawValue(random, interface.inputs[i].width));
  for (size_t cycle = 0; cycle < numCycles; ++cycle) {
    stimulus.addCycle();
    // `go` is 0 when both low bits are 0, so it is set in about three cycles of four. By the same
    // method stall is set in about one of four and reset in one of 32.
    stimulus.set(cycle, Stimulus::kGo, APInt(1, (random() & 3) != 0));
    if (interface.hasStall)
      stimulus.set(cycle, Stimulus::kStall, APInt(1, (random() & 3) == 0));
    if (interface.hasReset)
      stimulus.set(cycle, Stimulus::kReset, APInt(1, (random() & 31) == 0));
    for (unsigned i = 0; i < numInputs; ++i)
      stimulus.set(cycle, Stimulus::kFirstInput + i,
                   i < interface.numDataInputs
                       ? drawValue(random, interface.inputs[i].width)
                       : extra[i - interface.numDataInputs]);
  }
  return stimulus;
}

// Writes CSV that `parseStimulus` can read back for the same interface. Control columns the
// pipeline lacks are omitted, and the parser fills them with 0.
void printStimulus(const Stimulus &stimulus, const PipelinePorts &interface,
                   llvm::raw_ostream &os) {
  llvm::SmallVector<unsigned> columns = {Stimulus::kGo};
  llvm::SmallVector<StringRef> names = {"go"};
  if (interface.hasStall) {
    columns.push_back(Stimulus::kStall);
    names.push_back("stall");
  }
  if (interface.hasReset) {
    columns.push_back(Stimulus::kReset);
    names.push_back("reset");
  }
  for (auto [i, port] : llvm::enumerate(interface.inputs)) {
    columns.push_back(Stimulus::kFirstInput + i);
    names.push_back(port.name);
  }
  os << llvm::join(names, ",") << '\n';
  for (size_t cycle = 0; cycle < stimulus.getNumCycles(); ++cycle) {
    // A new separator per row, because it prints nothing on its first use and a comma from then
    // on.
    llvm::ListSeparator separator(",");
    for (unsigned column : columns)
      os << separator
         << llvm::toString(stimulus.get(cycle, column), 10,
                           /*Signed=*/false);
    os << '\n';
  }
}

/// Writes the header of an output CSV: `keys`, then the output columns.
static void printOutputHeader(const PipelinePorts &interface, StringRef keys,
                              llvm::raw_ostream &os) {
  os << keys;
  for (const Port &port : interface.outputs)
    os << ',' << port.name;
  os << '\n';
}

// Adds the output fields to a line that the caller has begun with its keys and will end.
static void printOutputs(const ProgramInstance &instance,
                         llvm::raw_ostream &os) {
  const PipelinePorts &interface = instance.getPorts();
  for (auto [j, port] : llvm::enumerate(interface.outputs)) {
    os << ',';
    // Up to 64 bits the word is printed directly, which avoids building an APInt and a string.
    // Both ways print unsigned decimal, so a 4-bit output holding -1 appears as 15.
    if (port.width <= 64)
      os << instance.getOutputWord(j);
    else
      os << llvm::toString(instance.getOutput(j), 10, /*Signed=*/false);
  }
}

// Runs the simulator over all rows, one cycle each, starting from whatever state it is in. `csv`
// may be null, in which case just the counts are gathered.
RunSummary simulate(Simulator &simulator, const Stimulus &stimulus,
                    llvm::raw_ostream *csv) {
  const PipelinePorts &interface = simulator.getPorts();
  if (csv)
    printOutputHeader(interface, "cycle,done", *csv);
  for (size_t cycle = 0; cycle < stimulus.getNumCycles(); ++cycle) {
    stimulus.apply(cycle, simulator);
    // Outputs and `isDone()` must be read between `evaluate()` and `clockEdge()`, as the edge
    // already moves on to the next cycle.
    simulator.evaluate();
    if (csv) {
      *csv << simulator.getCycle() << ',' << (simulator.isDone() ? 1 : 0);
      if (simulator.isDone())
        printOutputs(simulator, *csv);
      else
        for (size_t j = 0; j < interface.outputs.size(); ++j)
          *csv << ',';
      *csv << '\n';
    }
    simulator.clockEdge();
  }
  return {simulator.getNumAccepted(), simulator.getNumDelivered(),
          simulator.getNumLost(), simulator.getNumFlushed()};
}

// Evaluates items one by one with no notion of stages, so each line holds the result of the item
// that entered in the named cycle.
void evaluateUntimed(UntimedEvaluator &evaluator, const Stimulus &stimulus,
                     llvm::raw_ostream &csv) {
  const PipelinePorts &interface = evaluator.getPorts();
  printOutputHeader(interface, "item,cycle", csv);
  uint64_t item = 0;
  for (size_t cycle = 0; cycle < stimulus.getNumCycles(); ++cycle) {
    bool go = stimulus.get(cycle, Stimulus::kGo).getBoolValue();
    bool stall = interface.hasStall &&
                 stimulus.get(cycle, Stimulus::kStall).getBoolValue();
    // A stall skips the row only if the interface says that it holds the entry; otherwise the item
    // enters and is evaluated with the stall value in place. Reset does not skip a row.
    if (!go || (stall && interface.stallHoldsEntry))
      continue;
    stimulus.apply(cycle, evaluator);
    evaluator.evaluate();
    // `item` grows only for evaluated rows, while `cycle` is the row's index, so the two drift
    // apart by the number of rows skipped.
    csv << item++ << ',' << cycle;
    printOutputs(evaluator, csv);
    csv << '\n';
  }
}

} // namespace sim
} // namespace pipeline
} // namespace quarn
