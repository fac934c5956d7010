//===- Simulator.h - Cycle-accurate simulation of pipelines -----*- C++ -*-===//
//
// Executes pipelines as docs/Semantics.md defines them. A pipeline is
// prepared once into a flat program; running a cycle then allocates nothing
// and keeps values of at most 64 bits in machine words (APInt only for wider
// values).
//
//   - `Simulator` runs a `pipeline.scheduled` in block-argument form cycle by
//     cycle: valid registers, stalls, resets, registers, clock gates and
//     latency registers.
//   - `UntimedEvaluator` computes one item of a scheduled or unscheduled
//     pipeline as a pure function of its inputs.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_SIMULATION_SIMULATOR_H
#define QUARN_PIPELINE_SIMULATION_SIMULATOR_H

#include "pipeline/PipelinePorts.h"

#include "mlir/Support/LLVM.h"
#include "llvm/ADT/APInt.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {
namespace pipeline {
namespace sim {

namespace detail {
struct Program;
} // namespace detail

/// A prepared program together with the values of its wires and registers.
/// The common part of the timed and the untimed evaluation.
class ProgramInstance {
public:
  ProgramInstance(ProgramInstance &&) noexcept;
  ProgramInstance &operator=(ProgramInstance &&) noexcept;
  ~ProgramInstance();

  const PipelinePorts &getPorts() const;

  /// Sets input port `port` (an index into `getPorts().inputs`) for the
  /// cycle to come. The value is truncated to the port's width.
  void setInput(unsigned port, uint64_t value);
  /// The same for values of any width, zero-extended or truncated to the
  /// port's width.
  void setInput(unsigned port, const llvm::APInt &value);
  /// Sets every input port, `values[i]` port i, as `setInput` does.
  void setInputs(llvm::ArrayRef<llvm::APInt> values);
  /// Sets a control input for the cycle to come. Stall and reset also feed
  /// the body where it reads them as data; they have no other effect on a
  /// pipeline without that signal.
  void setGo(bool value) { go = value; }
  void setStall(bool value);
  void setReset(bool value);

  /// Output `index` of the last evaluation: its low 64 bits, or all of it.
  uint64_t getOutputWord(unsigned index) const;
  llvm::APInt getOutput(unsigned index) const;
  /// The words of output `index`, low word first, without copying them.
  llvm::ArrayRef<uint64_t> getOutputWords(unsigned index) const;

protected:
  explicit ProgramInstance(std::unique_ptr<detail::Program> program);
  /// Runs the program's instructions, in order, on the current values.
  void runInstructions();

  std::unique_ptr<detail::Program> program;
  std::vector<uint64_t> words;
  std::vector<llvm::APInt> wideValues;
  /// For compiled code: the words of each wide value.
  std::vector<uint64_t *> widePointers;
  bool go = false, stall = false, reset = false;
};

class Simulator;

/// How a cycle's operations execute: interpreted (the reference), or
/// compiled to native code.
enum class Engine { Interpreted, Compiled };

/// Watches a timed simulation. All hooks default to doing nothing.
class CycleObserver {
public:
  virtual ~CycleObserver();
  /// Called once per cycle, after the cycle's wires are computed and before
  /// the clock edge that ends it.
  virtual void onCycle(const Simulator &simulator) {}
  /// Item `item` in stage `stage` was lost at the edge ending `cycle`.
  virtual void onLost(uint64_t cycle, unsigned stage, uint64_t item) {}
  /// Item `item` in stage `stage` was flushed by the reset of `cycle`.
  virtual void onFlushed(uint64_t cycle, unsigned stage, uint64_t item) {}
};

/// The timed simulation of one `pipeline.scheduled` in block-argument form.
///
/// Each cycle: set the inputs, `evaluate()` (the cycle's wires: enables,
/// holds, fires, done, outputs), read what you need, `clockEdge()`.
class Simulator : public ProgramInstance {
public:
  /// Prepares `pipeline`, which must have been verified. Reports an error on
  /// the offending operation and fails unless it is a `pipeline.scheduled`
  /// in block-argument form whose operations and types the simulator
  /// supports. `pipeline-sim` first runs `pipeline-prepare`
  /// (`buildPreparePipeline` in `pipeline/Passes.h`), as every engine does;
  /// the simulator gives the same results without it.
  /// With `withWires`, the simulator also keeps the names and places of the
  /// wires (getNumWires ...), which a cycle computes anyway. With
  /// `Engine::Compiled` the operations of a cycle run as native code, at
  /// every width (isCompiled tells whether compiling succeeded; if not they
  /// are interpreted); the pipeline must then come from `pipeline-prepare`,
  /// whose rewrite gives every operation a result that native code defines.
  /// `extraInputs`, when given, are the extra inputs of the pipeline as
  /// written, found before preparing it (see `getPorts`).
  static mlir::FailureOr<Simulator>
  create(PipelineOpInterface pipeline, bool withWires = false,
         Engine engine = Engine::Interpreted,
         std::optional<llvm::ArrayRef<mlir::Value>> extraInputs = std::nullopt);
  /// True when the operations run as compiled code.
  bool isCompiled() const;

  unsigned getNumStages() const;

  /// Computes the wires of the current cycle.
  void evaluate();
  /// The rising clock edge that ends the current cycle.
  void clockEdge();
  /// `evaluate()` then `clockEdge()`.
  void step() {
    evaluate();
    clockEdge();
  }
  /// Back to the power-up state, cycle 0, no items.
  void powerUp();

  /// The current cycle, from 0.
  uint64_t getCycle() const { return cycle; }
  bool isDone() const { return fired[numStages - 1]; }
  bool isEnabled(unsigned stage) const { return enabled[stage]; }
  bool isHeld(unsigned stage) const { return held[stage]; }
  bool isFiring(unsigned stage) const { return fired[stage]; }
  bool getGo() const { return go; }
  bool getStall() const { return stall; }
  bool getReset() const { return reset; }
  /// The item that stage `stage` holds in this cycle: for stage 0 the item
  /// presented at the inputs while go is 1 (accepted only if it fires).
  std::optional<uint64_t> getItemInStage(unsigned stage) const;

  /// The registers: those of every `pipeline.stage`, named after the target
  /// stage's arguments as printed, then the latency registers.
  unsigned getNumRegisters() const;
  llvm::StringRef getRegisterName(unsigned index) const;
  unsigned getRegisterWidth(unsigned index) const;
  llvm::APInt getRegisterValue(unsigned index) const;

  /// The wires kept with `withWires`: the results of the pipeline's
  /// operations but constants, in pre-order, named as printed.
  unsigned getNumWires() const;
  llvm::StringRef getWireName(unsigned index) const;
  llvm::APInt getWireValue(unsigned index) const;

  uint64_t getNumAccepted() const { return numAccepted; }
  uint64_t getNumDelivered() const { return numDelivered; }
  uint64_t getNumLost() const { return numLost; }
  uint64_t getNumFlushed() const { return numFlushed; }

  /// Adds an observer; the simulator does not own it.
  void addObserver(CycleObserver *observer) { observers.push_back(observer); }

private:
  explicit Simulator(std::unique_ptr<detail::Program> program);
  /// Loads the registers `begin .. end` that are wide or clock gated (only
  /// the wide ones with `wideOnly`).
  void loadOtherRegisters(uint32_t begin, uint32_t end, bool wideOnly = false);
  void flush();

  unsigned numStages = 0;
  uint64_t cycle = 0;
  uint64_t numAccepted = 0, numDelivered = 0, numLost = 0, numFlushed = 0;
  /// Per stage, the stages past the last one that latency registers need
  /// included: valid register, enable, hold, fire, and the item held.
  std::vector<uint8_t> valid, enabled, held, fired;
  std::vector<uint64_t> items;
  llvm::SmallVector<CycleObserver *, 2> observers;
};

/// Evaluates items of a scheduled or unscheduled pipeline as a pure function
/// of the inputs: registers and passthroughs are wires, every enable is 1,
/// clock gates are ignored and latency results are their bodies' results.
class UntimedEvaluator : public ProgramInstance {
public:
  /// Prepares `pipeline` (scheduled in either form, or unscheduled), which
  /// must have been verified. Fails with an error on unsupported operations
  /// and types and on a dependence cycle. `extraInputs` as for
  /// `Simulator::create`.
  static mlir::FailureOr<UntimedEvaluator>
  create(PipelineOpInterface pipeline,
         std::optional<llvm::ArrayRef<mlir::Value>> extraInputs = std::nullopt);

  /// Computes the outputs from the inputs set.
  void evaluate() { runInstructions(); }

private:
  using ProgramInstance::ProgramInstance;
};

} // namespace sim
} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_SIMULATION_SIMULATOR_H
