// An unscheduled pipeline: the multiply takes two cycles, and nothing is yet
// assigned to stages.
func.func @square_plus(%x: i32, %y: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32, %b = %y : i32)
      clock(%clk) go(%go) entryEn(%s0_enable)  -> (out : i32) {
    %sq = pipeline.latency 2 -> (i32) {
      %m = arith.muli %a, %a : i32
      pipeline.latency.return %m : i32
    }
    %r = arith.addi %sq, %b : i32
    pipeline.return %r : i32
  }
  return %out : i32
}
