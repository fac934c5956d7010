//===- Prepare.cpp - Prepare a pipeline for simulation --------------------===//
//
// Turns a pipeline into a `Program`: every value gets a place, and the
// operations become instructions in an order in which each reads only
// values that are already computed.
//
// Timed order: the latency results first (copied from their last latency
// registers), then every other operation of the stages, at any depth, in
// dependence order across all stages: a stage-invariant value is a wire
// like any other, computed before its first use in whichever stage. A
// passthrough argument shares its operand's place and stands for it in the
// dependences. Register arguments and latency registers are places that
// only the clock edge writes.
//
// Untimed order: every operation of the body in dependence order, where a
// stage argument stands for the value its predecessor hands on, a latency
// result for its body's result, a `pipeline.src` for its operand, and an
// enable for 1.
//
//===----------------------------------------------------------------------===//

#include "Program.h"

#include "pipeline/HardwareLimits.h"
#include "pipeline/HardwareWidth.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/PipelinePorts.h"
#include "pipeline/PipelineQueries.h"

#include "mlir/IR/AsmState.h"
#include "mlir/IR/Matchers.h"
#include "llvm/ADT/TypeSwitch.h"

#include <array>

using namespace mlir;
using llvm::APInt;

namespace quarn {
namespace pipeline {
namespace sim {

//===----------------------------------------------------------------------===//
// Program building
//===----------------------------------------------------------------------===//

namespace detail {
namespace {

class ProgramBuilder {
public:
  ProgramBuilder(PipelineOpInterface pipeline, bool timed,
                 std::optional<llvm::ArrayRef<Value>> extraInputs)
      : pipeline(pipeline), body(&pipeline.getBody()), timed(timed),
        extraInputs(extraInputs), program(std::make_unique<Program>()) {}

  FailureOr<std::unique_ptr<Program>> build();
  const llvm::DenseMap<Value, Place> &getPlaces() const { return places; }

private:
  LogicalResult buildPorts();
  LogicalResult buildTimed(ScheduledPipelineOp scheduled);
  LogicalResult buildUntimed();

  Place allocate(unsigned width);
  FailureOr<unsigned> getWidth(Value value);
  /// The place of `value` (of the value it stands for, untimed), allocated
  /// on first use; constants get their value.
  FailureOr<Place> placeOf(Value value);
  /// Untimed: the value `value` stands for; null for the constant 1.
  Value resolve(Value value);
  /// Timed: the value whose place `value` shares, through passthroughs.
  Value resolvePassthroughs(Value value);

  /// Collects the operations of `block` at any depth that become
  /// instructions, checking that each is supported.
  LogicalResult collectOperations(Block &block,
                                  llvm::SmallVectorImpl<Operation *> &ops);
  LogicalResult emitOperation(Operation *op);
  LogicalResult emitInOrder(llvm::ArrayRef<Operation *> ops);
  void emitCopy(Place dst, Place src);
  LogicalResult addStageArguments(unsigned k);
  LogicalResult addLatencyRegisters(LatencyOp latency, unsigned stage,
                                    unsigned ordinal);

  PipelineOpInterface pipeline;
  Region *body;
  bool timed;
  /// The extra inputs found before preparing, when given.
  std::optional<llvm::ArrayRef<Value>> extraInputs;
  std::unique_ptr<Program> program;
  llvm::SmallVector<Block *, 6> stages;
  llvm::DenseMap<Value, Place> places;
  /// Untimed: the stage terminator that hands each non-entry stage on.
  llvm::DenseMap<Block *, Operation *> predecessors;
  /// Timed: the position of each stage in the body, which names its
  /// registers as the printed IR does.
  llvm::SmallVector<unsigned, 6> stagePositions;
  /// Scheduled: the stall kind of each stage.
  llvm::SmallVector<StageStallKind, 6> stageKinds;
  /// Timed: the registers of each boundary, with their names, and per stage
  /// the copies of its latency results from their last registers.
  llvm::SmallVector<llvm::SmallVector<std::pair<Register, std::string>>>
      boundaries;
  llvm::SmallVector<std::pair<Place, Place>> latencyCopies;
};

} // namespace

Place ProgramBuilder::allocate(unsigned width) {
  if (width > 64) {
    program->initialWideValues.emplace_back(width, 0);
    return {static_cast<uint32_t>(program->initialWideValues.size() - 1),
            width};
  }
  program->initialWords.push_back(0);
  return {static_cast<uint32_t>(program->initialWords.size() - 1), width};
}

FailureOr<unsigned> ProgramBuilder::getWidth(Value value) {
  if (unsigned width = getHardwareWidth(value.getType()))
    return width;
  InFlightDiagnostic diag = value.getDefiningOp()
                                ? value.getDefiningOp()->emitError()
                                : mlir::emitError(value.getLoc());
  diag << "cannot simulate a value of type " << value.getType() << ": "
       << getNoHardwareFormReason(value.getType());
  return failure();
}

Value ProgramBuilder::resolve(Value value) {
  while (true) {
    if (auto source = value.getDefiningOp<SourceOp>()) {
      value = source.getInput();
      continue;
    }
    if (auto latency = value.getDefiningOp<LatencyOp>()) {
      auto result = cast<OpResult>(value);
      value = latency.getBody().front().getTerminator()->getOperand(
          result.getResultNumber());
      continue;
    }
    auto argument = dyn_cast<BlockArgument>(value);
    if (!argument || argument.getOwner()->getParent() != body)
      return value;
    Block *block = argument.getOwner();
    if (argument.getArgNumber() + 1 == block->getNumArguments())
      return Value(); // a stage enable
    if (block == &body->front())
      return value; // a data input
    Operation *handOn = predecessors.lookup(block);
    if (!handOn)
      return value;
    value = handOn->getOperand(argument.getArgNumber());
  }
}

Value ProgramBuilder::resolvePassthroughs(Value value) {
  while (auto argument = dyn_cast<BlockArgument>(value)) {
    Block *block = argument.getOwner();
    auto handOn = dyn_cast_or_null<StageOp>(predecessors.lookup(block));
    if (!handOn || block->getParent() != body)
      return value;
    unsigned number = argument.getArgNumber();
    unsigned numRegisters = handOn.getRegisters().size();
    if (number < numRegisters || number + 1 == block->getNumArguments())
      return value;
    value = handOn.getPassthroughs()[number - numRegisters];
  }
  return value;
}

FailureOr<Place> ProgramBuilder::placeOf(Value value) {
  if (!timed) {
    value = resolve(value);
    if (!value)
      return Place{kOneWord, 1};
  }
  if (auto it = places.find(value); it != places.end())
    return it->second;
  FailureOr<unsigned> width = getWidth(value);
  if (failed(width))
    return failure();
  Place place = allocate(*width);
  places[value] = place;
  if (isConstant(value)) {
    std::optional<APInt> constant = getConstantValue(value);
    if (!constant)
      return value.getDefiningOp()->emitError()
             << "cannot simulate '" << value.getDefiningOp()->getName()
             << "': its value is not an integer";
    if (place.isWide())
      program->initialWideValues[place.index] = *constant;
    else
      program->initialWords[place.index] = constant->getZExtValue();
  }
  if (value == pipeline.getStall())
    program->stallWord = place.index;
  if (value == pipeline.getReset())
    program->resetWord = place.index;
  return place;
}

LogicalResult ProgramBuilder::buildPorts() {
  PipelinePorts &ports = program->ports;
  ports = getPorts(pipeline, extraInputs);
  for (const Port &port : ports.inputs) {
    FailureOr<Place> place = placeOf(port.value);
    if (failed(place))
      return failure();
    program->inputs.push_back(*place);
  }
  for (auto [i, port] : llvm::enumerate(ports.outputs))
    if (!port.width)
      return pipeline->emitError()
             << "cannot simulate output " << i << " of type "
             << port.value.getType() << ": "
             << getNoHardwareFormReason(port.value.getType());
  return success();
}

LogicalResult
ProgramBuilder::collectOperations(Block &block,
                                  llvm::SmallVectorImpl<Operation *> &ops) {
  for (Operation &op : block) {
    if (isa<StageOp, ReturnOp, LatencyReturnOp>(op) ||
        (!timed && isa<SourceOp>(op)))
      continue;
    if (auto latency = dyn_cast<LatencyOp>(op)) {
      if (failed(collectOperations(latency.getBody().front(), ops)))
        return failure();
      continue;
    }
    // Constants take their place where they are used; one the simulator
    // cannot hold is an error only there.
    if (op.hasTrait<OpTrait::ConstantLike>())
      continue;
    if (!getOpcode(&op))
      return op.emitError() << "cannot simulate '" << op.getName()
                            << "': only arith integer operations are supported";
    ops.push_back(&op);
  }
  return success();
}

LogicalResult ProgramBuilder::emitOperation(Operation *op) {
  Opcode opcode = *getOpcode(op);
  FailureOr<Place> result = placeOf(op->getResult(0));
  if (failed(result))
    return failure();
  // Every simulated operation has one to three operands: a, b, c.
  std::array<Place, 3> operands = {};
  for (auto [i, operand] : llvm::enumerate(op->getOperands())) {
    FailureOr<Place> place = placeOf(operand);
    if (failed(place))
      return failure();
    operands[i] = *place;
  }
  Instruction instruction{nullptr,           opcode,
                          result->isWide(),  0,
                          result->width,     operands[0].width,
                          result->index,     operands[0].index,
                          operands[1].index, operands[2].index};
  if (opcode == Opcode::Select)
    instruction.operandWidth = operands[1].width;
  if (opcode == Opcode::CmpI)
    instruction.predicate = getComparisonPredicate(op);
  for (const Place &operand : operands)
    instruction.wide |= operand.isWide();
  program->instructions.push_back(instruction);
  return success();
}

void ProgramBuilder::emitCopy(Place dst, Place src) {
  program->instructions.push_back({nullptr, Opcode::Copy, dst.isWide(), 0,
                                   dst.width, dst.width, dst.index, src.index,
                                   kZeroWord, kZeroWord});
}

/// Reports an operation on a dependence cycle among `ops`, where `pending`
/// marks the operations that wait for a producer and `producerOf` finds an
/// operand's producer among them.
static LogicalResult
reportCycle(llvm::ArrayRef<Operation *> ops, llvm::ArrayRef<unsigned> pending,
            llvm::function_ref<std::optional<unsigned>(Operation *, unsigned)>
                pendingProducer) {
  unsigned node = 0;
  while (!pending[node])
    ++node;
  // Following waiting producers ops.size() times surely ends on the cycle.
  for (size_t step = 0; step < ops.size(); ++step)
    for (unsigned k = 0, e = ops[node]->getNumOperands(); k < e; ++k)
      if (std::optional<unsigned> producer = pendingProducer(ops[node], k)) {
        node = *producer;
        break;
      }
  return ops[node]->emitError()
         << "cannot evaluate '" << ops[node]->getName()
         << "': it depends on its own result through a cycle";
}

LogicalResult ProgramBuilder::emitInOrder(llvm::ArrayRef<Operation *> ops) {
  llvm::DenseMap<Operation *, unsigned> index;
  for (auto [i, op] : llvm::enumerate(ops))
    index[op] = i;
  auto producerOf = [&](Operation *op, unsigned k) -> std::optional<unsigned> {
    Value value = op->getOperand(k);
    value = timed ? resolvePassthroughs(value) : resolve(value);
    Operation *def = value ? value.getDefiningOp() : nullptr;
    auto it = def ? index.find(def) : index.end();
    if (it == index.end())
      return std::nullopt;
    return it->second;
  };
  // Kahn's algorithm, first in first out: the operations come level by
  // level, so that the chains of different stages interleave and
  // consecutive instructions rarely wait for each other's results.
  std::vector<unsigned> pending(ops.size(), 0);
  std::vector<llvm::SmallVector<unsigned, 2>> users(ops.size());
  for (auto [i, op] : llvm::enumerate(ops))
    for (unsigned k = 0, e = op->getNumOperands(); k < e; ++k)
      if (std::optional<unsigned> producer = producerOf(op, k)) {
        ++pending[i];
        users[*producer].push_back(i);
      }
  std::vector<unsigned> ready;
  for (unsigned i = 0; i < ops.size(); ++i)
    if (!pending[i])
      ready.push_back(i);
  for (size_t next = 0; next < ready.size(); ++next) {
    if (failed(emitOperation(ops[ready[next]])))
      return failure();
    for (unsigned user : users[ready[next]])
      if (--pending[user] == 0)
        ready.push_back(user);
  }
  if (ready.size() == ops.size())
    return success();
  return reportCycle(ops, pending, [&](Operation *op, unsigned k) {
    std::optional<unsigned> producer = producerOf(op, k);
    return producer && pending[*producer] ? producer : std::nullopt;
  });
}

LogicalResult ProgramBuilder::addStageArguments(unsigned k) {
  Block *block = stages[k];
  auto handOn = cast<StageOp>(stages[k - 1]->getTerminator());
  unsigned numRegisters = handOn.getRegisters().size();
  for (auto [i, operand] : llvm::enumerate(handOn.getRegisters())) {
    BlockArgument argument = block->getArgument(i);
    FailureOr<unsigned> width = getWidth(argument);
    FailureOr<Place> src = placeOf(operand);
    if (failed(width) || failed(src))
      return failure();
    Place dst = allocate(*width);
    places[argument] = dst;
    Register reg{dst, src->index, static_cast<uint32_t>(program->gates.size()),
                 0};
    for (Value gate : handOn.getClockGatesForReg(i)) {
      FailureOr<Place> place = placeOf(gate);
      if (failed(place))
        return failure();
      program->gates.push_back(place->index);
    }
    reg.gatesEnd = program->gates.size();
    boundaries[k - 1].push_back(
        {reg, getTransferName(handOn.getRegisterNamesAttr(),
                              TransferKind::Register, i, stagePositions[k])});
  }
  // A passthrough is the same wire as its operand. Sharing the place is
  // safe at the clock edge too: a register reading it at boundary k reads a
  // place of stage k - 1 or earlier, which only boundaries before k write,
  // and those come later.
  for (auto [i, operand] : llvm::enumerate(handOn.getPassthroughs())) {
    FailureOr<Place> src = placeOf(operand);
    if (failed(src))
      return failure();
    places[block->getArgument(numRegisters + i)] = *src;
  }
  Place enable = allocate(1);
  places[block->getArguments().back()] = enable;
  program->enableWords.push_back(enable.index);
  return success();
}

LogicalResult ProgramBuilder::addLatencyRegisters(LatencyOp latency,
                                                  unsigned stage,
                                                  unsigned ordinal) {
  unsigned numRegisters = latency.getLatency();
  Operation *results = latency.getBody().front().getTerminator();
  if (boundaries.size() < stage + numRegisters)
    boundaries.resize(stage + numRegisters);
  for (auto [i, result] : llvm::enumerate(latency.getResults())) {
    FailureOr<Place> wire = placeOf(result);
    FailureOr<Place> previous = placeOf(results->getOperand(i));
    if (failed(wire) || failed(previous))
      return failure();
    for (unsigned j = 1; j <= numRegisters; ++j) {
      Place reg = allocate(wire->width);
      boundaries[stage + j - 1].push_back(
          {Register{reg, previous->index, 0, 0},
           getLatencyRegisterName(stage, ordinal, i, j)});
      *previous = reg;
    }
    latencyCopies.push_back({*wire, *previous});
  }
  return success();
}

LogicalResult ProgramBuilder::buildTimed(ScheduledPipelineOp scheduled) {
  WalkResult walk = body->walk([](SourceOp source) {
    source.emitError() << "cannot simulate 'pipeline.src': the pipeline is "
                          "not register materialized";
    return WalkResult::interrupt();
  });
  if (walk.wasInterrupted())
    return failure();

  unsigned numStages = stages.size();
  boundaries.resize(numStages - 1);
  Place entryEnable = allocate(1);
  places[body->front().getArguments().back()] = entryEnable;
  program->enableWords.push_back(entryEnable.index);
  for (unsigned k = 1; k < numStages; ++k)
    if (failed(addStageArguments(k)))
      return failure();

  llvm::SmallVector<Operation *> ops;
  for (auto [k, stage] : llvm::enumerate(stages)) {
    unsigned ordinal = 0;
    for (auto latency : stage->getOps<LatencyOp>())
      if (failed(addLatencyRegisters(latency, k, ordinal++)))
        return failure();
    if (failed(collectOperations(*stage, ops)))
      return failure();
  }

  program->numStages = numStages;
  program->numTimedStages = std::max<size_t>(numStages, boundaries.size() + 1);
  program->followsStall.assign(program->numTimedStages, 0);
  for (auto [k, kind] : llvm::enumerate(stageKinds))
    program->followsStall[k] = kind == StageStallKind::FollowsStall;

  // The latency results read only registers; every operation may read them.
  for (auto [dst, src] : latencyCopies)
    emitCopy(dst, src);
  if (failed(emitInOrder(ops)))
    return failure();

  // Per boundary, the plain registers (words without clock gates) first.
  auto isPlain = [](const std::pair<Register, std::string> &entry) {
    const Register &reg = entry.first;
    return !reg.dst.isWide() && reg.gatesBegin == reg.gatesEnd;
  };
  for (auto &boundary : boundaries) {
    std::stable_partition(boundary.begin(), boundary.end(), isPlain);
    program->boundaryBegin.push_back(program->registers.size());
    program->plainEnd.push_back(program->registers.size() +
                                llvm::count_if(boundary, isPlain));
    program->hasWideRegisters.push_back(llvm::any_of(
        boundary, [](const auto &entry) { return entry.first.dst.isWide(); }));
    for (auto &[reg, name] : boundary) {
      program->registers.push_back(reg);
      program->plainCopies.push_back({reg.dst.index, reg.src});
      program->registerNames.push_back(name);
    }
  }
  program->boundaryBegin.push_back(program->registers.size());
  return success();
}

LogicalResult ProgramBuilder::buildUntimed() {
  llvm::SmallVector<Operation *> ops;
  for (Block *stage : stages)
    if (failed(collectOperations(*stage, ops)))
      return failure();
  return emitInOrder(ops);
}

FailureOr<std::unique_ptr<Program>> ProgramBuilder::build() {
  auto scheduled = dyn_cast<ScheduledPipelineOp>(pipeline.getOperation());
  if (!scheduled && timed)
    return pipeline->emitError()
           << "an unscheduled pipeline has no cycles to simulate; evaluate "
              "it untimed";
  if (failed(checkHardwareLimits(pipeline)))
    return failure();
  if (scheduled) {
    stages = scheduled.getOrderedStages();
    stageKinds = scheduled.getStageKinds();
    for (unsigned k = 1; k < stages.size(); ++k)
      predecessors[stages[k]] = stages[k - 1]->getTerminator();
    llvm::DenseMap<Block *, unsigned> positions;
    for (auto [position, block] : llvm::enumerate(*body))
      positions[&block] = position;
    for (Block *stage : stages)
      stagePositions.push_back(positions.lookup(stage));
  } else {
    stages = {&body->front()};
  }

  // The words 0 and 1 come first.
  allocate(1);
  program->initialWords[allocate(1).index] = 1;
  if (failed(buildPorts()))
    return failure();
  if (failed(timed ? buildTimed(scheduled) : buildUntimed()))
    return failure();
  for (Value output : stages.back()->getTerminator()->getOperands()) {
    FailureOr<Place> place = placeOf(output);
    if (failed(place))
      return failure();
    program->outputs.push_back(*place);
  }
  return std::move(program);
}

/// Records the place and printed name of every result of an operation in
/// `pipeline` that has a place and is no constant.
static void recordWires(PipelineOpInterface pipeline,
                        const llvm::DenseMap<Value, Place> &places,
                        Program &program) {
  Operation *scope =
      pipeline->getParentWithTrait<OpTrait::IsIsolatedFromAbove>();
  AsmState state(scope ? scope : pipeline.getOperation());
  pipeline.getBody().walk<WalkOrder::PreOrder>([&](Operation *op) {
    for (Value result : op->getResults()) {
      auto it = places.find(result);
      if (it == places.end() || isConstant(result))
        continue;
      program.wires.push_back(it->second);
      program.wireNames.push_back(getSignalName(result, state));
    }
  });
}

FailureOr<std::unique_ptr<Program>>
prepareProgram(PipelineOpInterface pipeline, bool timed, bool withWires,
               std::optional<llvm::ArrayRef<Value>> extraInputs) {
  ProgramBuilder builder(pipeline, timed, extraInputs);
  FailureOr<std::unique_ptr<Program>> program = builder.build();
  if (succeeded(program) && withWires)
    recordWires(pipeline, builder.getPlaces(), **program);
  return program;
}

} // namespace detail
} // namespace sim
} // namespace pipeline
} // namespace quarn
