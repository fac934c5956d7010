//===- Simulator.cpp - Timed and untimed evaluation of pipelines ----------===//

#include "Program.h"

#include "pipeline/Simulation/Simulator.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace mlir;
using llvm::APInt;

namespace quarn {
namespace pipeline {
namespace sim {

using detail::Instruction;
using detail::InstructionFn;
using detail::Place;
using detail::Program;

//===----------------------------------------------------------------------===//
// ProgramInstance
//===----------------------------------------------------------------------===//

static InstructionFn selectFn(const Instruction &instruction);

// The parameter is moved from first, so the other initializers must read `this->program`; this
// needs `program` to be declared before `words` and `wideValues`. The instance works on copies of
// the initial values, which leaves the originals for `powerUp()`.
ProgramInstance::ProgramInstance(std::unique_ptr<Program> program)
    : program(std::move(program)), words(this->program->initialWords),
      wideValues(this->program->initialWideValues) {
  std::vector<Instruction> &instructions = this->program->instructions;
  std::vector<uint32_t> &runBegin = this->program->runBegin;
  runBegin.clear();
  for (auto [i, instruction] : llvm::enumerate(instructions)) {
    instruction.run = selectFn(instruction);
    instruction.mask = lowBitMask(instruction.width);
    // A new run starts where the function changes. Two additions followed by a multiplication, all
    // on words, give `runBegin` = {0, 2, 3}. Wide instructions share one function, so neighbours
    // form one run even with different opcodes.
    if (i == 0 || instructions[i - 1].run != instruction.run)
      runBegin.push_back(i);
  }
  // The closing entry lets run r end at `runBegin[r + 1]`. With no instructions the list is {0},
  // which makes zero runs.
  runBegin.push_back(instructions.size());
}
ProgramInstance::ProgramInstance(ProgramInstance &&) noexcept = default;
ProgramInstance &
ProgramInstance::operator=(ProgramInstance &&) noexcept = default;
ProgramInstance::~ProgramInstance() = default;

const PipelinePorts &ProgramInstance::getPorts() const {
  return program->ports;
}

// Bits above the port's width are dropped, which keeps the rule that words are zero-extended: 0x1F
// on a 4-bit port stores 0xF. A wide port gets the value zero-extended.
void ProgramInstance::setInput(unsigned port, uint64_t value) {
  Place place = program->inputs[port];
  if (place.isWide())
    wideValues[place.index] = APInt(place.width, value);
  else
    words[place.index] = value & lowBitMask(place.width);
}

// Accepts a value of any width, zero-extending or truncating it to the port's. When both are wide
// and equally wide, the direct assignment avoids building a temporary.
void ProgramInstance::setInput(unsigned port, const APInt &value) {
  Place place = program->inputs[port];
  if (!place.isWide())
    words[place.index] = value.zextOrTrunc(place.width).getZExtValue();
  else if (value.getBitWidth() == place.width)
    wideValues[place.index] = value; // reuses the value's words
  else
    wideValues[place.index] = value.zextOrTrunc(place.width);
}

// Does what `setInput` does for the ports from 0 on, with a shortcut for the case of a word value
// on a word port, which needs no resized APInt. There must be no more values than the program has
// inputs.
void ProgramInstance::setInputs(llvm::ArrayRef<APInt> values) {
  const Place *places = program->inputs.data();
  uint64_t *w = words.data();
  for (auto [port, value] : llvm::enumerate(values)) {
    Place place = places[port];
    if (value.getBitWidth() <= 64 && !place.isWide())
      w[place.index] = value.getZExtValue() & lowBitMask(place.width);
    else
      setInput(port, value);
  }
}

// The member drives the stage control in `evaluate()`; the word exists just where the body reads
// stall as data. The test asks whether the optional holds an index, so index 0 would count too.
void ProgramInstance::setStall(bool value) {
  stall = value;
  if (program->stallWord)
    words[*program->stallWord] = value;
}

// As for stall, with the member being read by `clockEdge()`. Setting it clears nothing by itself.
void ProgramInstance::setReset(bool value) {
  reset = value;
  if (program->resetWord)
    words[*program->resetWord] = value;
}

// For an output wider than 64 bits this gives the low 64 bits.
uint64_t ProgramInstance::getOutputWord(unsigned index) const {
  Place place = program->outputs[index];
  return place.isWide() ? wideValues[place.index].trunc(64).getZExtValue()
                        : words[place.index];
}

// Returns a view into the instance's own storage, not a copy: one word for a narrow output, two
// for one of 100 bits. Later evaluations write the same storage, so use the view before then or
// copy it.
llvm::ArrayRef<uint64_t> ProgramInstance::getOutputWords(unsigned index) const {
  Place place = program->outputs[index];
  if (!place.isWide())
    return llvm::ArrayRef(words[place.index]);
  const APInt &value = wideValues[place.index];
  return llvm::ArrayRef(value.getRawData(), value.getNumWords());
}

APInt ProgramInstance::getOutput(unsigned index) const {
  Place place = program->outputs[index];
  return place.isWide() ? wideValues[place.index]
                        : APInt(place.width, words[place.index]);
}

// The width decides which of the two arrays `index` refers to, so a wrong width reads an unrelated
// value rather than failing.
static APInt fetch(const uint64_t *words, const std::vector<APInt> &wideValues,
                   uint32_t index, unsigned width) {
  return width > 64 ? wideValues[index] : APInt(width, words[index]);
}

/// Executes an instruction that involves a value wider than 64 bits.
static void runWideInstruction(const Instruction &instruction, uint64_t *words,
                               std::vector<APInt> &wideValues) {
  bool isSelect = instruction.opcode == Opcode::Select;
  unsigned width = instruction.width;
  // `a` of a `Select` is its 1-bit condition, so `operandWidth` describes `b` there. For other
  // opcodes it is the width of `a` and `b` alike.
  APInt a = fetch(words, wideValues, instruction.a,
                  isSelect ? 1 : instruction.operandWidth);
  APInt b =
      isUnary(instruction.opcode)
          ? APInt()
          : fetch(words, wideValues, instruction.b, instruction.operandWidth);
  APInt c = isSelect ? fetch(words, wideValues, instruction.c, width) : APInt();
  APInt result =
      evaluateAPInt(instruction.opcode, width, instruction.predicate, a, b, c);
  // An instruction may be wide because of its operands alone: a comparison of two 100-bit values
  // has a 1-bit result, which goes to a word.
  if (width > 64)
    wideValues[instruction.dst] = std::move(result);
  else
    words[instruction.dst] = result.getZExtValue();
}

static void runWide(const Instruction *begin, const Instruction *end,
                    uint64_t *words, std::vector<APInt> &wideValues) {
  for (const Instruction *instruction = begin; instruction != end;
       ++instruction)
    runWideInstruction(*instruction, words, wideValues);
}

/// Executes word instructions of opcode `op`, reading only the operands
/// that `op` reads.
template <Opcode op>
static void runWord(const Instruction *begin, const Instruction *end,
                    uint64_t *words, std::vector<APInt> &) {
  for (const Instruction *instruction = begin; instruction != end;
       ++instruction) {
    // `op` is a template argument, so these choices are settled per instantiation. Unread operands
    // name the word 0, so loading them would be harmless but wasted work.
    uint64_t b = isUnary(op) ? 0 : words[instruction->b];
    uint64_t c = op == Opcode::Select ? words[instruction->c] : 0;
    words[instruction->dst] = evaluateWord(
        op, instruction->width, instruction->operandWidth,
        instruction->predicate, words[instruction->a], b, c, instruction->mask);
  }
}

// Builds the table of word functions in opcode order: entry 3 is `runWord` for the opcode with
// value 3. The opcodes must therefore be numbered from 0 to `kNumOpcodes - 1` without gaps.
template <size_t... opcodes>
static constexpr std::array<InstructionFn, sizeof...(opcodes)>
makeWordFns(std::index_sequence<opcodes...>) {
  return {&runWord<static_cast<Opcode>(opcodes)>...};
}

// Wide instructions go to one general function, which looks at the opcode per instruction; word
// instructions get the code specialized for theirs. The constructor compares these pointers to
// find the runs.
static InstructionFn selectFn(const Instruction &instruction) {
  static constexpr std::array<InstructionFn, kNumOpcodes> kWordFns =
      makeWordFns(std::make_index_sequence<kNumOpcodes>());
  return instruction.wide ? &runWide
                          : kWordFns[static_cast<unsigned>(instruction.opcode)];
}

// Computes the words and wide values from the current inputs and registers, by native code if
// there is any and otherwise by the interpreter. Both work on the same storage, so callers see no
// difference in where results are.
void ProgramInstance::runInstructions() {
  if (!program->compiledCycle.empty()) {
    // The compiled code writes wide values in place, in words that each
    // APInt keeps while its width stays; their addresses are taken anew.
    widePointers.clear();
    // Pointers kept from an earlier cycle could dangle, since assigning a freshly built APInt, as
    // `setInput` does, can replace the buffer. Element i must belong to wide value i, as the
    // compiled code indexes by it.
    for (APInt &value : wideValues)
      widePointers.push_back(const_cast<uint64_t *>(value.getRawData()));
    detail::runCompiledCycle(program->compiledCycle, words.data(),
                             widePointers.data());
    return;
  }
  // One indirect call per run of instructions that share an opcode, to code
  // of that opcode: no dispatch on the opcode or the width per instruction.
  uint64_t *w = words.data();
  const Instruction *instructions = program->instructions.data();
  const std::vector<uint32_t> &runBegin = program->runBegin;
  for (size_t r = 0, e = runBegin.size() - 1; r < e; ++r) {
    const Instruction *begin = instructions + runBegin[r];
    begin->run(begin, instructions + runBegin[r + 1], w, wideValues);
  }
}

//===----------------------------------------------------------------------===//
// Simulator
//===----------------------------------------------------------------------===//

CycleObserver::~CycleObserver() = default;

// Prepares the program, optionally compiles it, and then hands it over. A failed preparation is
// passed on, but a failed compilation is not: `compileProgram` then leaves `compiledCycle` empty,
// and `runInstructions()` interprets.
FailureOr<Simulator>
Simulator::create(PipelineOpInterface pipeline, bool withWires, Engine engine,
                  std::optional<llvm::ArrayRef<Value>> extraInputs) {
  FailureOr<std::unique_ptr<Program>> program =
      detail::prepareProgram(pipeline, /*timed=*/true, withWires, extraInputs);
  if (failed(program))
    return failure();
  if (engine == Engine::Compiled) {
    // Without native code the simulator interprets.
    (void)detail::compileProgram(**program);
  }
  return Simulator(std::move(*program));
}

// The state vectors cover the timed stages, which include the empty ones past the last real stage
// that latency registers need. `numStages` counts the real ones, and delivery is judged at the
// last of these.
Simulator::Simulator(std::unique_ptr<Program> prepared)
    : ProgramInstance(std::move(prepared)) {
  numStages = program->numStages;
  unsigned numTimed = program->numTimedStages;
  valid.assign(numTimed, 0);
  enabled.assign(numTimed, 0);
  held.assign(numTimed, 0);
  fired.assign(numTimed, 0);
  items.assign(numTimed, 0);
}

unsigned Simulator::getNumStages() const { return numStages; }

// Returns to the state after construction. Restoring `words` also puts the words for stall and
// reset back to 0, in step with the members cleared below. Registered observers stay.
void Simulator::powerUp() {
  words = program->initialWords;
  wideValues = program->initialWideValues;
  for (std::vector<uint8_t> *bits : {&valid, &enabled, &held, &fired})
    std::fill(bits->begin(), bits->end(), 0);
  std::fill(items.begin(), items.end(), 0);
  cycle = numAccepted = numDelivered = numLost = numFlushed = 0;
  go = stall = reset = false;
}

// Computes one cycle from the inputs, the controls and the state the last edge left. It settles
// `enabled`, `held` and `fired` first, since the instructions read the enables and `clockEdge()`
// later relies on all three. Observers are called last, when the cycle's values are complete.
void Simulator::evaluate() {
  const Program &p = *program;
  // Local pointers: stores of bytes may alias anything, so members would be
  // reloaded after each of them.
  const uint8_t *follows = p.followsStall.data(), *v = valid.data();
  uint8_t *e = enabled.data(), *h = held.data(), *f = fired.data();
  unsigned numTimed = p.numTimedStages;
  // Stage 0 has no valid bit of its own: `go` says whether an item is offered. Later stages are
  // enabled by the valid bit that the last clock edge set.
  e[0] = go;
  std::copy(v + 1, v + numTimed, e + 1);
  // Under stall, stages that follow it are held whether or not they contain an item, and the
  // others run on. With `followsStall` {1, 1, 0} and all three stages enabled, `held` is {1, 1, 0}
  // and `fired` is {0, 0, 1}.
  if (stall) {
    for (unsigned k = 0; k < numTimed; ++k) {
      h[k] = follows[k];
      f[k] = e[k] && !h[k];
    }
  } else {
    // Nothing holds: every enabled stage fires.
    std::fill(h, h + numTimed, 0);
    std::copy(e, e + numTimed, f);
  }
  uint64_t *w = words.data();
  const uint32_t *enableWords = p.enableWords.data();
  for (unsigned k = 0; k < numStages; ++k)
    w[enableWords[k]] = e[k];
  // The number the item at the entry gets if it is accepted. `clockEdge()` raises `numAccepted`
  // only when stage 0 fires, so an item held at the entry keeps its number in the next cycle.
  items[0] = numAccepted;
  runInstructions();
  for (CycleObserver *observer : observers)
    observer->onCycle(*this);
}

// Loads the registers `begin .. end` that are not plain copies, namely the clock-gated and the
// wide ones. The caller has already checked that the boundary moves an item on.
void Simulator::loadOtherRegisters(uint32_t begin, uint32_t end,
                                   bool wideOnly) {
  const Program &p = *program;
  uint64_t *w = words.data();
  for (uint32_t r = begin; r < end; ++r) {
    const detail::Register &reg = p.registers[r];
    if (wideOnly && !reg.dst.isWide())
      continue;
    bool open = true;
    // All gates must be nonzero. A register without gates stays open.
    for (uint32_t g = reg.gatesBegin; g < reg.gatesEnd; ++g)
      open &= w[p.gates[g]] != 0;
    if (reg.dst.isWide()) {
      if (open)
        wideValues[reg.dst.index] = wideValues[reg.src];
      continue;
    }
    // Without a branch: gates often change from cycle to cycle.
    uint64_t kept = w[reg.dst.index];
    w[reg.dst.index] = open ? w[reg.src] : kept;
  }
}

// Drops the items in the pipeline at a reset. It must run before the state of the cycle is
// overwritten, as it reads `enabled` and `fired` from the last `evaluate()`.
void Simulator::flush() {
  for (unsigned k = 0; k < numStages; ++k) {
    // An item at the entry counts as flushed only if it was accepted in this cycle; one that stall
    // kept out was never inside. An item that leaves the last stage in this cycle was counted as
    // delivered and is skipped.
    bool present = k ? enabled[k] : fired[0];
    bool delivered = k + 1 == numStages && fired[k];
    if (!present || delivered)
      continue;
    ++numFlushed;
    for (CycleObserver *observer : observers)
      observer->onFlushed(cycle, k, items[k]);
  }
  std::fill(valid.begin(), valid.end(), 0);
}

// Ends the cycle that `evaluate()` computed, and must follow it, because `fired` and `held` are
// taken from there. Calling it twice in a row would count and move the same items again.
void Simulator::clockEdge() {
  if (fired[0])
    ++numAccepted;
  if (fired[numStages - 1])
    ++numDelivered;
  // The counting above comes first, so an item accepted in the reset cycle counts both as accepted
  // and as flushed. The registers are not loaded and keep their contents; clearing the valid bits
  // is what empties the stages.
  if (reset && program->ports.hasReset) {
    flush();
    ++cycle;
    return;
  }
  // From the last boundary to the first, so that each register reads the
  // value its stage had in the cycle that ends before an earlier boundary
  // overwrites it.
  const Program &p = *program;
  const uint8_t *h = held.data(), *f = fired.data();
  uint8_t *v = valid.data();
  uint64_t *item = items.data(), *w = words.data();
  const detail::WordCopy *copies = p.plainCopies.data();
  const uint32_t *begin = p.boundaryBegin.data(), *plainEnd = p.plainEnd.data();
  bool compiledEdge = !p.compiledEdge.empty();
  // The decrement in the condition makes the first `b` equal `numTimedStages - 2`, the last
  // boundary. A single stage has no boundary and skips the loop.
  for (unsigned b = p.numTimedStages - 1; b-- > 0;) {
    // The later stage keeps its item and registers. If the earlier stage fires all the same, its
    // item has nowhere to go and is lost: with `followsStall` {0, 1}, `go` and stall both set, the
    // item at the entry is accepted and then lost here.
    if (h[b + 1]) {
      if (f[b]) {
        ++numLost;
        for (CycleObserver *observer : observers)
          observer->onLost(cycle, b, item[b]);
      }
      continue;
    }
    // A stage that does not fire sends a bubble: the next stage becomes empty, and its registers
    // keep old values that no item uses.
    v[b + 1] = f[b];
    if (!f[b])
      continue;
    // Moves the item's number along with its data, and depends on the same last-to-first order:
    // `item[2]` must take `item[1]` before that takes `item[0]`.
    item[b + 1] = item[b];
    if (compiledEdge) {
      // The compiled edge loads the word registers after this loop. A wide
      // register reads a value and clock gates of stage b, which only
      // boundary b - 1 writes: loading it first changes nothing.
      if (p.hasWideRegisters[b])
        loadOtherRegisters(plainEnd[b], begin[b + 1], /*wideOnly=*/true);
      continue;
    }
    for (uint32_t r = begin[b]; r < plainEnd[b]; ++r)
      w[copies[r].dst] = w[copies[r].src];
    if (plainEnd[b] != begin[b + 1])
      loadOtherRegisters(plainEnd[b], begin[b + 1]);
  }
  // Without compiled edge functions the list is empty and this does nothing. Otherwise it loads
  // the word registers, judging the boundaries by `fired` and `held`, which the loop above left
  // unchanged.
  detail::runCompiledEdge(p.compiledEdge, w, f, h);
  ++cycle;
}

// Answers for the last evaluated cycle. At stage 0 an offered item is reported even when stall
// holds it, with the number it will get once accepted.
std::optional<uint64_t> Simulator::getItemInStage(unsigned stage) const {
  if (!enabled[stage])
    return std::nullopt;
  return items[stage];
}

bool Simulator::isCompiled() const { return !program->compiledCycle.empty(); }

// Wires are recorded only on request, so this is 0 for a simulator created without `withWires`.
unsigned Simulator::getNumWires() const { return program->wires.size(); }

llvm::StringRef Simulator::getWireName(unsigned index) const {
  return program->wireNames[index];
}

// Gives the result of the last `evaluate()`. A clock edge loads registers but does not recompute
// wires.
APInt Simulator::getWireValue(unsigned index) const {
  Place place = program->wires[index];
  return fetch(words.data(), wideValues, place.index, place.width);
}

unsigned Simulator::getNumRegisters() const {
  return program->registers.size();
}

llvm::StringRef Simulator::getRegisterName(unsigned index) const {
  return program->registerNames[index];
}

unsigned Simulator::getRegisterWidth(unsigned index) const {
  return program->registers[index].dst.width;
}

// Between `evaluate()` and `clockEdge()` this is the value the current cycle reads; after the edge
// it is already that of the next cycle.
APInt Simulator::getRegisterValue(unsigned index) const {
  Place place = program->registers[index].dst;
  return fetch(words.data(), wideValues, place.index, place.width);
}

//===----------------------------------------------------------------------===//
// UntimedEvaluator
//===----------------------------------------------------------------------===//

FailureOr<UntimedEvaluator>
UntimedEvaluator::create(PipelineOpInterface pipeline,
                         std::optional<llvm::ArrayRef<Value>> extraInputs) {
  // Prepared without timing, the program has its instructions executed per item. Unlike
  // `Simulator::create`, this takes no engine and does not call `compileProgram`.
  FailureOr<std::unique_ptr<Program>> program = detail::prepareProgram(
      pipeline, /*timed=*/false, /*withWires=*/false, extraInputs);
  if (failed(program))
    return failure();
  return UntimedEvaluator(std::move(*program));
}

} // namespace sim
} // namespace pipeline
} // namespace quarn
