//===- Simulator.cpp - Timed and untimed evaluation of pipelines ----------===//

#include "Program.h"

#include "pipeline/Simulation/Simulator.h"

using namespace mlir;
using llvm::APInt;

namespace quarn {
namespace pipeline {
namespace sim {

using detail::Instruction;
using detail::Place;
using detail::Program;

//===----------------------------------------------------------------------===//
// ProgramInstance
//===----------------------------------------------------------------------===//

ProgramInstance::ProgramInstance(std::unique_ptr<Program> program)
    : program(std::move(program)), words(this->program->initialWords),
      wideValues(this->program->initialWideValues) {}
ProgramInstance::ProgramInstance(ProgramInstance &&) noexcept = default;
ProgramInstance &
ProgramInstance::operator=(ProgramInstance &&) noexcept = default;
ProgramInstance::~ProgramInstance() = default;

const PipelineInterface &ProgramInstance::getInterface() const {
  return program->interface;
}

void ProgramInstance::setInput(unsigned port, uint64_t value) {
  Place place = program->inputs[port];
  if (place.isWide())
    wideValues[place.index] = APInt(place.width, value);
  else
    words[place.index] = value & lowBitMask(place.width);
}

void ProgramInstance::setInput(unsigned port, const APInt &value) {
  Place place = program->inputs[port];
  if (place.isWide())
    wideValues[place.index] = value.zextOrTrunc(place.width);
  else
    words[place.index] = value.zextOrTrunc(place.width).getZExtValue();
}

void ProgramInstance::setStall(bool value) {
  stall = value;
  if (program->stallWord)
    words[*program->stallWord] = value;
}

void ProgramInstance::setReset(bool value) {
  reset = value;
  if (program->resetWord)
    words[*program->resetWord] = value;
}

uint64_t ProgramInstance::getOutputWord(unsigned index) const {
  Place place = program->outputs[index];
  return place.isWide() ? wideValues[place.index].trunc(64).getZExtValue()
                        : words[place.index];
}

APInt ProgramInstance::getOutput(unsigned index) const {
  Place place = program->outputs[index];
  return place.isWide() ? wideValues[place.index]
                        : APInt(place.width, words[place.index]);
}

static APInt fetch(const std::vector<uint64_t> &words,
                   const std::vector<APInt> &wideValues, uint32_t index,
                   unsigned width) {
  return width > 64 ? wideValues[index] : APInt(width, words[index]);
}

/// Executes an instruction that involves a value wider than 64 bits.
static void runWide(const Instruction &instruction,
                    std::vector<uint64_t> &words,
                    std::vector<APInt> &wideValues) {
  bool isSelect = instruction.opcode == Opcode::Select;
  unsigned width = instruction.width;
  APInt a = fetch(words, wideValues, instruction.a,
                  isSelect ? 1 : instruction.operandWidth);
  APInt b =
      isUnary(instruction.opcode)
          ? APInt()
          : fetch(words, wideValues, instruction.b, instruction.operandWidth);
  APInt c = isSelect ? fetch(words, wideValues, instruction.c, width) : APInt();
  APInt result =
      evaluateAPInt(instruction.opcode, width, instruction.predicate, a, b, c);
  if (width > 64)
    wideValues[instruction.dst] = std::move(result);
  else
    words[instruction.dst] = result.getZExtValue();
}

void ProgramInstance::runInstructions() {
  uint64_t *w = words.data();
  // The result of the previous instruction, which the next one often reads:
  // taking it from here spares the wait for the store to reach the load.
  uint32_t lastDst = ~0u;
  uint64_t last = 0;
  auto read = [&](uint32_t index) {
    return index == lastDst ? last : w[index];
  };
  for (const Instruction &instruction : program->instructions) {
    if (LLVM_UNLIKELY(instruction.wide)) {
      runWide(instruction, words, wideValues);
      lastDst = ~0u;
      continue;
    }
    last = evaluateWord(
        instruction.opcode, instruction.width, instruction.operandWidth,
        instruction.predicate, read(instruction.a), read(instruction.b),
        instruction.opcode == Opcode::Select ? read(instruction.c) : 0);
    lastDst = instruction.dst;
    w[lastDst] = last;
  }
}

//===----------------------------------------------------------------------===//
// Simulator
//===----------------------------------------------------------------------===//

CycleObserver::~CycleObserver() = default;

FailureOr<Simulator> Simulator::create(Operation *pipeline) {
  FailureOr<std::unique_ptr<Program>> program =
      detail::prepareProgram(pipeline, /*timed=*/true);
  if (failed(program))
    return failure();
  return Simulator(std::move(*program));
}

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

void Simulator::powerUp() {
  words = program->initialWords;
  wideValues = program->initialWideValues;
  for (std::vector<uint8_t> *bits : {&valid, &enabled, &held, &fired})
    std::fill(bits->begin(), bits->end(), 0);
  std::fill(items.begin(), items.end(), 0);
  cycle = numAccepted = numDelivered = numLost = numFlushed = 0;
  go = stall = reset = false;
}

void Simulator::evaluate() {
  const Program &p = *program;
  for (unsigned k = 0, e = p.numTimedStages; k < e; ++k) {
    enabled[k] = k ? valid[k] : go;
    held[k] = stall && p.followsStall[k];
    fired[k] = enabled[k] && !held[k];
  }
  for (unsigned k = 0; k < numStages; ++k)
    words[p.enableWords[k]] = enabled[k];
  items[0] = numAccepted;
  runInstructions();
  for (CycleObserver *observer : observers)
    observer->onCycle(*this);
}

void Simulator::loadRegisters(unsigned boundary) {
  const Program &p = *program;
  const detail::Register *regs = p.registers.data();
  uint32_t r = p.boundaryBegin[boundary];
  for (uint32_t e = p.plainEnd[boundary]; r < e; ++r)
    words[regs[r].dst.index] = words[regs[r].src];
  for (uint32_t e = p.boundaryBegin[boundary + 1]; r < e; ++r) {
    const detail::Register &reg = regs[r];
    bool gated = false;
    for (uint32_t g = reg.gatesBegin; g < reg.gatesEnd; ++g)
      gated |= !words[p.gates[g]];
    if (gated)
      continue;
    if (reg.dst.isWide())
      wideValues[reg.dst.index] = wideValues[reg.src];
    else
      words[reg.dst.index] = words[reg.src];
  }
}

void Simulator::flush() {
  for (unsigned k = 0; k < numStages; ++k) {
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

void Simulator::clockEdge() {
  if (fired[0])
    ++numAccepted;
  if (fired[numStages - 1])
    ++numDelivered;
  if (reset && program->interface.hasReset) {
    flush();
    ++cycle;
    return;
  }
  // From the last boundary to the first, so that each register reads the
  // value its stage had in the cycle that ends before an earlier boundary
  // overwrites it.
  for (unsigned b = program->numTimedStages - 1; b-- > 0;) {
    if (held[b + 1]) {
      if (fired[b]) {
        ++numLost;
        for (CycleObserver *observer : observers)
          observer->onLost(cycle, b, items[b]);
      }
      continue;
    }
    valid[b + 1] = fired[b];
    if (!fired[b])
      continue;
    items[b + 1] = items[b];
    loadRegisters(b);
  }
  ++cycle;
}

std::optional<uint64_t> Simulator::getItemInStage(unsigned stage) const {
  if (!enabled[stage])
    return std::nullopt;
  return items[stage];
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

APInt Simulator::getRegisterValue(unsigned index) const {
  Place place = program->registers[index].dst;
  return fetch(words, wideValues, place.index, place.width);
}

//===----------------------------------------------------------------------===//
// UntimedEvaluator
//===----------------------------------------------------------------------===//

FailureOr<UntimedEvaluator> UntimedEvaluator::create(Operation *pipeline) {
  FailureOr<std::unique_ptr<Program>> program =
      detail::prepareProgram(pipeline, /*timed=*/false);
  if (failed(program))
    return failure();
  return UntimedEvaluator(std::move(*program));
}

} // namespace sim
} // namespace pipeline
} // namespace quarn
