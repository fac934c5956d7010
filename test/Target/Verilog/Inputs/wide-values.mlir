// Values far wider than any literal may be: zero and non-zero constants,
// zero and sign extensions and a comparison of 100,000 bits.
func.func @wide(%x: i8, %y: i100000, %clk: !seq.clock, %go: i1) -> (i100000, i1) {
  %o:2, %d = pipeline.scheduled "wide"(%a = %x : i8, %b = %y : i100000)
      clock(%clk) go(%go) entryEn(%e) -> (sum : i100000, zero : i1) {
    %zero = arith.constant 0 : i100000
    %top = arith.constant 1 : i100000
    %shift = arith.constant 99999 : i100000
    %high = arith.shli %top, %shift : i100000
    %w = arith.extui %a : i8 to i100000
    %n = arith.extsi %a : i8 to i100000
    %m = arith.xori %w, %n : i100000
    %s = arith.addi %m, %high : i100000
    %t = arith.addi %s, %b : i100000
    %z = arith.cmpi eq, %b, %zero : i100000
    pipeline.stage ^bb1 regs(%t : i100000, %z : i1)
  ^bb1(%r: i100000, %rz: i1, %e1: i1):
    pipeline.return %r, %rz : i100000, i1
  }
  return %o#0, %o#1 : i100000, i1
}
