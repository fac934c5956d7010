// Clock gates (from an input and from stage enables), values wider than 64
// bits, an exempt stage, a stall, a reset and a passthrough.
func.func @gated_wide(%x: i100, %y: i8, %g: i1, %clk: !seq.clock, %go: i1,
                      %stall: i1, %rst: i1) -> (i100, i8) {
  %wide, %narrow, %done = pipeline.scheduled "gated_wide"(%a = %x : i100, %b = %y : i8, %c = %g : i1)
      stall(%stall) clock(%clk) reset(%rst) go(%go) entryEn(%e0)
      {stallability = [true, false, true]} -> (wide : i100, narrow : i8) {
    %m = arith.muli %a, %a : i100
    %n = arith.addi %b, %b : i8
    pipeline.stage ^bb1 regs(%m : i100 gated by [%e0], %n : i8 gated by [%c], %b : i8)
  ^bb1(%m1: i100, %n1: i8, %b1: i8, %e1: i1):
    %w = arith.extui %n1 : i8 to i100
    %s = arith.addi %m1, %w : i100
    %t = arith.trunci %m1 : i100 to i8
    %u = arith.xori %t, %b1 : i8
    pipeline.stage ^bb2 regs(%s : i100, %u : i8 gated by [%e1])
  ^bb2(%s2: i100, %u2: i8, %e2: i1):
    %c3 = arith.constant 3 : i100
    %q = arith.shrui %s2, %c3 : i100
    %cmp = arith.cmpi ult, %q, %s2 : i100
    %k = arith.extui %cmp : i1 to i8
    %v = arith.addi %u2, %k : i8
    pipeline.stage ^bb3 regs(%q : i100) pass(%v : i8)
  ^bb3(%q3: i100, %v3: i8, %e3: i1):
    pipeline.return %q3, %v3 : i100, i8
  }
  return %wide, %narrow : i100, i8
}
