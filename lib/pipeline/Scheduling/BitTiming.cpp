//===- BitTiming.cpp - Paths of the built-in table bit by bit -------------===//
//
// What synthesis reduces to wiring moves bits without delay; bitwise logic
// takes its delay on each bit after the later of the bits it combines; a
// select whose arms hold the same bit is that bit, and one whose arms hold a
// bit and its complement is an xor with the condition. Adders, subtracters,
// comparators and multiplications by a constant of two one bits are the
// Kogge-Stone carry network the delay table was measured with
// (scripts/timing/kogge-stone.v), followed gate by gate, so that a sum bit
// waits only for the input bits below it and a chain of adders overlaps; the
// network's depth with every input bit at once is then shifted to the
// measured delay, so that one operation alone takes what it was measured to.
//
//===----------------------------------------------------------------------===//

#include "BitTiming.h"

#include "mlir/Dialect/Arith/IR/Arith.h"

using namespace mlir;
using namespace quarn::pipeline;

/// The widest operation whose carry network is followed gate by gate.
static constexpr unsigned kMaxNetworkWidth = 256;

/// A two-input gate: a constant input makes it a wire (or a constant).
static Picoseconds gate(Picoseconds a, Picoseconds b) {
  if (a == kConstantBit)
    return b;
  if (b == kConstantBit)
    return a;
  return std::max(a, b) + kGateDelay;
}

/// The later of two bits, with no gate between them.
static Picoseconds later(Picoseconds a, Picoseconds b) {
  return std::max(a, b);
}

/// Takes `delay` after `bit`, unless it is a constant.
static Picoseconds after(Picoseconds bit, Picoseconds delay) {
  return bit == kConstantBit ? bit : addDelays(bit, delay);
}

namespace {
/// Where a bit comes from through wiring: bit `bit` of `root`, or its
/// complement; a constant `inverted` (1) or not (0) when `root` is null.
struct BitSource {
  Value root;
  unsigned bit;
  bool inverted;

  bool operator==(const BitSource &other) const {
    return root == other.root && bit == other.bit;
  }
};
} // namespace

/// Follows bit `bit` of `value` back through the operations that only move
/// or invert bits.
static BitSource traceBit(Value value, unsigned bit, ConstantFolder &constants,
                          unsigned depth = 0) {
  llvm::KnownBits known = constants.getKnownBits(value);
  if (bit < known.getBitWidth() && (known.Zero[bit] || known.One[bit]))
    return {Value(), 0, static_cast<bool>(known.One[bit])};
  Operation *def = value.getDefiningOp();
  if (!def || depth > 64)
    return {value, bit, false};
  auto trace = [&](Value from, unsigned fromBit) {
    return traceBit(from, fromBit, constants, depth + 1);
  };
  if (isa<arith::ExtUIOp, arith::ExtSIOp, arith::TruncIOp>(def)) {
    Value input = def->getOperand(0);
    unsigned inputWidth = input.getType().getIntOrFloatBitWidth();
    return trace(input, std::min(bit, inputWidth - 1));
  }
  auto constant = dyn_cast_or_null<IntegerAttr>(
      def->getNumOperands() == 2 ? constants.getConstant(def->getOperand(1))
                                 : Attribute());
  if (!constant)
    return {value, bit, false};
  const llvm::APInt &bits = constant.getValue();
  unsigned width = value.getType().getIntOrFloatBitWidth();
  Value input = def->getOperand(0);
  if (isa<arith::AndIOp, arith::OrIOp>(def))
    return trace(input, bit);
  if (isa<arith::XOrIOp>(def)) {
    BitSource source = trace(input, bit);
    source.inverted ^= bits[bit];
    return source;
  }
  if (!bits.ult(width))
    return {value, bit, false};
  unsigned shift = bits.getZExtValue();
  if (isa<arith::ShLIOp>(def) && bit >= shift)
    return trace(input, bit - shift);
  if (isa<arith::ShRUIOp>(def) && bit + shift < width)
    return trace(input, bit + shift);
  if (isa<arith::ShRSIOp>(def))
    return trace(input, std::min(bit + shift, width - 1));
  return {value, bit, false};
}

/// The result of `op` is one bit of its left operand, or its complement:
/// an equality with a constant of a value that has only one bit not known
/// to equal the constant's. Returns that bit.
static std::optional<unsigned> getComparedBit(arith::CmpIOp op,
                                              ConstantFolder &constants) {
  if (op.getPredicate() != arith::CmpIPredicate::eq &&
      op.getPredicate() != arith::CmpIPredicate::ne)
    return std::nullopt;
  auto rhs = dyn_cast_or_null<IntegerAttr>(constants.getConstant(op.getRhs()));
  llvm::KnownBits lhs = constants.getKnownBits(op.getLhs());
  if (!rhs || lhs.getBitWidth() != rhs.getValue().getBitWidth())
    return std::nullopt;
  llvm::APInt unknown = ~(lhs.Zero | lhs.One);
  if (unknown.popcount() != 1 || (lhs.One & ~rhs.getValue()) != 0 ||
      (lhs.Zero & rhs.getValue()) != 0)
    return std::nullopt;
  return unknown.countr_zero();
}

namespace {
/// The Kogge-Stone carry network of `a + b` (or `a - b`), gate by gate.
struct CarryNetwork {
  /// Propagate and generate of each bit, then of each prefix.
  BitArrivals propagate, generate;

  CarryNetwork(llvm::ArrayRef<Picoseconds> a, llvm::ArrayRef<Picoseconds> b) {
    unsigned width = a.size();
    // A subtraction adds the complement and a carry in of 1, which
    // synthesis folds into bit 0 (its generate a0 & ~b0 | (a0 ^ ~b0) is
    // a0 | ~b0): one gate there as at every bit.
    for (unsigned i = 0; i < width; ++i) {
      propagate.push_back(gate(a[i], b[i]));
      generate.push_back(gate(a[i], b[i]));
    }
    // Each level in place, from the top bit down, so that the bits below
    // still hold the level before.
    BitArrivals inputPropagate = propagate;
    for (unsigned distance = 1; distance < width; distance *= 2) {
      for (unsigned i = width; i-- > distance;) {
        generate[i] =
            gate(generate[i], gate(propagate[i], generate[i - distance]));
        propagate[i] = gate(propagate[i], propagate[i - distance]);
      }
    }
    propagate = std::move(inputPropagate);
  }

  /// The sum bits: each bit's propagate with the carry from below.
  BitArrivals getSum() const {
    BitArrivals sum;
    for (unsigned i = 0; i < propagate.size(); ++i)
      sum.push_back(i == 0 ? propagate[0]
                           : gate(propagate[i], generate[i - 1]));
    return sum;
  }

  /// The carry out of the top bit.
  Picoseconds getCarryOut() const { return generate.back(); }
};
} // namespace

/// The same bits arriving at 0, constants kept.
static BitArrivals atZero(llvm::ArrayRef<Picoseconds> bits) {
  BitArrivals zero(bits.begin(), bits.end());
  for (Picoseconds &bit : zero)
    if (bit != kConstantBit)
      bit = 0;
  return zero;
}

BitArrivals quarn::pipeline::shiftLeft(llvm::ArrayRef<Picoseconds> bits,
                                       unsigned amount) {
  BitArrivals shifted(bits.size(), kConstantBit);
  for (unsigned i = amount; i < bits.size(); ++i)
    shifted[i] = bits[i - amount];
  return shifted;
}

BitArrivals quarn::pipeline::getCarryArrivals(llvm::ArrayRef<Picoseconds> a,
                                              llvm::ArrayRef<Picoseconds> b,
                                              bool compare, Picoseconds delay) {
  auto evaluate = [&](llvm::ArrayRef<Picoseconds> x,
                      llvm::ArrayRef<Picoseconds> y) -> BitArrivals {
    CarryNetwork network(x, y);
    if (compare)
      return {network.getCarryOut()};
    return network.getSum();
  };
  BitArrivals bits = evaluate(a, b);
  Picoseconds depth = getLatestArrival(evaluate(atZero(a), atZero(b)));
  // The latest input bit at or below each sum bit (every one for the
  // comparison's single bit).
  Picoseconds inputs = 0;
  for (unsigned i = 0; i < a.size(); ++i) {
    inputs = std::max({inputs, a[i], b[i]});
    unsigned bit = compare ? 0 : i;
    if (bits[bit] != kConstantBit && (!compare || i + 1 == a.size()))
      bits[bit] = std::max(inputs, bits[bit] + delay - depth);
  }
  return bits;
}

/// The arms of a select, bit by bit: the same bit is a wire, a bit and its
/// complement an xor with the condition, a constant arm an and or an or
/// with it, anything else a multiplexer.
static BitArrivals getSelectArrivals(arith::SelectOp select,
                                     llvm::ArrayRef<BitArrivals> operands,
                                     Picoseconds delay,
                                     ConstantFolder &constants) {
  Picoseconds condition = getLatestArrival(operands[0]);
  const BitArrivals &whenTrue = operands[1], &whenFalse = operands[2];
  BitArrivals bits;
  for (unsigned i = 0; i < whenTrue.size(); ++i) {
    BitSource a = traceBit(select.getTrueValue(), i, constants);
    BitSource b = traceBit(select.getFalseValue(), i, constants);
    if (a == b && a.inverted == b.inverted)
      bits.push_back(a.root ? later(whenTrue[i], whenFalse[i]) : kConstantBit);
    else if (a == b && !a.root)
      bits.push_back(condition);
    else if (a == b)
      bits.push_back(after(later(condition, whenTrue[i]), delay));
    else
      bits.push_back(
          addDelays(std::max({condition, whenTrue[i], whenFalse[i]}), delay));
  }
  return bits;
}

std::optional<BitArrivals> quarn::pipeline::getBuiltinBitArrivals(
    Operation *op, llvm::ArrayRef<BitArrivals> operands, Picoseconds delay,
    ConstantFolder &constants) {
  unsigned width = op->getResult(0).getType().getIntOrFloatBitWidth();
  if (width > kMaxNetworkWidth)
    return std::nullopt;
  if (isa<arith::ExtUIOp, arith::ExtSIOp, arith::TruncIOp>(op)) {
    const BitArrivals &input = operands[0];
    BitArrivals bits;
    for (unsigned i = 0; i < width; ++i)
      bits.push_back(i < input.size()          ? input[i]
                     : isa<arith::ExtSIOp>(op) ? input.back()
                                               : kConstantBit);
    return bits;
  }
  if (auto select = dyn_cast<arith::SelectOp>(op))
    return getSelectArrivals(select, operands, delay, constants);
  if (op->getNumOperands() != 2 || operands[0].size() != operands[1].size() ||
      (!isa<arith::CmpIOp>(op) && operands[0].size() != width))
    return std::nullopt;
  const BitArrivals &lhs = operands[0], &rhs = operands[1];
  auto rhsConstant =
      dyn_cast_or_null<IntegerAttr>(constants.getConstant(op->getOperand(1)));
  auto lhsConstant =
      dyn_cast_or_null<IntegerAttr>(constants.getConstant(op->getOperand(0)));

  if (isa<arith::ShLIOp, arith::ShRUIOp, arith::ShRSIOp>(op)) {
    if (!rhsConstant || rhsConstant.getValue().uge(width))
      return std::nullopt;
    unsigned shift = rhsConstant.getValue().getZExtValue();
    if (isa<arith::ShLIOp>(op))
      return shiftLeft(lhs, shift);
    BitArrivals bits;
    for (unsigned i = 0; i < width; ++i)
      bits.push_back(i + shift < width         ? lhs[i + shift]
                     : isa<arith::ShRSIOp>(op) ? lhs.back()
                                               : kConstantBit);
    return bits;
  }
  if (isa<arith::AndIOp, arith::OrIOp, arith::XOrIOp>(op)) {
    BitArrivals bits;
    for (unsigned i = 0; i < width; ++i) {
      if (rhsConstant) {
        // Known bits of the result cover the constant's absorbing bits; an
        // xor's one bits are inverters.
        bool inverts = isa<arith::XOrIOp>(op) && rhsConstant.getValue()[i];
        bits.push_back(inverts ? after(lhs[i], delay) : lhs[i]);
      } else if (lhsConstant) {
        bool inverts = isa<arith::XOrIOp>(op) && lhsConstant.getValue()[i];
        bits.push_back(inverts ? after(rhs[i], delay) : rhs[i]);
      } else if (delay == 0 || lhs[i] == kConstantBit ||
                 rhs[i] == kConstantBit) {
        bits.push_back(later(lhs[i], rhs[i]));
      } else {
        bits.push_back(addDelays(later(lhs[i], rhs[i]), delay));
      }
    }
    return bits;
  }
  if (auto cmp = dyn_cast<arith::CmpIOp>(op)) {
    if (std::optional<unsigned> bit = getComparedBit(cmp, constants))
      return BitArrivals{lhs[*bit]};
    if (cmp.getPredicate() == arith::CmpIPredicate::eq ||
        cmp.getPredicate() == arith::CmpIPredicate::ne)
      return std::nullopt;
    return getCarryArrivals(lhs, rhs, /*compare=*/true, delay);
  }
  if (delay == 0) {
    // Wiring by the table's rules: a sum without carries, a subtraction of
    // 0, a multiplication by a power of two; anything else waits for every
    // operand bit.
    if (isa<arith::AddIOp>(op)) {
      BitArrivals bits;
      for (unsigned i = 0; i < width; ++i)
        bits.push_back(later(lhs[i], rhs[i]));
      return bits;
    }
    if (isa<arith::SubIOp>(op) && rhsConstant &&
        rhsConstant.getValue().isZero())
      return lhs;
    if (isa<arith::MulIOp>(op) && rhsConstant &&
        rhsConstant.getValue().isPowerOf2())
      return shiftLeft(lhs, rhsConstant.getValue().logBase2());
    return std::nullopt;
  }
  if (isa<arith::AddIOp, arith::SubIOp>(op))
    return getCarryArrivals(lhs, rhs, /*compare=*/false, delay);
  if (isa<arith::MulIOp>(op) && rhsConstant &&
      rhsConstant.getValue().popcount() == 2) {
    const llvm::APInt &factor = rhsConstant.getValue();
    unsigned low = factor.countr_zero();
    unsigned high = factor.getActiveBits() - 1;
    return getCarryArrivals(shiftLeft(lhs, low), shiftLeft(lhs, high),
                            /*compare=*/false, delay);
  }
  return std::nullopt;
}
