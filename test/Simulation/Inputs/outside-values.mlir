// Values from outside the pipeline read in several stages: an item in
// flight sees each one as it is in the cycle where its stage computes.
func.func @outside(%a: i8, %k: i8, %m: i16, %clk: !seq.clock, %go: i1,
                   %stall: i1) -> (i16, i8) {
  %y, %z, %done = pipeline.scheduled "outside"(%x = %a : i8) stall(%stall)
      clock(%clk) go(%go) entryEn(%s0) -> (y : i16, z : i8) {
    %s = arith.addi %x, %k : i8
    pipeline.stage ^bb1 regs("sum" = %s : i8, "x" = %x : i8)
  ^bb1(%r: i8, %xr: i8, %s1: i1):
    %w = arith.extui %r : i8 to i16
    %p = arith.muli %w, %m : i16
    %q = arith.xori %xr, %k : i8
    pipeline.stage ^bb2 regs("product" = %p : i16, "mixed" = %q : i8)
  ^bb2(%pr: i16, %qr: i8, %s2: i1):
    %o = arith.addi %pr, %m : i16
    pipeline.return %o, %qr : i16, i8
  }
  return %y, %z : i16, i8
}
