//===- Stimulus.h - Stimulus and output files of simulations ----*- C++ -*-===//
//
// A stimulus gives, for every cycle, the control signals and the value of
// every input port. It is read from and written to CSV files (a header row
// naming the columns, then one row per cycle), drawn at random, and run
// through a timed simulation or an untimed evaluation, which write their
// results as CSV. docs/Semantics.md describes the formats.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_SIMULATION_STIMULUS_H
#define QUARN_PIPELINE_SIMULATION_STIMULUS_H

#include "pipeline/Simulation/Simulator.h"

#include "llvm/Support/Error.h"
#include "llvm/Support/raw_ostream.h"

namespace quarn {
namespace pipeline {
namespace sim {

/// The inputs of a run, cycle by cycle. Column 0 is go, 1 stall, 2 reset,
/// and 3 + i the interface's input port i.
class Stimulus {
public:
  static constexpr unsigned kGo = 0, kStall = 1, kReset = 2, kFirstInput = 3;

  explicit Stimulus(const PipelinePorts &interface);

  size_t getNumCycles() const { return numCycles; }
  unsigned getNumColumns() const { return widths.size(); }
  unsigned getWidth(unsigned column) const { return widths[column]; }
  /// Adds a cycle whose values are all 0.
  void addCycle();
  const llvm::APInt &get(size_t cycle, unsigned column) const {
    return values[cycle * widths.size() + column];
  }
  void set(size_t cycle, unsigned column, const llvm::APInt &value) {
    values[cycle * widths.size() + column] = value.zextOrTrunc(widths[column]);
  }
  /// Applies the values of `cycle` to `instance`.
  void apply(size_t cycle, ProgramInstance &instance) const;

private:
  std::vector<unsigned> widths;
  std::vector<llvm::APInt> values;
  size_t numCycles = 0;
};

/// Reads a stimulus CSV file. Errors name the buffer, the line and the
/// column.
llvm::Expected<Stimulus> parseStimulus(llvm::StringRef text,
                                       llvm::StringRef bufferName,
                                       const PipelinePorts &interface);

/// Draws `numCycles` cycles of stimulus from `seed`: go is 1 three times in
/// four, stall (if the pipeline has one) once in four, reset (if it has one)
/// once in 32, data inputs uniformly; extra inputs are drawn once and held.
Stimulus makeRandomStimulus(const PipelinePorts &interface, size_t numCycles,
                            uint64_t seed);

/// Writes `stimulus` as CSV, with the `stall` and `reset` columns only where
/// the pipeline has those signals.
void printStimulus(const Stimulus &stimulus, const PipelinePorts &interface,
                   llvm::raw_ostream &os);

/// What happened to the items of a timed run.
struct RunSummary {
  uint64_t accepted = 0, delivered = 0, lost = 0, flushed = 0;
  uint64_t inFlight() const { return accepted - delivered - lost - flushed; }
};

/// Runs `stimulus` through `simulator` from its current state, writing the
/// timed output CSV to `csv` when given.
RunSummary simulate(Simulator &simulator, const Stimulus &stimulus,
                    llvm::raw_ostream *csv);

/// Evaluates every item that `stimulus` has accepted, writing the untimed
/// output CSV to `csv`.
void evaluateUntimed(UntimedEvaluator &evaluator, const Stimulus &stimulus,
                     llvm::raw_ostream &csv);

} // namespace sim
} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_SIMULATION_STIMULUS_H
