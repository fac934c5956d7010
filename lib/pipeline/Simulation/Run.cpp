//===- Run.cpp - A stimulus through a simulation --------------------------===//
//
// Applies stimulus rows to a simulation, cycle by cycle or item by item, and
// writes the output CSV files.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Simulation/Simulator.h"
#include "pipeline/Simulation/Stimulus.h"

using llvm::APInt;
using llvm::StringRef;

namespace quarn {
namespace pipeline {
namespace sim {

//===----------------------------------------------------------------------===//
// Applying rows
//===----------------------------------------------------------------------===//

void StimulusRow::apply(ProgramInstance &instance) const {
  // The setters only store values. Nothing is computed until the caller runs `evaluate()`, so the
  // four calls could come in another order but must all precede it.
  instance.setGo(go);
  instance.setStall(stall);
  instance.setReset(reset);
  instance.setInputs(inputs);
}

// Rows lie one after another in `values`, `widths.size()` values to a row. With two inputs a row
// has 5 columns (three controls, two inputs), so cycle 3 starts at index 15.
void Stimulus::apply(size_t cycle, ProgramInstance &instance) const {
  const APInt *row = &values[cycle * widths.size()];
  instance.setGo(row[kGo].getBoolValue());
  instance.setStall(row[kStall].getBoolValue());
  instance.setReset(row[kReset].getBoolValue());
  for (unsigned i = kFirstInput, e = widths.size(); i < e; ++i) {
    // The stored width picks the overload: a value of at most 64 bits is passed as a plain word, a
    // wider one as an APInt, whose `getZExtValue` could not hold it.
    if (widths[i] <= 64)
      instance.setInput(i - kFirstInput, row[i].getZExtValue());
    else
      instance.setInput(i - kFirstInput, row[i]);
  }
}

//===----------------------------------------------------------------------===//
// Runs
//===----------------------------------------------------------------------===//

/// Writes the header of an output CSV: `keys`, then the output columns.
static void printOutputHeader(const PipelinePorts &interface, StringRef keys,
                              llvm::raw_ostream &os) {
  os << keys;
  for (const Port &port : interface.outputs)
    os << ',' << port.name;
  os << '\n';
}

// Appends the outputs to a line whose key fields the caller has already written, hence the comma
// before each value. The caller also ends the line.
static void printOutputs(const ProgramInstance &instance,
                         ValueFormatter &formatter, llvm::raw_ostream &os) {
  const PipelinePorts &interface = instance.getPorts();
  for (auto [j, port] : llvm::enumerate(interface.outputs)) {
    os << ',';
    formatter.write(os, instance.getOutputWords(j), port.width);
  }
}

// Runs one cycle per row until the source has no more. Within a cycle the order is fixed: apply
// the row, evaluate, print, then take the clock edge, because the edge overwrites the registers
// and advances the cycle number that the line reports.
llvm::Expected<RunSummary> simulate(Simulator &simulator,
                                    StimulusSource &source,
                                    const RunOutputs &outputs) {
  const PipelinePorts &interface = simulator.getPorts();
  llvm::raw_ostream *csv = outputs.csv;
  ValueFormatter decimal;
  ValueFormatter &formatter = outputs.formatter ? *outputs.formatter : decimal;
  if (csv)
    printOutputHeader(interface, "cycle,done", *csv);
  StimulusRow row(interface);
  uint64_t cycles = 0;
  while (true) {
    llvm::Expected<bool> more = source.next(row);
    // An error from the source ends the run at once. Lines written and cycles simulated before it
    // stay as they are.
    if (!more)
      return more.takeError();
    if (!*more)
      break;
    if (outputs.stimulus)
      outputs.stimulus->write(row);
    row.apply(simulator);
    simulator.evaluate();
    if (csv) {
      ValueFormatter::writeDecimal(*csv, simulator.getCycle());
      *csv << (simulator.isDone() ? ",1" : ",0");
      // Without a result the output fields are left empty, so that lines keep the header's number
      // of columns: with two outputs, cycle 7 prints as `7,0,,`.
      if (simulator.isDone())
        printOutputs(simulator, formatter, *csv);
      else
        for (size_t j = 0; j < interface.outputs.size(); ++j)
          *csv << ',';
      *csv << '\n';
    }
    simulator.clockEdge();
    ++cycles;
  }
  // `cycles` counts the rows of this call, while the other counts are the simulator's own and run
  // on from earlier calls unless `powerUp()` came between.
  return RunSummary{cycles, simulator.getNumAccepted(),
                    simulator.getNumDelivered(), simulator.getNumLost(),
                    simulator.getNumFlushed()};
}

RunSummary simulate(Simulator &simulator, const Stimulus &stimulus,
                    llvm::raw_ostream *csv) {
  StimulusReplay replay(stimulus);
  RunOutputs outputs;
  outputs.csv = csv;
  return llvm::cantFail(simulate(simulator, replay, outputs));
}

// Evaluates the pipeline once per row that offers an item, without stages or clock edges.
// `outputs.csv` is dereferenced unconditionally, so it must be set here, unlike in `simulate`.
llvm::Error evaluateUntimed(UntimedEvaluator &evaluator, StimulusSource &source,
                            const RunOutputs &outputs) {
  const PipelinePorts &interface = evaluator.getPorts();
  ValueFormatter decimal;
  ValueFormatter &formatter = outputs.formatter ? *outputs.formatter : decimal;
  llvm::raw_ostream &csv = *outputs.csv;
  printOutputHeader(interface, "item,cycle", csv);
  StimulusRow row(interface);
  uint64_t item = 0;
  for (uint64_t cycle = 0;; ++cycle) {
    llvm::Expected<bool> more = source.next(row);
    if (!more)
      return more.takeError();
    if (!*more)
      return llvm::Error::success();
    if (outputs.stimulus)
      outputs.stimulus->write(row);
    bool stall = interface.hasStall && row.stall;
    // A row carries an item when `go` is set and no stall keeps it from entering. Skipped rows
    // still advance `cycle` but not `item`: with `go` 1, 0, 1 and no stall, the lines start with
    // `0,0` and `1,2`.
    if (!row.go || (stall && interface.stallHoldsEntry))
      continue;
    row.apply(evaluator);
    evaluator.evaluate();
    csv << item++ << ',' << cycle;
    printOutputs(evaluator, formatter, csv);
    csv << '\n';
  }
}

void evaluateUntimed(UntimedEvaluator &evaluator, const Stimulus &stimulus,
                     llvm::raw_ostream &csv) {
  StimulusReplay replay(stimulus);
  RunOutputs outputs;
  outputs.csv = &csv;
  llvm::cantFail(evaluateUntimed(evaluator, replay, outputs));
}

} // namespace sim
} // namespace pipeline
} // namespace quarn
