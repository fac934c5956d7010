// RUN: pipeline-translate --export-verilog %s | FileCheck %s

// A select between a difference and its minuend, taken where a comparison
// of the same operands says it does not wrap, is at most the minuend: its
// high bits, zero in the minuend, are written as zeros (so synthesis narrows
// the subtraction and what follows, as the delay model does). The values
// are matched across registers, through a narrowed one (a truncation of a
// value that fits, extended back), in either arm order; not through a
// clock-gated register, which may still hold its 0, nor through a
// truncation that drops bits that may be one.
// CHECK-LABEL: module guarded
// CHECK:       assign v2 = v0 >= v1;
// CHECK-NEXT:  assign v3 = v0 < v1;
// CHECK-NEXT:  assign v4 = v0 - v1;
// CHECK-NEXT:  assign v5 = {24'd0, v2 ? v4[7:0] : v0[7:0]};
// CHECK-NEXT:  assign v6 = {24'd0, v3 ? v0[7:0] : v4[7:0]};
// CHECK:       assign v14 = v11 - v12;
// CHECK-NEXT:  assign v15 = {24'd0, s1_reg5 ? v14[7:0] : v11[7:0]};
// CHECK-NEXT:  assign v16 = s1_reg7 ? v11 : v14;
// CHECK-NEXT:  assign v17 = v13 - v12;
// CHECK-NEXT:  assign v18 = s1_reg6 ? v17 : v13;
func.func @guarded(%x: i32, %y: i32, %clk: !seq.clock, %go: i1) -> (i32, i32, i32, i32, i32) {
  %o:5, %done = pipeline.scheduled "guarded"(%a = %x : i32, %b = %y : i32)
      clock(%clk) go(%go) entryEn(%s0_enable)
      -> (r : i32, s : i32, n : i32, g : i32, w : i32) {
    %c255 = arith.constant 255 : i32
    %p = arith.andi %a, %c255 : i32
    %q = arith.andi %b, %c255 : i32
    %fits = arith.cmpi uge, %p, %q : i32
    %short = arith.cmpi ult, %p, %q : i32
    %less = arith.subi %p, %q : i32
    %r = arith.select %fits, %less, %p : i32
    %s = arith.select %short, %p, %less : i32
    %pt = arith.trunci %p : i32 to i8
    %qt = arith.trunci %q : i32 to i8
    %at = arith.trunci %a : i32 to i8
    %wide = arith.cmpi uge, %a, %q : i32
    pipeline.stage ^bb1 regs(%r : i32, %s : i32, %pt : i8, %qt : i8, %at : i8, %fits : i1, %wide : i1, %short : i1 gated by [%fits])
  ^bb1(%r1: i32, %s1: i32, %p1: i8, %q1: i8, %a1: i8, %fits1: i1, %wide1: i1, %gated1: i1, %s1_enable: i1):
    %pe = arith.extui %p1 : i8 to i32
    %qe = arith.extui %q1 : i8 to i32
    %ae = arith.extui %a1 : i8 to i32
    %less1 = arith.subi %pe, %qe : i32
    %n = arith.select %fits1, %less1, %pe : i32
    %g = arith.select %gated1, %pe, %less1 : i32
    %lossy = arith.subi %ae, %qe : i32
    %w = arith.select %wide1, %lossy, %ae : i32
    pipeline.return %r1, %s1, %n, %g, %w : i32, i32, i32, i32, i32
  }
  return %o#0, %o#1, %o#2, %o#3, %o#4 : i32, i32, i32, i32, i32
}
