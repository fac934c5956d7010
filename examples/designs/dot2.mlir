// A dot product of two 2-element vectors of 32-bit integers, wrapping:
// two multiplications of variable operands and their sum.
func.func @dot2(%a0: i32 {llvm.name = "a0"}, %a1: i32 {llvm.name = "a1"},
                %b0: i32 {llvm.name = "b0"}, %b1: i32 {llvm.name = "b1"})
    -> (i32 {llvm.name = "y"}) {
  %p0 = arith.muli %a0, %b0 : i32
  %p1 = arith.muli %a1, %b1 : i32
  %y = arith.addi %p0, %p1 : i32
  return %y : i32
}
