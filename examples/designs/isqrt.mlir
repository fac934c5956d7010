// Restoring integer square root: the largest r with r * r <= x, one result
// bit per step, from the most significant down.
func.func @isqrt(%x: i32 {llvm.name = "x"}) -> (i16 {llvm.name = "root"}) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c16 = arith.constant 16 : index
  %zero = arith.constant 0 : i32
  %one = arith.constant 1 : i32
  %two = arith.constant 2 : i32
  %three = arith.constant 3 : i32
  %thirty = arith.constant 30 : i32
  %rem, %root = scf.for %i = %c0 to %c16 step %c1
      iter_args(%r = %zero, %q = %zero) -> (i32, i32) {
    // Bring down the next two bits of x.
    %i32 = arith.index_cast %i : index to i32
    %twice = arith.muli %i32, %two : i32
    %amount = arith.subi %thirty, %twice : i32
    %bits = arith.shrui %x, %amount : i32
    %pair = arith.andi %bits, %three : i32
    %up = arith.shli %r, %two : i32
    %partial = arith.ori %up, %pair : i32
    // Try to subtract 4q + 1.
    %q2 = arith.shli %q, %one : i32
    %q4 = arith.shli %q, %two : i32
    %trial = arith.ori %q4, %one : i32
    %fits = arith.cmpi uge, %partial, %trial : i32
    %r2, %q3 = scf.if %fits -> (i32, i32) {
      %less = arith.subi %partial, %trial : i32
      %set = arith.ori %q2, %one : i32
      scf.yield %less, %set : i32, i32
    } else {
      scf.yield %partial, %q2 : i32, i32
    }
    scf.yield %r2, %q3 : i32, i32
  }
  %result = arith.trunci %root : i32 to i16
  return %result : i16
}
