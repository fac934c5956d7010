//===- ArithSemantics.cpp - The simulated arith operations ----------------===//

#include "ArithSemantics.h"
#include "pipeline/HardwareWidth.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/Matchers.h"
#include "llvm/ADT/TypeSwitch.h"

using namespace mlir;
using llvm::APInt;

namespace quarn {
namespace pipeline {
namespace sim {

std::optional<Opcode> getOpcode(Operation *op) {
  return llvm::TypeSwitch<Operation *, std::optional<Opcode>>(op)
      .Case([](arith::AddIOp) { return Opcode::AddI; })
      .Case([](arith::SubIOp) { return Opcode::SubI; })
      .Case([](arith::MulIOp) { return Opcode::MulI; })
      .Case([](arith::DivUIOp) { return Opcode::DivUI; })
      .Case([](arith::DivSIOp) { return Opcode::DivSI; })
      .Case([](arith::CeilDivUIOp) { return Opcode::CeilDivUI; })
      .Case([](arith::CeilDivSIOp) { return Opcode::CeilDivSI; })
      .Case([](arith::FloorDivSIOp) { return Opcode::FloorDivSI; })
      .Case([](arith::RemUIOp) { return Opcode::RemUI; })
      .Case([](arith::RemSIOp) { return Opcode::RemSI; })
      .Case([](arith::AndIOp) { return Opcode::AndI; })
      .Case([](arith::OrIOp) { return Opcode::OrI; })
      .Case([](arith::XOrIOp) { return Opcode::XOrI; })
      .Case([](arith::ShLIOp) { return Opcode::ShLI; })
      .Case([](arith::ShRUIOp) { return Opcode::ShRUI; })
      .Case([](arith::ShRSIOp) { return Opcode::ShRSI; })
      .Case([](arith::CmpIOp) { return Opcode::CmpI; })
      .Case([](arith::SelectOp) { return Opcode::Select; })
      .Case([](arith::ExtUIOp) { return Opcode::ExtUI; })
      .Case([](arith::ExtSIOp) { return Opcode::ExtSI; })
      .Case([](arith::TruncIOp) { return Opcode::TruncI; })
      .Case([](arith::IndexCastOp) { return Opcode::CastSigned; })
      .Case([](arith::IndexCastUIOp) { return Opcode::CastUnsigned; })
      .Case([](arith::MinSIOp) { return Opcode::MinSI; })
      .Case([](arith::MinUIOp) { return Opcode::MinUI; })
      .Case([](arith::MaxSIOp) { return Opcode::MaxSI; })
      .Case([](arith::MaxUIOp) { return Opcode::MaxUI; })
      .Default([](Operation *) { return std::nullopt; });
}

unsigned getComparisonPredicate(Operation *op) {
  return static_cast<unsigned>(cast<arith::CmpIOp>(op).getPredicate());
}

std::optional<APInt> getConstantValue(Value value) {
  Attribute attr;
  if (!matchPattern(value, m_Constant(&attr)))
    return std::nullopt;
  auto integer = dyn_cast<IntegerAttr>(attr);
  unsigned width = getHardwareWidth(value.getType());
  if (!integer || !width)
    return std::nullopt;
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
    return b.uge(width) ? a.ashr(width - 1) : a.ashr(b);
  case Opcode::CmpI: {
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
  return APInt(width, 0);
}

} // namespace sim
} // namespace pipeline
} // namespace quarn
