//===- PipelineQueries.cpp - Region and stage queries ---------------------===//

#include "pipeline/PipelineQueries.h"
#include "pipeline/PipelineOps.h"

#include "mlir/Interfaces/SideEffectInterfaces.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/Twine.h"

using namespace mlir;
using namespace quarn::pipeline;

// Each value is listed once, in the order the walk first meets it. Operations nested in another
// one are visited before it, so their operands come first.
llvm::SmallVector<Value, 6>
quarn::pipeline::getValuesUsedFromAbove(Region &region) {
  // Unlike MLIR's getUsedValuesDefinedAbove, this also lists the values of
  // sibling regions that IR breaking dominance may use.
  llvm::SmallVector<Value, 6> values;
  llvm::DenseSet<Value> listed;
  auto isDefinedInside = [&](Value value) {
    Region *parent = value.getParentRegion();
    // isAncestor also holds for the region itself, so values defined directly in it count as
    // inside, as do those of regions nested in it.
    return parent && region.isAncestor(parent);
  };
  region.walk([&](Operation *op) {
    for (Value operand : op->getOperands())
      if (!isDefinedInside(operand) && listed.insert(operand).second)
        values.push_back(operand);
  });
  return values;
}

// A block argument has no defining operation and is therefore never a constant.
bool quarn::pipeline::isConstant(Value value) {
  Operation *def = value.getDefiningOp();
  return def && def->hasTrait<OpTrait::ConstantLike>();
}

StringAttr quarn::pipeline::getNameAt(Attribute names, size_t index) {
  auto array = dyn_cast_or_null<ArrayAttr>(names);
  if (!array || index >= array.size())
    return {};
  return dyn_cast_or_null<StringAttr>(array[index]);
}

// Climbs from the block through the operations that enclose it until it reaches a block directly
// in the pipeline's body. The result is null when the block lies outside the body or is detached.
Block *quarn::pipeline::getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                                 Block *block) {
  Region *body = &pipeline.getBody();
  while (block) {
    Region *parent = block->getParent();
    if (parent == body)
      return block;
    Operation *owner = parent ? parent->getParentOp() : nullptr;
    if (!owner)
      return nullptr;
    block = owner->getBlock();
  }
  return nullptr;
}

Block *quarn::pipeline::getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                                 Operation *op) {
  return getParentStageInPipeline(pipeline, op->getBlock());
}

Block *quarn::pipeline::getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                                 Value value) {
  if (auto arg = dyn_cast<BlockArgument>(value))
    return getParentStageInPipeline(pipeline, arg.getOwner());
  return getParentStageInPipeline(pipeline, value.getDefiningOp());
}

// Null marks the end of the chain: an empty block, a terminator other than StageOp, or a StageOp
// without successors. Blocks that are not well formed are thus tolerated.
Block *quarn::pipeline::getNextStage(Block *stage) {
  if (stage->empty())
    return nullptr;
  auto terminator = dyn_cast<StageOp>(stage->back());
  return terminator && terminator->getNumSuccessors() != 0
             ? terminator.getTargetStage()
             : nullptr;
}

llvm::SmallVector<Block *, 6> quarn::pipeline::getStageChain(Block *entry,
                                                             bool *isCyclic) {
  llvm::SmallVector<Block *, 6> chain;
  llvm::DenseSet<Block *> visited;
  Block *current = entry;
  // The insertion fails on a stage seen before, which ends the walk even when the stages form a
  // loop.
  while (current && visited.insert(current).second) {
    chain.push_back(current);
    current = getNextStage(current);
  }
  // A stage left in `current` is one reached twice. For A to B to C and back to B, the chain is A,
  // B, C and the flag is true; a chain that simply ends leaves null.
  if (isCyclic)
    *isCyclic = current != nullptr;
  return chain;
}

std::string quarn::pipeline::getTransferName(ArrayAttr names, TransferKind kind,
                                             unsigned index,
                                             unsigned targetPosition) {
  if (StringAttr name = getNameAt(names, index); name && !name.empty())
    return name.str();
  // Concatenated rather than formatted: names are made for every argument
  // of large pipelines, each time they are printed.
  const char *kindName = kind == TransferKind::Register ? "_reg" : "_pass";
  // Without a given name, index 2 going into position 3 becomes "s3_reg2" for a register and
  // "s3_pass2" otherwise.
  return "s" + std::to_string(targetPosition) + kindName +
         std::to_string(index);
}

std::string quarn::pipeline::getLatencyRegisterName(unsigned stage,
                                                    unsigned ordinal,
                                                    unsigned result,
                                                    unsigned cycle) {
  // Stage 1, ordinal 0, result 2 and cycle 3 give "s1_latency0_result2_reg3".
  return "s" + std::to_string(stage) + "_latency" + std::to_string(ordinal) +
         "_result" + std::to_string(result) + "_reg" + std::to_string(cycle);
}

//===----------------------------------------------------------------------===//
// Stage-invariant values
//===----------------------------------------------------------------------===//

StageInvariance::StageInvariance(PipelineOpInterface pipeline,
                                 Exclusion excluded)
    : body(&pipeline.getBody()), controls(pipeline.getClockResetAndStall()),
      excluded(std::move(excluded)) {}

bool StageInvariance::isFreeValue(Value value) {
  if (!body->isAncestor(value.getParentRegion()))
    return true;
  // The control signals are free everywhere, even in the (invalid) case that
  // one of them is defined inside the body.
  if (llvm::is_contained(controls, value))
    return true;
  return isConstant(value);
}

bool StageInvariance::isUsableInEveryStage(Value value) {
  return isFreeValue(value) || isStageInvariant(value);
}

// Block arguments inside the body have no defining operation and so are not invariant; they belong
// to one stage.
bool StageInvariance::isStageInvariant(Value value) {
  Operation *def = value.getDefiningOp();
  return def && isStageInvariant(def);
}

// Operations outside the body are answered with false, although isUsableInEveryStage accepts their
// results as free values.
bool StageInvariance::isStageInvariant(Operation *op) {
  return body->isAncestor(op->getParentRegion()) && isInvariantOp(op);
}

/// Judged by the operation alone: no regions and no memory effects.
bool StageInvariance::mayBeInvariant(Operation *op) const {
  return op->getNumRegions() == 0 && isMemoryEffectFree(op) &&
         !(excluded && excluded(op));
}

bool StageInvariance::isInvariantOp(Operation *root) {
  // A depth-first search over the operands' defining operations with an
  // explicit stack, so that long chains of operations cannot exhaust the
  // call stack. A cycle, which only IR that breaks dominance has, makes the
  // operations on it variant.
  if (auto it = states.find(root); it != states.end())
    return it->second == State::Invariant;
  if (!mayBeInvariant(root)) {
    states[root] = State::Variant;
    return false;
  }
  llvm::SmallVector<Operation *> stack = {root};
  states[root] = State::Visiting;
  // Each turn either pushes one operand's operation that is not yet judged or settles the
  // operation on top. Everything on the stack has passed mayBeInvariant and is marked Visiting.
  while (!stack.empty()) {
    Operation *op = stack.back();
    State result = State::Invariant;
    Operation *pending = nullptr;
    for (Value operand : op->getOperands()) {
      if (isFreeValue(operand))
        continue;
      Operation *def = operand.getDefiningOp();
      // An operand that is neither free nor the result of an operation is a block argument of the
      // body, which ties its user to a stage.
      if (!def) {
        result = State::Variant;
        break;
      }
      // Marking the operation as Visiting on first sight is what lets a later meeting recognise it
      // as still on the stack.
      auto [it, inserted] = states.try_emplace(def, State::Visiting);
      if (inserted) {
        if (mayBeInvariant(def)) {
          pending = def;
          break;
        }
        it->second = State::Variant;
      }
      // Visiting fails this test as well as Variant: the operand's operation is then still waiting
      // below on the stack, so the operands form a cycle.
      if (it->second != State::Invariant) {
        result = State::Variant;
        break;
      }
    }
    // `op` stays on the stack unsettled. Once the pending operation is popped, the operands are
    // scanned again from the first, and those already judged are answered from `states`.
    if (pending) {
      stack.push_back(pending);
      continue;
    }
    states[op] = result;
    stack.pop_back();
  }
  return states[root] == State::Invariant;
}

/// Turns the printed name of a value, in `printed`, into its signal name.
static llvm::StringRef makeSignalName(llvm::SmallVectorImpl<char> &printed) {
  // The `%` makes room for the `v`.
  llvm::StringRef wanted(printed.data(), printed.size());
  wanted.consume_front("%");
  if (!wanted.empty() && !llvm::isDigit(wanted.front()))
    return wanted;
  // Equal sizes mean there was no `%` to overwrite, so the `v` has to be inserted. "%0" becomes
  // "v0" in place, while "%sum" has already been returned as "sum".
  if (wanted.size() == printed.size())
    printed.insert(printed.begin(), 'v');
  else
    printed[0] = 'v';
  return llvm::StringRef(printed.data(), printed.size());
}

std::string quarn::pipeline::getSignalName(Value value, AsmState &state) {
  llvm::SmallString<32> printed;
  llvm::raw_svector_ostream os(printed);
  value.printAsOperand(os, state);
  return makeSignalName(printed).str();
}

// The result points into `buffer`, so it holds only until the buffer is changed or destroyed. A
// further call with the same buffer clears it, and a caller that keeps the name must copy it
// first.
llvm::StringRef
quarn::pipeline::getSignalName(Value value, PrintedNames &names,
                               llvm::SmallVectorImpl<char> &buffer) {
  buffer.clear();
  llvm::raw_svector_ostream os(buffer);
  names.printAsOperand(value, os);
  return makeSignalName(buffer);
}
