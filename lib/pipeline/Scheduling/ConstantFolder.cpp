//===- ConstantFolder.cpp - Operations that compute constants -------------===//
//
// Decides which operations compute constants, without changing the IR: an
// operation without regions or memory effects whose operands are all
// constants is folded with its own folder on their values, as the
// SystemVerilog export folds it, and its results are constants when the
// folder gives constants. Each operation is decided once, by a depth-first
// walk over the definitions of its operands with an explicit stack, as
// chains may be long; a dependence cycle of a graph region is not constant.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Scheduling.h"

#include "mlir/IR/Matchers.h"
#include "mlir/Interfaces/SideEffectInterfaces.h"

using namespace mlir;
using namespace quarn::pipeline;

Attribute ConstantFolder::getConstant(Value value) {
  Operation *def = value.getDefiningOp();
  if (!def || !isConstant(def))
    return {};
  return constants.lookup(value);
}

bool ConstantFolder::isConstant(Operation *root) {
  if (auto it = states.find(root); it != states.end())
    return it->second == State::Constant;
  llvm::SmallVector<std::pair<Operation *, unsigned>> stack = {{root, 0}};
  states[root] = State::Visiting;
  while (!stack.empty()) {
    Operation *op = stack.back().first;
    unsigned next = stack.back().second;
    if (next < op->getNumOperands() && !op->hasTrait<OpTrait::ConstantLike>() &&
        op->getNumRegions() == 0 && isMemoryEffectFree(op)) {
      ++stack.back().second;
      Operation *def = op->getOperand(next).getDefiningOp();
      if (!def) {
        // A block argument: `op` is not constant; its other operands are
        // not needed.
        stack.back().second = op->getNumOperands() + 1;
        continue;
      }
      auto [it, inserted] = states.try_emplace(def, State::Visiting);
      if (inserted)
        stack.push_back({def, 0});
      else if (it->second != State::Constant)
        stack.back().second = op->getNumOperands() + 1;
      continue;
    }
    stack.pop_back();
    bool constant = next == op->getNumOperands() && fold(op);
    states[op] = constant ? State::Constant : State::NotConstant;
  }
  return states[root] == State::Constant;
}

bool ConstantFolder::fold(Operation *op) {
  if (op->hasTrait<OpTrait::ConstantLike>()) {
    llvm::SmallVector<OpFoldResult, 1> results;
    if (failed(op->fold({}, results)) || results.size() != op->getNumResults())
      return false;
    for (auto [result, folded] : llvm::zip(op->getResults(), results))
      constants[result] = dyn_cast<Attribute>(folded);
    return true;
  }
  if (op->getNumRegions() != 0 || !isMemoryEffectFree(op))
    return false;
  llvm::SmallVector<Attribute, 4> operands;
  for (Value operand : op->getOperands()) {
    Attribute constant = constants.lookup(operand);
    if (!constant)
      return false;
    operands.push_back(constant);
  }
  // With every operand constant, a folder computes the results; one that
  // succeeds without results would have changed the operation in place,
  // which no folder does for constant operands.
  llvm::SmallVector<OpFoldResult, 1> results;
  if (failed(op->fold(operands, results)) ||
      results.size() != op->getNumResults())
    return false;
  llvm::SmallVector<Attribute, 1> values;
  for (OpFoldResult folded : results) {
    Attribute value = isa<Attribute>(folded)
                          ? cast<Attribute>(folded)
                          : constants.lookup(cast<Value>(folded));
    if (!value)
      return false;
    values.push_back(value);
  }
  for (auto [result, value] : llvm::zip(op->getResults(), values))
    constants[result] = value;
  return true;
}
