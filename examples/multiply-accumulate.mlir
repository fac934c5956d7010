// A two-stage multiply-accumulate: stage 0 multiplies, stage 1 adds the
// registered product to the accumulator input.
func.func @mac(%a: i32, %b: i32, %acc: i32, %clk: !seq.clock, %go: i1,
               %rst: i1) -> i32 {
  %sum, %done = pipeline.scheduled "mac"(%a0 = %a : i32, %b0 = %b : i32, %c0 = %acc : i32)
      clock(%clk) reset(%rst) go(%go) entryEn(%s0_enable)  -> (sum : i32) {
    %product = arith.muli %a0, %b0 : i32
    pipeline.stage ^bb1 regs("product" = %product : i32, "acc" = %c0 : i32)
  ^bb1(%p: i32, %c: i32, %s1_enable: i1):
    %result = arith.addi %p, %c : i32
    pipeline.return %result : i32
  }
  return %sum : i32
}
