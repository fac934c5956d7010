func.func @f(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled "p"(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    pipeline.stage ^bb1 regs("r" = %a : i32 gated by [%e])
  ^bb1(%r: i32, %e1: i1):
    %l = pipeline.latency 1 -> (i32) {
      pipeline.latency.return %r : i32
    }
    pipeline.stage ^bb2 pass("p" = %l : i32)
  ^bb2(%p: i32, %e2: i1):
    pipeline.return %p : i32
  }
  return %out : i32
}
