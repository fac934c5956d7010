//===- Program.h - A pipeline prepared for simulation -----------*- C++ -*-===//
//
// The flat form a pipeline is prepared into. Every value has a place: a word
// (values of at most 64 bits, zero-extended) or a wide value (an APInt).
// Constants, inputs, registers and wires all have places; instructions read
// and write places by index, so that a cycle needs no lookup and no
// allocation.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_LIB_PIPELINE_SIMULATION_PROGRAM_H
#define QUARN_LIB_PIPELINE_SIMULATION_PROGRAM_H

#include "ArithSemantics.h"

#include "pipeline/Simulation/Simulator.h"

#include <string>
#include <vector>

namespace quarn {
namespace pipeline {
namespace sim {
namespace detail {

/// A place of `width` bits: index into the words when `width` <= 64, else
/// into the wide values.
struct Place {
  uint32_t index = 0;
  uint32_t width = 0;
  bool isWide() const { return width > 64; }
};

/// Places every program has, holding the words 0 and 1.
constexpr uint32_t kZeroWord = 0, kOneWord = 1;

struct Instruction;

/// Executes the instructions `begin .. end`, in order, on the words and the
/// wide values.
using InstructionFn = void (*)(const Instruction *begin, const Instruction *end,
                               uint64_t *words,
                               std::vector<llvm::APInt> &wideValues);

/// One operation: `dst = opcode(a, b, c)`. `width` is the result's width,
/// `operandWidth` the width of `a` (of `b` for `Select`). Operands that an
/// opcode does not read are the word 0.
struct Instruction {
  /// The code that executes this instruction and the ones after it that
  /// share it, specialized for its opcode; set when the program is
  /// instantiated.
  InstructionFn run = nullptr;
  Opcode opcode;
  /// True when the result or an operand is wider than 64 bits.
  bool wide;
  uint16_t predicate;
  uint32_t width, operandWidth;
  uint32_t dst, a, b, c;
  /// `lowBitMask(width)`, set with `run`.
  uint64_t mask = 0;
};

/// A word that loads the word `src` into `dst`.
struct WordCopy {
  uint32_t dst, src;
};

/// A register that loads `src` into `dst` at an edge where its boundary
/// moves items on and each of its clock gates (words) is 1.
struct Register {
  Place dst;
  uint32_t src;
  uint32_t gatesBegin, gatesEnd;
};

/// A piece of a program's instructions compiled to a native function, which
/// runs them on the words and on the words of the wide values (element i
/// the raw words of wide value i).
using CycleFn = void (*)(uint64_t *words, uint64_t *const *wide);
/// A piece of the clock edge compiled to a native function: the loads of
/// the word registers of some boundaries, from the last to the first, each
/// boundary b moving items on when `fired[b]` and not `held[b + 1]`.
using EdgeFn = void (*)(uint64_t *words, const uint8_t *fired,
                        const uint8_t *held);
struct CompiledCycle;

struct Program {
  PipelinePorts ports;
  /// The values at power-up: constants in place, everything else 0.
  std::vector<uint64_t> initialWords;
  std::vector<llvm::APInt> initialWideValues;
  /// Executed in order every cycle (timed) or per item (untimed).
  std::vector<Instruction> instructions;
  /// Where each run of consecutive instructions with the same `run` starts,
  /// then `instructions.size()`; set with `run`.
  std::vector<uint32_t> runBegin;
  /// The places of `ports.inputs` and `ports.outputs`.
  std::vector<Place> inputs, outputs;
  /// Where the body reads stall and reset as data, if it does.
  std::optional<uint32_t> stallWord, resetWord;

  // The timed simulation only.
  /// Stages in stage order, then the empty stages past the last one that
  /// latency registers need.
  unsigned numStages = 0, numTimedStages = 0;
  /// The enable argument of each stage.
  std::vector<uint32_t> enableWords;
  /// Per timed stage: whether the stall signal holds it.
  std::vector<uint8_t> followsStall;
  /// Registers grouped by boundary: boundary b -> b+1 owns
  /// `registers[boundaryBegin[b] .. boundaryBegin[b+1])`, of which those
  /// before `plainEnd[b]` are words without clock gates.
  std::vector<Register> registers;
  std::vector<uint32_t> boundaryBegin, plainEnd;
  /// Per register, in the same order: the copy a plain one makes (unused
  /// for the others), kept dense for the clock edge.
  std::vector<WordCopy> plainCopies;
  /// Per boundary: whether it has wide registers.
  std::vector<uint8_t> hasWideRegisters;
  std::vector<uint32_t> gates;
  /// Per register, in the same order: its name.
  std::vector<std::string> registerNames;
  /// When asked for: the wires, the results of the operations in the
  /// pipeline that are no constants, in pre-order, with their printed names.
  std::vector<Place> wires;
  std::vector<std::string> wireNames;
  /// Set when the instructions were compiled: their native code, the word
  /// registers' loads at the clock edge (timed), and what keeps it alive.
  std::vector<CycleFn> compiledCycle;
  std::vector<EdgeFn> compiledEdge;
  std::shared_ptr<CompiledCycle> compiled;
};

/// Compiles the instructions of `program` into `compiledCycle` and the
/// loads of its word registers into `compiledEdge`, functions to be called
/// in order, each of a bounded number of instructions or registers (the
/// code generator's scheduling grows faster than the size of a block), and
/// sets `compiled`; fails, changing nothing, when the compiler does. The
/// instructions must come from prepared IR (`pipeline-prepare`): the code
/// has LLVM's results, undefined for a division by zero or a shift past the
/// width.
mlir::LogicalResult compileProgram(Program &program);

/// Calls the compiled `functions` of a cycle in order on `words` and on the
/// words of the wide values.
void runCompiledCycle(llvm::ArrayRef<CycleFn> functions, uint64_t *words,
                      uint64_t *const *wide);
/// Calls the compiled `functions` of the clock edge in order.
void runCompiledEdge(llvm::ArrayRef<EdgeFn> functions, uint64_t *words,
                     const uint8_t *fired, const uint8_t *held);

/// Prepares `pipeline` for the timed simulation or for the untimed
/// evaluation, recording its wires with `withWires`, with the extra inputs
/// `extraInputs` when given (see `getPorts`); reports errors on the offending
/// operation.
mlir::FailureOr<std::unique_ptr<Program>> prepareProgram(
    PipelineOpInterface pipeline, bool timed, bool withWires = false,
    std::optional<llvm::ArrayRef<mlir::Value>> extraInputs = std::nullopt);

} // namespace detail
} // namespace sim
} // namespace pipeline
} // namespace quarn

#endif // QUARN_LIB_PIPELINE_SIMULATION_PROGRAM_H
