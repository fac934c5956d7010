//===- Stimulus.h - Stimulus and output files of simulations ----*- C++ -*-===//
//
// A stimulus gives, for every cycle, the control signals and the value of
// every input port. It is read from and written to CSV files (a header row
// naming the columns, then one row per cycle), drawn at random, and run
// through a timed simulation or an untimed evaluation, which write their
// results as CSV. Runs stream: a source produces one cycle at a time and
// each row of output is written when it is computed, so memory does not
// grow with the number of cycles. docs/Semantics.md describes the formats.
//
// The stimulus itself (rows, sources, files) is the stimulus library's
// (Quarn::PipelineStimulus), which the SystemVerilog testbench uses too;
// applying it to a simulation (the `apply` members, `simulate`,
// `evaluateUntimed`) is the simulation library's.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_SIMULATION_STIMULUS_H
#define QUARN_PIPELINE_SIMULATION_STIMULUS_H

#include "pipeline/PipelinePorts.h"

#include "llvm/ADT/APInt.h"
#include "llvm/Support/Error.h"
#include "llvm/Support/raw_ostream.h"

#include <memory>
#include <optional>
#include <random>

namespace quarn {
namespace pipeline {
namespace sim {

class ProgramInstance;
class Simulator;
class UntimedEvaluator;

/// The values of one cycle: the control signals and every input port.
struct StimulusRow {
  explicit StimulusRow(const PipelinePorts &interface);
  /// Applies the row to `instance`.
  void apply(ProgramInstance &instance) const;

  bool go = false, stall = false, reset = false;
  /// Per input port of the interface, a value of its width.
  std::vector<llvm::APInt> inputs;
};

/// Produces a stimulus one cycle at a time, so that a run needs no memory
/// per cycle.
class StimulusSource {
public:
  virtual ~StimulusSource();
  /// Fills `row` with the next cycle. Returns false after the last cycle, or
  /// an error on malformed input. Values a source does not give (a missing
  /// control column) keep what `row` held, so pass the same row every time.
  virtual llvm::Expected<bool> next(StimulusRow &row) = 0;
};

/// How often the random stimulus raises each control signal: the share of
/// cycles in which it is 1; and the share of cycles in which each extra
/// input takes a new value (0: it holds its first value for the whole run).
struct RandomRates {
  double go = 0.75, stall = 0.25, reset = 1.0 / 32;
  double outside = 0;
};

/// Draws random stimulus from `seed`, cycle by cycle: go, stall (if the
/// pipeline has one) and reset (if it has one) at their rates, data inputs
/// uniformly; the extra inputs are drawn once, first, and then redrawn at
/// their rate. Every cycle draws one 64-bit number per control signal, then
/// one per started 64 bits of each data input; with an outside rate, one
/// more per extra input, and its value when it changes. A signal of rate p is 1
/// when the draw's low 32 bits, read in reverse order, are below p * 2^32 (go
/// is 0 when they are below (1 - p) * 2^32), so that rates of 1/2^k test k low
/// bits.
class RandomStimulus : public StimulusSource {
public:
  RandomStimulus(const PipelinePorts &interface, uint64_t numCycles,
                 uint64_t seed, RandomRates rates = {});
  llvm::Expected<bool> next(StimulusRow &row) override;

private:
  void draw(llvm::APInt &value);

  const PipelinePorts &interface;
  uint64_t remaining;
  std::mt19937_64 random;
  /// The thresholds of the rates, out of 2^32.
  uint64_t goOff, stallOn, resetOn, outsideOn;
  std::vector<llvm::APInt> extra;
};

/// Reads a stimulus CSV (a header row naming the columns, then one row per
/// cycle) line by line. Errors name the buffer, the line and the column.
class CsvStimulusReader : public StimulusSource {
public:
  /// Reads `text`, which must outlive the reader.
  CsvStimulusReader(llvm::StringRef text, llvm::StringRef bufferName,
                    const PipelinePorts &interface);
  /// Reads the file `path` (`-` for standard input) in fixed-size chunks.
  static llvm::Expected<std::unique_ptr<CsvStimulusReader>>
  open(llvm::StringRef path, const PipelinePorts &interface);
  ~CsvStimulusReader() override;

  /// Reads the header row; `next` does so first if it was not called.
  llvm::Error readHeader();
  llvm::Expected<bool> next(StimulusRow &row) override;

private:
  CsvStimulusReader(llvm::StringRef bufferName, const PipelinePorts &interface);
  /// The next line that is not blank, trimmed, or false at the end.
  llvm::Expected<bool> nextLine(llvm::StringRef &line);
  llvm::Error lineError(const llvm::Twine &message) const;

  std::string bufferName;
  const PipelinePorts &interface;
  /// The text not read yet; for a file, the tail of `chunk`.
  llvm::StringRef rest;
  std::optional<int> file;
  bool fileAtEnd = false, haveHeader = false;
  std::string chunk;
  size_t lineNumber = 0, cycle = 0;
  /// Per field of the header: its column (go, stall, reset, then 3 + input
  /// port) and name.
  llvm::SmallVector<unsigned> fieldColumns;
  llvm::SmallVector<std::string> fieldNames;
  llvm::SmallVector<llvm::StringRef> fields;
};

/// Writes a stimulus CSV row by row, with the `stall` and `reset` columns
/// only where the pipeline has those signals.
class StimulusWriter {
public:
  /// Writes the header.
  StimulusWriter(const PipelinePorts &interface, llvm::raw_ostream &os);
  void write(const StimulusRow &row);

private:
  const PipelinePorts &interface;
  llvm::raw_ostream &os;
};

namespace detail {
/// A power of ten P of `bits` significant bits and about 2^(2 * bits) / P,
/// which dividing by P multiplies with.
struct DecimalPower {
  llvm::APInt power;
  unsigned bits;
  llvm::APInt reciprocal;
};
} // namespace detail

/// Writes values in decimal or as `0x` hexadecimal, fast at every width:
/// decimal in time subquadratic in the width.
class ValueFormatter {
public:
  explicit ValueFormatter(bool hex = false) : hex(hex) {}
  /// Writes the unsigned value of the `width` low bits of `words`.
  void write(llvm::raw_ostream &os, llvm::ArrayRef<uint64_t> words,
             unsigned width);
  void write(llvm::raw_ostream &os, const llvm::APInt &value) {
    write(os, llvm::ArrayRef(value.getRawData(), value.getNumWords()),
          value.getBitWidth());
  }
  /// Writes `value` in decimal.
  static void writeDecimal(llvm::raw_ostream &os, uint64_t value);

private:
  bool hex;
  /// For wide decimal values: 10^(19 * 2^i) and its reciprocal, per level
  /// i, as far as the values so far needed them.
  std::vector<detail::DecimalPower> powers;
  std::string digits;
};

/// The inputs of a run, cycle by cycle, in memory. Column 0 is go, 1 stall,
/// 2 reset, and 3 + i the interface's input port i.
class Stimulus {
public:
  static constexpr unsigned kGo = 0, kStall = 1, kReset = 2, kFirstInput = 3;

  explicit Stimulus(const PipelinePorts &interface);

  size_t getNumCycles() const { return numCycles; }
  unsigned getNumColumns() const { return widths.size(); }
  unsigned getWidth(unsigned column) const { return widths[column]; }
  /// Adds a cycle whose values are all 0.
  void addCycle();
  /// Adds a cycle with the values of `row`.
  void addCycle(const StimulusRow &row);
  const llvm::APInt &get(size_t cycle, unsigned column) const {
    return values[cycle * widths.size() + column];
  }
  void set(size_t cycle, unsigned column, const llvm::APInt &value) {
    values[cycle * widths.size() + column] = value.zextOrTrunc(widths[column]);
  }
  /// Applies the values of `cycle` to `instance`.
  void apply(size_t cycle, ProgramInstance &instance) const;
  /// Copies the values of `cycle` into `row`.
  void getRow(size_t cycle, StimulusRow &row) const;

private:
  std::vector<unsigned> widths;
  std::vector<llvm::APInt> values;
  size_t numCycles = 0;
};

/// Replays a stimulus held in memory.
class StimulusReplay : public StimulusSource {
public:
  explicit StimulusReplay(const Stimulus &stimulus) : stimulus(stimulus) {}
  llvm::Expected<bool> next(StimulusRow &row) override;

private:
  const Stimulus &stimulus;
  size_t cycle = 0;
};

/// Reads all of a stimulus CSV text into memory.
llvm::Expected<Stimulus> parseStimulus(llvm::StringRef text,
                                       llvm::StringRef bufferName,
                                       const PipelinePorts &interface);

/// Draws `numCycles` cycles of `RandomStimulus` into memory.
Stimulus makeRandomStimulus(const PipelinePorts &interface, size_t numCycles,
                            uint64_t seed, RandomRates rates = {});

/// Writes `stimulus` as CSV, as `StimulusWriter` does.
void printStimulus(const Stimulus &stimulus, const PipelinePorts &interface,
                   llvm::raw_ostream &os);

/// What happened to the items of a timed run.
struct RunSummary {
  uint64_t cycles = 0, accepted = 0, delivered = 0, lost = 0, flushed = 0;
  uint64_t inFlight() const { return accepted - delivered - lost - flushed; }
};

/// Where a run writes as it goes; all optional.
struct RunOutputs {
  /// The output CSV.
  llvm::raw_ostream *csv = nullptr;
  /// A copy of the stimulus consumed.
  StimulusWriter *stimulus = nullptr;
  /// Writes the output values; decimal when null.
  ValueFormatter *formatter = nullptr;
};

/// Runs the cycles of `source` through `simulator` from its current state,
/// writing each cycle's row as soon as it is computed. Fails with the
/// source's error, after the cycles before it.
llvm::Expected<RunSummary> simulate(Simulator &simulator,
                                    StimulusSource &source,
                                    const RunOutputs &outputs);
/// Runs `stimulus` through `simulator`, writing the timed output CSV to
/// `csv` when given.
RunSummary simulate(Simulator &simulator, const Stimulus &stimulus,
                    llvm::raw_ostream *csv);

/// Evaluates every item that `source` has accepted, writing the untimed
/// output CSV to `outputs.csv` item by item.
llvm::Error evaluateUntimed(UntimedEvaluator &evaluator, StimulusSource &source,
                            const RunOutputs &outputs);
void evaluateUntimed(UntimedEvaluator &evaluator, const Stimulus &stimulus,
                     llvm::raw_ostream &csv);

} // namespace sim
} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_SIMULATION_STIMULUS_H
