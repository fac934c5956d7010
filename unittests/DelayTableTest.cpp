//===- DelayTableTest.cpp - Built-in delays by operand form ---------------===//
//
// The built-in delays of operations in each operand form, as a table of
// cases in IR: every operation with an `expected` attribute must take that
// many gate levels. Constants and known bits come from the operands'
// definitions, so each case shows the form that decides its delay.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Scheduling.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Parser/Parser.h"
#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {

// The `expected` numbers count gate levels, not picoseconds. A zero marks pure wiring: `%hi` has
// its low 8 bits clear and `%lo` its high 24, so no position can hold two ones and neither the
// `ori` nor the `addi` that joins them needs a gate. `%neg` is 0 or all ones, so each of its bits
// is a copy of `%lsb`. An `ori` with a constant fixes or passes each bit and costs 0, while `%kx`
// may have to invert bits and costs 1.
constexpr const char *cases = R"mlir(
func.func @cases(%x: i32, %y: i32, %b: i1, %w: i64, %v: i64) {
  %c0 = arith.constant 0 : i32
  %c1 = arith.constant 1 : i32
  %c3 = arith.constant 3 : i32
  %c8 = arith.constant 8 : i32
  %c255 = arith.constant 255 : i32
  %big = arith.constant 1431655765 : i32
  %true = arith.constant true
  // Wiring: shifts by, and masks with, constants; disjoint bits; 0 - (0|1).
  %s = arith.shli %x, %c3 {expected = 0} : i32
  %u = arith.shrui %x, %c8 {expected = 0} : i32
  %m = arith.andi %x, %c255 {expected = 0} : i32
  %o = arith.ori %x, %big {expected = 0} : i32
  %hi = arith.shli %y, %c8 {expected = 0} : i32
  %lo = arith.andi %x, %c255 {expected = 0} : i32
  %join = arith.ori %hi, %lo {expected = 0} : i32
  %sum = arith.addi %hi, %lo {expected = 0} : i32
  %lsb = arith.andi %x, %c1 {expected = 0} : i32
  %neg = arith.subi %c0, %lsb {expected = 0} : i32
  %p2 = arith.muli %x, %c8 {expected = 0} : i32
  %id = arith.addi %x, %c0 {expected = 0} : i32
  %sel = arith.select %true, %x, %y {expected = 0} : i32
  %ext = arith.extui %x {expected = 0} : i32 to i64
  // Logic and arithmetic on variables.
  %vs = arith.shli %x, %y {expected = 21} : i32
  %vx = arith.xori %x, %y {expected = 1} : i32
  %va = arith.addi %x, %y {expected = 11} : i32
  %vm = arith.muli %x, %y {expected = 33} : i32
  %vsel = arith.select %b, %x, %y {expected = 1} : i32
  // Comparisons by the class of their predicate.
  %veq = arith.cmpi ne, %x, %y {expected = 6} : i32
  %vu = arith.cmpi uge, %x, %y {expected = 12} : i32
  %vsg = arith.cmpi sgt, %x, %y {expected = 13} : i32
  // A constant operand, on either side of a commutative operation.
  %ka = arith.addi %x, %big {expected = 10} : i32
  %kl = arith.addi %big, %x {expected = 10} : i32
  %ks = arith.subi %big, %x {expected = 9} : i32
  %kx = arith.xori %x, %big {expected = 1} : i32
  %k3 = arith.muli %x, %c3 {expected = 11} : i32
  %kc = arith.cmpi ult, %x, %big {expected = 10} : i32
  // Known-zero high bits narrow an adder or comparator to 8 bits.
  %m8 = arith.andi %y, %c255 {expected = 0} : i32
  %n8 = arith.cmpi ult, %m, %m8 {expected = 8} : i32
  // Beyond the widest divider measured (32 bits), scaled by w log w.
  %d = arith.divui %w, %v {expected = 1025} : i64
  return
}
)mlir";

// Asks for the delay of one operation at a time, without the arrival times of its operands; chains
// of operations are the subject of `PathsBitByBit`.
TEST(DelayTableTest, DelaysByOperandForm) {
  MLIRContext context;
  context.loadDialect<arith::ArithDialect, func::FuncDialect>();
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(cases, &context);
  ASSERT_TRUE(module);
  // Shared by all queries of the walk and handed to `getBuiltinDelay` with each operation, next to
  // the operation itself.
  ConstantFolder constants;
  unsigned checked = 0;
  module->walk([&](Operation *op) {
    // Constants, the return, the function and the module carry no `expected` attribute, so they
    // are passed over and not counted.
    auto expected = op->getAttrOfType<IntegerAttr>("expected");
    if (!expected)
      return;
    // Counted before the delay is looked up, so an operation without a built-in delay still counts
    // and fails at its own assertion instead of upsetting the total.
    ++checked;
    // The result is optional. The assertion below returns from the lambda only, so the walk goes
    // on and the remaining operations are still checked.
    std::optional<Picoseconds> delay = getBuiltinDelay(op, constants);
    ASSERT_TRUE(delay.has_value()) << op->getName().getStringRef().str();
    std::string text;
    // The printed operation goes into the failure message, because one opcode such as `arith.addi`
    // occurs in several cases with different delays.
    llvm::raw_string_ostream(text) << *op;
    EXPECT_EQ(*delay, expected.getInt() * kGateDelay) << text;
  });
  // Guards against a walk that silently checks too little, for instance after a misspelt
  // attribute. The number has to change with each case added to or removed from the table.
  EXPECT_EQ(checked, 31u);
  // Without a predicate, a comparison takes its slowest class.
  std::optional<OperatorTiming> compare =
      TimingModel::getDefaultTiming("arith.cmpi", 32);
  // The 13 levels expected below are those of the signed `sgt` in the table, against 12 for `uge`
  // and 6 for `ne` at the same 32 bits.
  ASSERT_TRUE(compare.has_value());
  EXPECT_EQ(compare->delay, 13 * kGateDelay);
}

/// Paths bit by bit: the function's arguments arrive at 0, and every
/// operation with an `expected` attribute has its last result bit that many
/// gate levels later.
constexpr const char *bitCases = R"mlir(
func.func @bits(%r: i32, %x: i32, %y: i32, %z: i32) {
  %c1 = arith.constant 1 : i32
  %c16 = arith.constant 16 : i32
  %poly = arith.constant 0xEDB88320 : i32
  // A CRC step: the low bit decides, through a compare that is that bit, to
  // xor the polynomial into the shifted value; where the polynomial has a
  // zero the select's arms are the same bit, where it has a one they are a
  // bit and its complement: an xor with the condition, one level a step.
  %lsb = arith.andi %r, %c1 {expected = 0} : i32
  %shifted = arith.shrui %r, %c1 {expected = 0} : i32
  %odd = arith.cmpi ne, %lsb, %c1 {expected = 0} : i32
  %reduced = arith.xori %shifted, %poly {expected = 1} : i32
  %next = arith.select %odd, %shifted, %reduced {expected = 1} : i32
  %lsb2 = arith.andi %next, %c1 {expected = 0} : i32
  %shifted2 = arith.shrui %next, %c1 {expected = 1} : i32
  %odd2 = arith.cmpi ne, %lsb2, %c1 {expected = 0} : i32
  %reduced2 = arith.xori %shifted2, %poly {expected = 2} : i32
  %next2 = arith.select %odd2, %shifted2, %reduced2 {expected = 2} : i32
  // Bitwise logic on each bit: the xor of the high half with the low one
  // waits for one xor of each bit.
  %v = arith.xori %x, %y {expected = 1} : i32
  %high = arith.shli %z, %c16 {expected = 0} : i32
  %w = arith.xori %v, %high {expected = 2} : i32
  // A sum's low bits arrive early; a chained adder starts on them, but its
  // top carry waits for the high bits of the first through every level of
  // the prefix network: a level less than two adders in a row. An unsigned
  // compare (12 levels alone) after an adder gains one.
  %s = arith.addi %x, %y {expected = 11} : i32
  %t = arith.addi %s, %z {expected = 21} : i32
  %low = arith.trunci %s {expected = 2} : i32 to i2
  %cmp = arith.cmpi ult, %s, %z {expected = 22} : i32
  // A restoring step: the difference is taken only where the compare says
  // it does not wrap, so the select keeps the zeros of the minuend's high
  // bits, in either arm order, and the compare after it is 8 bits wide (8
  // levels, where 32 bits take 12).
  %c255 = arith.constant 255 : i32
  %p = arith.andi %x, %c255 {expected = 0} : i32
  %q = arith.andi %y, %c255 {expected = 0} : i32
  %fits = arith.cmpi uge, %p, %q {expected = 8} : i32
  %less = arith.subi %p, %q {expected = 9} : i32
  %rem = arith.select %fits, %less, %p {expected = 9} : i32
  %after = arith.cmpi ult, %rem, %q {expected = 17} : i32
  %short = arith.cmpi ult, %p, %q {expected = 8} : i32
  %rem2 = arith.select %short, %p, %less {expected = 9} : i32
  %after2 = arith.cmpi ult, %rem2, %q {expected = 17} : i32
  // Additions whose sums have no other use are one adder: carry-save levels
  // of three levels each (three terms into two) and one carry network.
  %a1 = arith.addi %x, %y : i32
  %a2 = arith.addi %a1, %z {expected = 14} : i32
  %b1 = arith.addi %x, %y : i32
  %b2 = arith.addi %z, %r : i32
  %b3 = arith.subi %b1, %b2 {expected = 17} : i32
  // A multiplication by an odd constant adds a term per bit of the constant;
  // an even one is a shifted product, which does not merge.
  %c3 = arith.constant 3 : i32
  %c6 = arith.constant 6 : i32
  %m3 = arith.muli %x, %c3 : i32
  %u3 = arith.addi %m3, %y {expected = 14} : i32
  %m6 = arith.muli %x, %c6 : i32
  %u6 = arith.addi %m6, %y {expected = 21} : i32
  // A truncated sum merges too, its terms truncated: three 16-bit terms.
  %w1 = arith.addi %x, %y : i32
  %w2 = arith.trunci %w1 : i32 to i16
  %z16 = arith.trunci %z : i32 to i16
  %w3 = arith.addi %w2, %z16 {expected = 12} : i16
  // A sparse constant costs a term per bit all the same: 32 terms, 8 levels.
  %sparse = arith.constant 0x40000001 : i32
  %ms = arith.muli %x, %sparse : i32
  %us = arith.addi %ms, %y {expected = 35} : i32
  return
}
)mlir";

// Carries arrival times per bit from operation to operation. A result can therefore come earlier
// than the sum of whole-operation delays: `%t` is two adders of 11 levels in a row, yet its last
// bit is expected at 21 and not at 22.
TEST(DelayTableTest, PathsBitByBit) {
  MLIRContext context;
  context.loadDialect<arith::ArithDialect, func::FuncDialect>();
  OwningOpRef<ModuleOp> module =
      parseSourceString<ModuleOp>(bitCases, &context);
  ASSERT_TRUE(module);
  // A default model with no operator library given, so the arrivals rest on the model's own
  // timing.
  TimingModel model;
  ConstantFolder constants;
  // Filled in walk order. A block's operations are visited from first to last, so the operands
  // computed by earlier operations are already recorded when a user asks for them.
  llvm::DenseMap<Value, BitArrivals> arrivals;
  // Gives the model the arrivals of an operand. Recorded results come from the map; values without
  // an entry, which are the function's arguments and the constants skipped below, count as ready
  // at time 0.
  auto arrivalOf = [&](Value value) {
    auto it = arrivals.find(value);
    if (it != arrivals.end())
      return it->second;
    return model.getReadyArrivals(value, 0, constants);
  };
  unsigned checked = 0;
  module->walk([&](Operation *op) {
    // Operations without exactly one result, such as the return and the function, have no arrival
    // to record. Constants are left out as well and reach their users through the fallback in
    // `arrivalOf`.
    if (op->getNumResults() != 1 || constants.isConstant(op))
      return;
    // Recorded even where no `expected` attribute is present. `%a1`, for example, has none, but
    // `%a2` reads its arrivals and is checked against 14 levels.
    BitArrivals bits = model.getResultArrivals(op, arrivalOf, constants);
    arrivals[op->getResult(0)] = bits;
    auto expected = op->getAttrOfType<IntegerAttr>("expected");
    if (!expected)
      return;
    ++checked;
    std::string text;
    llvm::raw_string_ostream(text) << *op;
    // Only the last bit to arrive is compared. The truncation `%low` shows the early ones: it
    // keeps 2 bits of `%s` and is expected at 2 levels, while `%s` as a whole takes 11.
    EXPECT_EQ(getLatestArrival(bits), expected.getInt() * kGateDelay) << text;
  });
  // Counts only the operations with an `expected` attribute, so intermediate sums such as `%b1`
  // and `%b2` are not part of the 32.
  EXPECT_EQ(checked, 32u);
}

} // namespace
