// A three-stage scheduled pipeline before register materialization: values
// cross stages through pipeline.src. Stage 1 does not stall.
func.func @stalling(%x: i32, %clk: !seq.clock, %go: i1, %stall: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) stall(%stall) clock(%clk)
      go(%go) entryEn(%s0_enable) {stallability = [true, false]} -> (out : i32) {
    %c1 = arith.constant 1 : i32
    %inc = arith.addi %a, %c1 : i32
    %sq = pipeline.latency 2 -> (i32) {
      %m = arith.muli %inc, %inc : i32
      pipeline.latency.return %m : i32
    }
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    pipeline.stage ^bb2
  ^bb2(%s2_enable: i1):
    %v = pipeline.src %sq : i32
    %r = arith.addi %v, %c1 : i32
    pipeline.return %r : i32
  }
  return %out : i32
}
