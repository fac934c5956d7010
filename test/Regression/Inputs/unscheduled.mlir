// An unscheduled pipeline that the built-in timing model cannot schedule.
func.func @f(%x: f32, %clk: !seq.clock, %go: i1) -> f32 {
  %out, %done = pipeline.unscheduled(%a = %x : f32) clock(%clk) go(%go)
      entryEn(%e) -> (out : f32) {
    %s = arith.addf %a, %a : f32
    pipeline.return %s : f32
  }
  return %out : f32
}
