//===- DelayTable.cpp - Measured delays of the arith operations -----------===//
//
// The built-in delays: gate levels measured by synthesis for each `arith`
// integer operation (each class of comparison predicates apart), by width
// and by the form of its operands (both
// variable, a constant right-hand side, a constant left-hand side of a
// subtraction, a constant factor of a multiplication by its number of one
// bits), in `DelayTable.inc`, which `scripts/characterize-delays.py`
// writes. A delay is its levels times `kGateDelay`.
//
// What synthesis reduces to wiring costs nothing here either: extensions
// and truncations; shifts by a constant; `andi` and `ori` with a constant;
// `addi`, `subi`, `ori` and `xori` of operands whose possibly-one bits do
// not overlap, or with a constant 0; a multiplication by a power of two;
// `subi 0, x` of an `x` that is 0 or 1 (its bit repeated); a `select` on a
// constant condition. Known-zero high bits narrow adders, comparators and
// multipliers to the bits that can be one.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Scheduling.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/BuiltinAttributes.h"
#include "llvm/Support/MathExtras.h"

#include <algorithm>
#include <cstring>
#include <tuple>

using namespace mlir;
using namespace quarn::pipeline;

namespace {
/// The operand forms that the table distinguishes, in the table's order.
enum class DelayForm { ConstantFactor, ConstantLhs, ConstantRhs, Plain };

struct DelayEntry {
  StringLiteral name;
  DelayForm form;
  unsigned ones;
  unsigned width;
  unsigned levels;

  auto key() const { return std::make_tuple(StringRef(name), form, ones); }
};
} // namespace

/// Sorted by name, form, ones and width, as the script writes it.
static const DelayEntry delayTable[] = {
#define DELAY(NAME, FORM, ONES, WIDTH, LEVELS)                                 \
  {NAME, DelayForm::FORM, ONES, WIDTH, LEVELS},
#include "DelayTable.inc"
#undef DELAY
};

/// The most one bits of a constant factor that the table has entries for.
static unsigned getMaxFactorOnes() {
  unsigned ones = 0;
  for (const DelayEntry &entry : delayTable)
    if (entry.form == DelayForm::ConstantFactor)
      ones = std::max(ones, entry.ones);
  return ones;
}

/// Returns the gate levels of `name` in `form` at `width`: the entry of the
/// narrowest measured width at least `width`, or, beyond the widest, that
/// one scaled by w log w (which bounds the growth of every operation
/// measured, dividers included). Nothing when the table has no entry.
static std::optional<unsigned> lookupLevels(StringRef name, DelayForm form,
                                            unsigned ones, unsigned width) {
  auto key = std::make_tuple(name, form, ones);
  auto [begin, end] = std::equal_range(
      std::begin(delayTable), std::end(delayTable), key,
      [](const auto &a, const auto &b) {
        auto keyOf = [](const auto &x) {
          if constexpr (std::is_same_v<std::decay_t<decltype(x)>, DelayEntry>)
            return x.key();
          else
            return x;
        };
        return keyOf(a) < keyOf(b);
      });
  if (begin == end)
    return std::nullopt;
  const DelayEntry *entry = std::find_if(
      begin, end, [&](const DelayEntry &e) { return e.width >= width; });
  if (entry != end)
    return entry->levels;
  const DelayEntry &widest = *(end - 1);
  auto growth = [](uint64_t w) {
    return w * std::max(1u, llvm::Log2_64_Ceil(w));
  };
  return llvm::divideCeil(widest.levels * growth(width), growth(widest.width));
}

/// Returns true for the operations that are wiring at every width: the
/// `Wire` family of `pipeline/ArithOperations.def`.
static bool isWiring(StringRef name) {
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG)                       \
  if (StringRef(#DELAY) == "Wire" && name == arith::CLASS::getOperationName()) \
    return true;
#include "pipeline/ArithOperations.def"
  return false;
}

/// The table's names of the comparisons, by the class of their predicate:
/// an equality is a tree of xors, an unsigned order the carry network, a
/// signed one that and the sign bits.
static constexpr StringLiteral kComparisonNames[] = {
    "arith.cmpi.equality", "arith.cmpi.signed", "arith.cmpi.unsigned"};

/// Returns the name of `op` in the table: its own, or for a comparison that
/// of the class of its predicate.
static StringRef getTableName(Operation *op) {
  auto compare = dyn_cast<arith::CmpIOp>(op);
  if (!compare)
    return op->getName().getStringRef();
  switch (compare.getPredicate()) {
  case arith::CmpIPredicate::eq:
  case arith::CmpIPredicate::ne:
    return kComparisonNames[0];
  case arith::CmpIPredicate::slt:
  case arith::CmpIPredicate::sle:
  case arith::CmpIPredicate::sgt:
  case arith::CmpIPredicate::sge:
    return kComparisonNames[1];
  default:
    return kComparisonNames[2];
  }
}

std::optional<OperatorTiming> TimingModel::getDefaultTiming(StringRef name,
                                                            unsigned width) {
  if (isWiring(name))
    return OperatorTiming{};
  // A comparison of any predicate takes the slowest class.
  std::optional<unsigned> levels;
  if (name == arith::CmpIOp::getOperationName()) {
    for (StringRef comparison : kComparisonNames)
      if (std::optional<unsigned> classLevels =
              lookupLevels(comparison, DelayForm::Plain, 0, width))
        levels = std::max(levels.value_or(0), *classLevels);
  } else {
    levels = lookupLevels(name, DelayForm::Plain, 0, width);
  }
  if (levels)
    return OperatorTiming{static_cast<Picoseconds>(*levels) * kGateDelay, 0};
  return std::nullopt;
}

/// The bits of `bits` that may be one: its width less its known leading
/// zeros, at least 1.
static unsigned getSignificantWidth(const llvm::KnownBits &bits) {
  return std::max(1u, bits.getBitWidth() - bits.countMinLeadingZeros());
}

std::optional<Picoseconds>
quarn::pipeline::getBuiltinDelay(Operation *op, ConstantFolder &constants) {
  if (isWiring(op->getName().getStringRef()))
    return 0;
  StringRef name = getTableName(op);
  unsigned width = getOperationWidth(op);
  auto levelsToDelay =
      [](std::optional<unsigned> levels) -> std::optional<Picoseconds> {
    if (!levels)
      return std::nullopt;
    return static_cast<Picoseconds>(*levels) * kGateDelay;
  };
  if (auto select = dyn_cast<arith::SelectOp>(op))
    return constants.getConstant(select.getCondition())
               ? std::optional<Picoseconds>(0)
               : levelsToDelay(lookupLevels(name, DelayForm::Plain, 0, width));
  if (op->getNumOperands() != 2)
    return levelsToDelay(lookupLevels(name, DelayForm::Plain, 0, width));

  Value lhs = op->getOperand(0), rhs = op->getOperand(1);
  auto lhsConstant = dyn_cast_or_null<IntegerAttr>(constants.getConstant(lhs));
  auto rhsConstant = dyn_cast_or_null<IntegerAttr>(constants.getConstant(rhs));
  if (lhsConstant && !rhsConstant && op->hasTrait<OpTrait::IsCommutative>()) {
    std::swap(lhs, rhs);
    std::swap(lhsConstant, rhsConstant);
  }
  llvm::KnownBits lhsBits = constants.getKnownBits(lhs);
  llvm::KnownBits rhsBits = constants.getKnownBits(rhs);
  // No bit position where both operands may be one: no carries.
  bool disjoint = lhsBits.getBitWidth() == rhsBits.getBitWidth() &&
                  (lhsBits.Zero | rhsBits.Zero).isAllOnes();
  bool rhsZero = rhsConstant && rhsConstant.getValue().isZero();
  bool isShift = isa<arith::ShLIOp, arith::ShRUIOp, arith::ShRSIOp>(op);
  if ((isShift && rhsConstant) ||
      (isa<arith::AndIOp, arith::OrIOp>(op) && rhsConstant) ||
      (isa<arith::AddIOp, arith::OrIOp, arith::XOrIOp>(op) &&
       (disjoint || rhsZero)) ||
      (isa<arith::SubIOp>(op) && rhsZero))
    return 0;
  if (isa<arith::SubIOp>(op) && lhsConstant &&
      lhsConstant.getValue().isZero() && getSignificantWidth(rhsBits) == 1 &&
      rhsBits.countMinLeadingZeros() > 0)
    return 0; // 0 - x of an x that is 0 or 1: x's bit everywhere.

  // Adders, comparators and multipliers work on the bits that may be one.
  if (isa<arith::AddIOp, arith::SubIOp, arith::CmpIOp, arith::MulIOp>(op) &&
      lhsBits.getBitWidth() && rhsBits.getBitWidth()) {
    unsigned significant =
        std::max(getSignificantWidth(lhsBits), getSignificantWidth(rhsBits));
    if (isa<arith::AddIOp, arith::SubIOp>(op))
      ++significant;
    width = std::min(width, significant);
  }
  if (auto mul = dyn_cast<arith::MulIOp>(op); mul && rhsConstant) {
    unsigned ones = rhsConstant.getValue().popcount();
    if (ones <= 1)
      return 0;
    if (ones <= getMaxFactorOnes())
      return levelsToDelay(
          lookupLevels(name, DelayForm::ConstantFactor, ones, width));
  }
  if (rhsConstant && !isa<arith::MulIOp>(op))
    if (auto levels = lookupLevels(name, DelayForm::ConstantRhs, 0, width))
      return levelsToDelay(levels);
  if (lhsConstant && !rhsConstant)
    if (auto levels = lookupLevels(name, DelayForm::ConstantLhs, 0, width))
      return levelsToDelay(levels);
  return levelsToDelay(lookupLevels(name, DelayForm::Plain, 0, width));
}
