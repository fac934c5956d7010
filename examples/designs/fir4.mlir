// A 4-tap FIR filter with constant coefficients (1, 3, 3, 1): one output
// sample from the window of the last four input samples, x0 the newest.
func.func @fir4(%x0: i16 {llvm.name = "x0"}, %x1: i16 {llvm.name = "x1"},
                %x2: i16 {llvm.name = "x2"}, %x3: i16 {llvm.name = "x3"})
    -> (i32 {llvm.name = "y"}) {
  %h0 = arith.constant 1 : i32
  %h1 = arith.constant 3 : i32
  %h2 = arith.constant 3 : i32
  %h3 = arith.constant 1 : i32
  %w0 = arith.extsi %x0 : i16 to i32
  %w1 = arith.extsi %x1 : i16 to i32
  %w2 = arith.extsi %x2 : i16 to i32
  %w3 = arith.extsi %x3 : i16 to i32
  %p0 = arith.muli %w0, %h0 : i32
  %p1 = arith.muli %w1, %h1 : i32
  %p2 = arith.muli %w2, %h2 : i32
  %p3 = arith.muli %w3, %h3 : i32
  %s01 = arith.addi %p0, %p1 : i32
  %s23 = arith.addi %p2, %p3 : i32
  %y = arith.addi %s01, %s23 : i32
  return %y : i32
}
