//===- AdderTree.cpp - Chained additions as one multi-operand adder -------===//
//
// Synthesis merges an addition or subtraction whose operand is another one
// with no other use into one multi-operand adder: the terms are compressed
// by carry-save adders, three terms into two per level, and one carry
// network adds the last two. A multiplication by an odd constant merges the
// same way, each of its partial products a term. An intermediate sum of such
// a chain never exists as a value, so the chain costs its carry-save levels
// and one carry network, not a carry network per addition.
//
// What synthesis builds (Yosys's `alumacc` and `maccmap`, under the gate
// model of the delay table) is bounded as follows, checked against it on
// random chains:
// - the terms are the operands reached through the merged operations
//   (truncations of merged sums included, their terms truncated too); a
//   multiplication by a constant of k bits gives k shifted copies of its
//   other operand, one per bit, the zero ones included, as synthesis lays
//   them out before it removes them;
// - a carry-save adder takes at most three gate levels from any input to
//   any output (its carry), and a result bit of the compressed terms
//   depends on the term bits at or below its place only;
// - the final carry network is that of a plain addition of the full width.
// So a sparse constant factor costs as many terms as its bits. Taking a
// product as one term when it arrives is no bound: synthesis lays its
// partial products out with the other terms.
//
//===----------------------------------------------------------------------===//

#include "BitTiming.h"

#include "mlir/Dialect/Arith/IR/Arith.h"

using namespace mlir;
using namespace quarn::pipeline;

/// The delay of one carry-save level: the carry of a full adder, an xor
/// then an and then an or.
static constexpr Picoseconds kCarrySaveLevelDelay = 3 * kGateDelay;

/// The most operations one tree follows; the operands beyond count as terms
/// that arrive as their own sums do (a tree of trees is no faster).
static constexpr unsigned kMaxTreeOperations = 64;

/// The constant factor of `mul` that makes it part of a merged adder: odd
/// with at least two one bits (an even one leaves its low zero bits out, so
/// that the product is a shifted value, which synthesis does not merge).
static std::optional<std::pair<Value, llvm::APInt>>
getMergedFactor(arith::MulIOp mul, ConstantFolder &constants) {
  for (auto [operand, factor] : {std::pair(mul.getLhs(), mul.getRhs()),
                                 std::pair(mul.getRhs(), mul.getLhs())}) {
    auto constant =
        dyn_cast_or_null<IntegerAttr>(constants.getConstant(factor));
    if (constant && constant.getValue()[0] &&
        constant.getValue().popcount() >= 2)
      return std::pair(operand, constant.getValue());
  }
  return std::nullopt;
}

/// Whether synthesis merges the operation defining `value` into the adder
/// that uses it: a sum or a multiplication by an odd constant without
/// another use, or the truncation of one (the adder then works on the low
/// bits of its terms).
static bool isMerged(Value value, ConstantFolder &constants,
                     llvm::function_ref<bool(Operation *)> mayMerge) {
  Operation *def = value.getDefiningOp();
  if (!def || !value.hasOneUse() || constants.isConstant(def) || !mayMerge(def))
    return false;
  if (auto trunc = dyn_cast<arith::TruncIOp>(def))
    return isMerged(trunc.getIn(), constants, mayMerge);
  if (isa<arith::AddIOp, arith::SubIOp>(def))
    return true;
  auto mul = dyn_cast<arith::MulIOp>(def);
  return mul && getMergedFactor(mul, constants);
}

/// Collects the terms of the tree whose root is `root`, `width` bits each.
static llvm::SmallVector<BitArrivals, 8>
collectTerms(Operation *root, unsigned width,
             llvm::function_ref<BitArrivals(Value)> arrivalOf,
             ConstantFolder &constants,
             llvm::function_ref<bool(Operation *)> mayMerge) {
  llvm::SmallVector<BitArrivals, 8> terms;
  auto addTerm = [&](BitArrivals bits) {
    bits.resize(width);
    terms.push_back(std::move(bits));
  };
  llvm::SmallVector<Value, 8> pending(root->getOperands());
  unsigned followed = 1;
  while (!pending.empty()) {
    Value value = pending.pop_back_val();
    if (followed < kMaxTreeOperations && isMerged(value, constants, mayMerge)) {
      ++followed;
      Operation *def = value.getDefiningOp();
      if (auto mul = dyn_cast<arith::MulIOp>(def)) {
        auto [operand, factor] = *getMergedFactor(mul, constants);
        BitArrivals bits = arrivalOf(operand);
        // Copies shifted past the adder's width have no bits in it.
        for (unsigned shift = 0;
             shift < std::min(factor.getActiveBits(), width); ++shift)
          addTerm(shiftLeft(bits, shift));
        continue;
      }
      pending.append(def->operand_begin(), def->operand_end());
      continue;
    }
    // A constant zero adds nothing; any other term takes its place.
    if (auto constant =
            dyn_cast_or_null<IntegerAttr>(constants.getConstant(value));
        constant && constant.getValue().isZero())
      continue;
    addTerm(arrivalOf(value));
  }
  return terms;
}

/// The carry-save levels that reduce `count` terms to two, three terms into
/// two at a time, the ones left over passed on.
static unsigned getCarrySaveLevels(size_t count) {
  unsigned levels = 0;
  for (; count > 2; ++levels)
    count = count / 3 * 2 + count % 3;
  return levels;
}

/// The sum of `terms`, `width` bits each, through carry-save levels and a
/// carry network of `carryDelay`.
static BitArrivals sumTerms(llvm::ArrayRef<BitArrivals> terms, unsigned width,
                            Picoseconds carryDelay) {
  Picoseconds compress =
      getCarrySaveLevels(terms.size()) * kCarrySaveLevelDelay;
  // Each bit of the two compressed terms after the latest term bit at or
  // below its place.
  BitArrivals compressed(width, kConstantBit);
  Picoseconds latest = kConstantBit;
  for (unsigned i = 0; i < width; ++i) {
    for (const BitArrivals &term : terms)
      latest = std::max(latest, term[i]);
    if (latest != kConstantBit)
      compressed[i] = addDelays(latest, compress);
  }
  return getCarryArrivals(compressed, compressed, /*compare=*/false,
                          carryDelay);
}

std::optional<BitArrivals> quarn::pipeline::getAdderTreeArrivals(
    Operation *root, llvm::function_ref<BitArrivals(Value)> arrivalOf,
    ConstantFolder &constants, llvm::function_ref<bool(Operation *)> mayMerge) {
  if (!isa<arith::AddIOp, arith::SubIOp>(root))
    return std::nullopt;
  if (llvm::none_of(root->getOperands(), [&](Value operand) {
        return isMerged(operand, constants, mayMerge);
      }))
    return std::nullopt;
  unsigned width = root->getResult(0).getType().getIntOrFloatBitWidth();
  std::optional<OperatorTiming> carry =
      TimingModel::getDefaultTiming(arith::AddIOp::getOperationName(), width);
  if (!carry)
    return std::nullopt;
  return sumTerms(collectTerms(root, width, arrivalOf, constants, mayMerge),
                  width, carry->delay);
}
