//===- Trace.h - Observers that record a timed simulation -------*- C++ -*-===//
//
// Observers to add to a `Simulator`: a report of the items lost and flushed,
// the per-cycle occupancy table hardware engineers draw by hand, and a VCD
// waveform that GTKWave opens.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_SIMULATION_TRACE_H
#define QUARN_PIPELINE_SIMULATION_TRACE_H

#include "pipeline/Simulation/Simulator.h"

#include "llvm/Support/raw_ostream.h"

namespace quarn {
namespace pipeline {
namespace sim {

/// Writes one line per item lost or flushed by a reset.
class ItemReporter : public CycleObserver {
public:
  explicit ItemReporter(llvm::raw_ostream &os) : os(os) {}
  void onLost(uint64_t cycle, unsigned stage, uint64_t item) override;
  void onFlushed(uint64_t cycle, unsigned stage, uint64_t item) override;

private:
  llvm::raw_ostream &os;
};

/// Writes one row per cycle: the control inputs, the item each stage holds
/// (`.` for none, a trailing `*` where the stage holds it back), done and
/// the outputs.
class OccupancyTable : public CycleObserver {
public:
  OccupancyTable(llvm::raw_ostream &os, const Simulator &simulator);
  void onCycle(const Simulator &simulator) override;

private:
  llvm::raw_ostream &os;
};

/// Writes a VCD waveform: the clock, go, stall and reset, every stage's
/// enable (`valid`) and fire, every register under its name, the wires the
/// simulator keeps (when created with them) under theirs, the outputs and
/// done. Cycle t spans the times 10t to 10t+9; the clock rises at 10t.
class VcdWriter : public CycleObserver {
public:
  VcdWriter(llvm::raw_ostream &os, const Simulator &simulator);
  void onCycle(const Simulator &simulator) override;

private:
  /// Writes `value` for signal `index` if it changed.
  void change(unsigned index, const llvm::APInt &value);

  llvm::raw_ostream &os;
  std::vector<std::string> codes;
  std::vector<llvm::APInt> last;
  bool first = true;
};

} // namespace sim
} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_SIMULATION_TRACE_H
