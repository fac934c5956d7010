//===- ArithSemantics.cpp - The simulated arith operations ----------------===//

#include "ArithSemantics.h"
#include "pipeline/ConstantFolding.h"
#include "pipeline/HardwareWidth.h"

#include "mlir/Dialect/Arith/IR/Arith.h"

using namespace mlir;
using llvm::APInt;

namespace quarn {
namespace pipeline {
namespace sim {

// Maps MLIR operations and constants to the simulator's opcodes and bit values, then computes an
// opcode's result on APInts. The opcode, a comparison's predicate number and any constants are
// read from the IR, and evaluateAPInt works from those alone, without the operation. Widths must
// already agree, since APInt arithmetic requires operands of equal width.
std::optional<Opcode> getOpcode(Operation *op) {
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG)                       \
  if (isa<arith::CLASS>(op))                                                   \
    return Opcode::OPCODE;
#include "pipeline/ArithOperations.def"
  return std::nullopt;
}

// The cast requires an arith.cmpi; evaluateAPInt turns the number back into the same enum.
unsigned getComparisonPredicate(Operation *op) {
  return static_cast<unsigned>(cast<arith::CmpIOp>(op).getPredicate());
}

std::optional<APInt> getConstantValue(Value value) {
  IntegerAttr integer = getConstantInt(value);
  unsigned width = getHardwareWidth(value.getType());
  if (!integer || !width)
    return std::nullopt;
  // An index attribute stores 64 bits whatever the hardware width, so the value is resized: -1 at
  // a width of 32 becomes 0xFFFFFFFF.
  return integer.getValue().zextOrTrunc(width);
}

APInt evaluateAPInt(Opcode opcode, unsigned width, unsigned predicate,
                    const APInt &a, const APInt &b, const APInt &c) {
  // The signed minimum divided by -1 wraps to the minimum.
  auto isOverflow = [&] { return a.isMinSignedValue() && b.isAllOnes(); };
  switch (opcode) {
  case Opcode::Copy:
    return a;
  case Opcode::AddI:
    return a + b;
  case Opcode::SubI:
    return a - b;
  case Opcode::MulI:
    return a * b;
  case Opcode::DivUI:
    return b.isZero() ? APInt(width, 0) : a.udiv(b);
  case Opcode::RemUI:
    return b.isZero() ? APInt(width, 0) : a.urem(b);
  case Opcode::CeilDivUI:
    return b.isZero() ? APInt(width, 0)
                      : llvm::APIntOps::RoundingUDiv(a, b, APInt::Rounding::UP);
  case Opcode::DivSI:
  case Opcode::CeilDivSI:
  case Opcode::FloorDivSI: {
    if (b.isZero())
      return APInt(width, 0);
    if (isOverflow())
      return a;
    // The modes differ only for inexact quotients: -7 / 2 gives -3, -3 and -4 for DivSI, CeilDivSI
    // and FloorDivSI, while 7 / 2 gives 3, 4 and 3.
    APInt::Rounding rounding =
        opcode == Opcode::DivSI       ? APInt::Rounding::TOWARD_ZERO
        : opcode == Opcode::CeilDivSI ? APInt::Rounding::UP
                                      : APInt::Rounding::DOWN;
    return llvm::APIntOps::RoundingSDiv(a, b, rounding);
  }
  case Opcode::RemSI:
    return b.isZero() || isOverflow() ? APInt(width, 0) : a.srem(b);
  case Opcode::AndI:
    return a & b;
  case Opcode::OrI:
    return a | b;
  case Opcode::XOrI:
    return a ^ b;
  case Opcode::ShLI:
    return b.uge(width) ? APInt(width, 0) : a.shl(b);
  case Opcode::ShRUI:
    return b.uge(width) ? APInt(width, 0) : a.lshr(b);
  case Opcode::ShRSI:
    // Shifting by width - 1 leaves copies of the sign bit: at 8 bits, 0x90 shifted by 9 gives 0xFF
    // and 0x70 gives 0.
    return b.uge(width) ? a.ashr(width - 1) : a.ashr(b);
  case Opcode::CmpI: {
    // Signedness comes from the predicate, as APInt carries none.
    bool result = arith::applyCmpPredicate(
        static_cast<arith::CmpIPredicate>(predicate), a, b);
    return APInt(1, result);
  }
  case Opcode::Select:
    return a.getBoolValue() ? b : c;
  case Opcode::ExtUI:
  case Opcode::TruncI:
  case Opcode::CastUnsigned:
    return a.zextOrTrunc(width);
  case Opcode::ExtSI:
  case Opcode::CastSigned:
    // Widening copies the sign bit, so 4-bit 1000 becomes 11111000 at 8 bits; narrowing drops the
    // high bits.
    return a.sextOrTrunc(width);
  case Opcode::MinSI:
    return a.slt(b) ? a : b;
  case Opcode::MinUI:
    return a.ult(b) ? a : b;
  case Opcode::MaxSI:
    return a.sgt(b) ? a : b;
  case Opcode::MaxUI:
    return a.ugt(b) ? a : b;
  }
  // Each case above returns, so only a value outside the enumerators gets here.
  return APInt(width, 0);
}

} // namespace sim
} // namespace pipeline
} // namespace quarn
