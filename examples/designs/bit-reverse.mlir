// The 32-bit word with its bits reversed: a bit permutation of constant
// shifts and masks, which synthesis reduces to wiring.
func.func @bit_reverse(%x: i32 {llvm.name = "x"})
    -> (i32 {llvm.name = "reversed"}) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c32 = arith.constant 32 : index
  %zero = arith.constant 0 : i32
  %one = arith.constant 1 : i32
  %top = arith.constant 31 : i32
  %result = scf.for %i = %c0 to %c32 step %c1 iter_args(%r = %zero) -> (i32) {
    %n = arith.index_cast %i : index to i32
    %shifted = arith.shrui %x, %n : i32
    %bit = arith.andi %shifted, %one : i32
    %to = arith.subi %top, %n : i32
    %placed = arith.shli %bit, %to : i32
    %next = arith.ori %r, %placed : i32
    scf.yield %next : i32
  }
  return %result : i32
}
