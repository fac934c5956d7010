// Unsigned division of 65 and 130 bits by a divisor that is 1 half of the
// time (the low bit of an input): the case that Icarus Verilog 11 gets wrong
// for dividends of 2^64 and more (Inputs/icarus-wide-division.sv). The
// campaign reports a disagreement here, where Verilator agrees with
// pipeline-sim, as the known Icarus fault.
func.func @wide(%a: i65, %b: i65, %c: i130, %d: i130, %clk: !seq.clock,
                %go: i1) -> (i65, i130, i130, i1) {
  %o:3, %done = pipeline.scheduled "wide_division"(%x = %a : i65, %y = %b : i65, %u = %c : i130, %v = %d : i130)
      clock(%clk) go(%go) entryEn(%s0) -> (q : i65, p : i130, cp : i130) {
    %one = arith.constant 1 : i65
    %one130 = arith.constant 1 : i130
    %yb = arith.andi %y, %one : i65
    %vb = arith.andi %v, %one130 : i130
    %q = arith.divui %x, %yb : i65
    %p = arith.divui %u, %vb : i130
    %cp = arith.ceildivui %u, %vb : i130
    pipeline.stage ^bb1 regs(%q : i65, %p : i130, %cp : i130)
  ^bb1(%rq: i65, %rp: i130, %rcp: i130, %s1: i1):
    pipeline.return %rq, %rp, %rcp : i65, i130, i130
  }
  return %o#0, %o#1, %o#2, %done : i65, i130, i130, i1
}
