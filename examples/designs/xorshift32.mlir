// Four steps of Marsaglia's xorshift32 generator (shifts 13, 17, 5):
// shift-xor logic.
func.func @xorshift32_x4(%state: i32 {llvm.name = "state"})
    -> (i32 {llvm.name = "next"}) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c4 = arith.constant 4 : index
  %s13 = arith.constant 13 : i32
  %s17 = arith.constant 17 : i32
  %s5 = arith.constant 5 : i32
  %result = scf.for %i = %c0 to %c4 step %c1 iter_args(%x = %state) -> (i32) {
    %a = arith.shli %x, %s13 : i32
    %x1 = arith.xori %x, %a : i32
    %b = arith.shrui %x1, %s17 : i32
    %x2 = arith.xori %x1, %b : i32
    %c = arith.shli %x2, %s5 : i32
    %x3 = arith.xori %x2, %c : i32
    scf.yield %x3 : i32
  }
  return %result : i32
}
