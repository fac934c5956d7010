//===- ArithSemantics.h - The simulated arith operations --------*- C++ -*-===//
//
// How the simulator evaluates the operations of `pipeline/ArithOperations.def`
// (which names them), on machine words (values of at most 64 bits, kept
// zero-extended) and on APInt (wider values).
//
// The simulator runs on IR that `pipeline-define-arith-results` has
// rewritten, in which no division has a zero divisor or divides the signed
// minimum by -1 and no shift amount reaches the width. The evaluators are
// total all the same, so that C++ never divides by zero: on those operands
// they give the results the rewrite makes explicit (0 for a zero divisor, a
// shift by at least the width 0 or the sign, the signed minimum divided by
// -1 the minimum), and a test holds the two to the same results.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_LIB_PIPELINE_SIMULATION_ARITHSEMANTICS_H
#define QUARN_LIB_PIPELINE_SIMULATION_ARITHSEMANTICS_H

#include "mlir/IR/Operation.h"
#include "llvm/ADT/APInt.h"
#include "llvm/Support/ErrorHandling.h"

#include <cstdint>
#include <optional>

namespace quarn {
namespace pipeline {
namespace sim {

/// The operations of a prepared program. `Copy` moves a value between two
/// places of the same width; the others are the arith operations of
/// `pipeline/ArithOperations.def`, in its order.
enum class Opcode : uint8_t {
  Copy,
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG) OPCODE,
#include "pipeline/ArithOperations.def"
};

/// The number of opcodes.
constexpr unsigned kNumOpcodes = 1
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG) +1
#include "pipeline/ArithOperations.def"
    ;

/// True for the operations that read only their first operand.
constexpr bool isUnary(Opcode opcode) {
  switch (opcode) {
  case Opcode::Copy:
  case Opcode::ExtUI:
  case Opcode::ExtSI:
  case Opcode::TruncI:
  case Opcode::CastSigned:
  case Opcode::CastUnsigned:
    return true;
  default:
    return false;
  }
}

/// Returns the opcode of `op` when it is one of the simulated non-constant
/// operations. Operand and result types are checked separately.
std::optional<Opcode> getOpcode(mlir::Operation *op);

/// Returns the `arith.cmpi` predicate of `op` as a number, for `CmpI`.
unsigned getComparisonPredicate(mlir::Operation *op);

/// The value a constant-like operation produces, when it is an integer the
/// simulator can hold.
std::optional<llvm::APInt> getConstantValue(mlir::Value value);

inline uint64_t lowBitMask(unsigned width) {
  return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
}

inline int64_t signExtend(uint64_t value, unsigned width) {
  unsigned shift = 64 - width;
  return static_cast<int64_t>(value << shift) >> shift;
}

/// Evaluates `opcode` on words. `width` is the result width, `operandWidth`
/// the width of the operands (they differ for casts and comparisons),
/// `predicate` the comparison predicate. `a`, `b`, `c` are zero-extended
/// operand values; for `Select`, `a` is the condition. The result is
/// zero-extended.
/// `mask` is `lowBitMask(width)`, which a caller evaluating the same
/// instruction many times computes once.
inline uint64_t evaluateWord(Opcode opcode, unsigned width,
                             unsigned operandWidth, unsigned predicate,
                             uint64_t a, uint64_t b, uint64_t c,
                             uint64_t mask) {
  auto sa = [&] { return signExtend(a, operandWidth); };
  auto sb = [&] { return signExtend(b, operandWidth); };
  // The signed minimum divided by -1 wraps; on 64 bits C++ would trap.
  auto isOverflow = [&] {
    return sb() == -1 && sa() == signExtend(uint64_t(1) << (width - 1), width);
  };
  switch (opcode) {
  case Opcode::Copy:
  case Opcode::ExtUI:
    return a;
  case Opcode::AddI:
    return (a + b) & mask;
  case Opcode::SubI:
    return (a - b) & mask;
  case Opcode::MulI:
    return (a * b) & mask;
  case Opcode::DivUI:
    return b ? a / b : 0;
  case Opcode::RemUI:
    return b ? a % b : 0;
  case Opcode::CeilDivUI:
    return b ? a / b + (a % b != 0) : 0;
  case Opcode::DivSI:
  case Opcode::CeilDivSI:
  case Opcode::FloorDivSI: {
    if (!b)
      return 0;
    if (isOverflow())
      return a;
    int64_t x = sa(), y = sb(), q = x / y, r = x % y;
    if (r != 0 && opcode == Opcode::CeilDivSI && ((r > 0) == (y > 0)))
      ++q;
    if (r != 0 && opcode == Opcode::FloorDivSI && ((r > 0) != (y > 0)))
      --q;
    return static_cast<uint64_t>(q) & mask;
  }
  case Opcode::RemSI:
    if (!b || isOverflow())
      return 0;
    return static_cast<uint64_t>(sa() % sb()) & mask;
  case Opcode::AndI:
    return a & b;
  case Opcode::OrI:
    return a | b;
  case Opcode::XOrI:
    return a ^ b;
  case Opcode::ShLI:
    return b >= width ? 0 : (a << b) & mask;
  case Opcode::ShRUI:
    return b >= width ? 0 : a >> b;
  case Opcode::ShRSI:
    return static_cast<uint64_t>(sa() >> (b >= width ? width - 1 : b)) & mask;
  case Opcode::CmpI:
    switch (predicate) {
    case 0: // eq
      return a == b;
    case 1: // ne
      return a != b;
    case 2: // slt
      return sa() < sb();
    case 3: // sle
      return sa() <= sb();
    case 4: // sgt
      return sa() > sb();
    case 5: // sge
      return sa() >= sb();
    case 6: // ult
      return a < b;
    case 7: // ule
      return a <= b;
    case 8: // ugt
      return a > b;
    default: // uge
      return a >= b;
    }
  case Opcode::Select:
    return a ? b : c;
  case Opcode::ExtSI:
    return static_cast<uint64_t>(sa()) & mask;
  case Opcode::TruncI:
  case Opcode::CastUnsigned:
    return a & mask;
  case Opcode::CastSigned:
    return static_cast<uint64_t>(sa()) & mask;
  case Opcode::MinSI:
    return sa() < sb() ? a : b;
  case Opcode::MinUI:
    return a < b ? a : b;
  case Opcode::MaxSI:
    return sa() > sb() ? a : b;
  case Opcode::MaxUI:
    return a > b ? a : b;
  }
  llvm_unreachable("unknown opcode");
}

inline uint64_t evaluateWord(Opcode opcode, unsigned width,
                             unsigned operandWidth, unsigned predicate,
                             uint64_t a, uint64_t b, uint64_t c) {
  return evaluateWord(opcode, width, operandWidth, predicate, a, b, c,
                      lowBitMask(width));
}

/// Evaluates `opcode` on APInts, with the same meaning as `evaluateWord`:
/// `a`, `b` have `operandWidth` bits (for `Select`: `a` has one bit, `b` and
/// `c` have `width` bits); the result has `width` bits.
llvm::APInt evaluateAPInt(Opcode opcode, unsigned width, unsigned predicate,
                          const llvm::APInt &a, const llvm::APInt &b,
                          const llvm::APInt &c);

} // namespace sim
} // namespace pipeline
} // namespace quarn

#endif // QUARN_LIB_PIPELINE_SIMULATION_ARITHSEMANTICS_H
