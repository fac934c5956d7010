// RUN: pipeline-translate --export-verilog %s | FileCheck %s
// RUN: pipeline-translate --export-verilog --verilog-module-prefix=m7_ %s | FileCheck %s --check-prefix=PREFIX

// Unnamed pipelines are named after their function; names that are
// keywords, taken or no identifiers change, and the CSV column they stand
// for is noted. An input named "done" has the column in1.
// CHECK-LABEL: module names_pipeline0 (
// CHECK:         input  logic [3:0] x,
// CHECK-NEXT:    input  logic [3:0] in1,
// CHECK-NEXT:    input  logic [3:0] ext0,
// CHECK-NEXT:    output logic [3:0] begin_,  // column "begin"
// CHECK-NEXT:    output logic [3:0] _2nd,  // column "2nd"
// CHECK-NEXT:    output logic       done
// PREFIX-LABEL: module m7_names_pipeline0 (
func.func @names(%p: i4, %q: i4, %e: i4, %clk: !seq.clock, %go: i1) -> (i4, i4, i1) {
  %o:2, %d = pipeline.scheduled(%x = %p : i4, %done = %q : i4) clock(%clk)
      go(%go) entryEn(%s0) -> ("begin" : i4, "2nd" : i4) {
    // A value of the pipeline's own input used directly is an outside value.
    %s = arith.addi %x, %p : i4
    pipeline.return %s, %done : i4, i4
  }
  return %o#0, %o#1, %d : i4, i4, i1
}

// One stage: done is the entry stage's fire; there is no clock edge to
// write, so the clock is deliberately unused. Constants are inlined and
// operations on them folded. Divisions carry the guards that define their
// results: a zero divisor, and -1 when the dividend is the minimum, become 1,
// and a select gives 0 for a zero divisor.
// CHECK-LABEL: module single (
// CHECK:         assign s0_fire = s0_enable;
// CHECK-NEXT:    assign v0 = (x > 8'd1) ? x : 8'd1;
// CHECK-NEXT:    assign v1 = x == 8'd0;
// CHECK-NEXT:    assign v2 = 8'd100 / v0;
// CHECK-NEXT:    assign v3 = v1 ? 8'd0 : v2;
// CHECK-NEXT:    assign v4 = x == 8'd0;
// CHECK-NEXT:    assign v5 = v3 == 8'd128;
// CHECK-NEXT:    assign v6 = x == 8'd255;
// CHECK-NEXT:    assign v7 = v5 & v6;
// CHECK-NEXT:    assign v8 = v4 | v7;
// CHECK-NEXT:    assign v9 = v8 ? 8'd1 : x;
// CHECK-NEXT:    assign v10 = $unsigned($signed(v3) % $signed(v9));
// CHECK:         assign y = v10;
// CHECK-NEXT:    assign done = s0_fire;
// CHECK:         wire _unused = &{1'b0, clock};
func.func @single(%p: i8, %clk: !seq.clock, %go: i1) -> (i8, i1) {
  %o, %d = pipeline.scheduled "single"(%x = %p : i8) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i8) {
    %c = arith.constant 100 : i8
    %c0 = arith.constant 0 : i8
    %dead = arith.addi %c, %c0 : i8
    %q = arith.divui %dead, %x : i8
    %r = arith.remsi %q, %x : i8
    pipeline.return %r : i8
  }
  return %o, %d : i8, i1
}

// A select between two equal constants of distinct operations folds, and
// so does what it feeds: no logic that lint would flag as constant.
// CHECK-LABEL: module equal_arms (
// CHECK:         assign v0 = x[0];
// CHECK-NOT:     assign
// CHECK:         assign y = v0;
func.func @equal_arms(%p: i8, %clk: !seq.clock, %go: i1) -> (i1, i1) {
  %o, %d = pipeline.scheduled "equal_arms"(%x = %p : i8) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i1) {
    %b = arith.trunci %x : i8 to i1
    %zero = arith.constant 0 : i1
    %alsoZero = arith.constant 0 : i1
    %s = arith.select %b, %zero, %alsoZero : i1
    %m = arith.maxui %s, %b : i1
    pipeline.return %m : i1
  }
  return %o, %d : i1, i1
}

// A latency result ready past the last stage (read only through a
// passthrough before it is available) moves through appended stages, whose
// valid bits follow the same rule.
// CHECK-LABEL: module beyond (
// CHECK:         // Stage 2, appended for latency registers
// CHECK-NEXT:    logic s2_valid = 1'b0;  // valid bit
// CHECK-NEXT:    logic s2_fire;
// CHECK:         // Stage 1 -> 2 (appended for latency registers)
// CHECK-NEXT:    always_ff @(posedge clock) begin
// CHECK-NEXT:      s2_valid <= s1_fire;
// CHECK-NEXT:      if (s1_fire) begin
// CHECK-NEXT:        s0_latency0_result0_reg2 <= s0_latency0_result0_reg1;
// CHECK:         // Stage 2 -> 3 (appended for latency registers)
// CHECK:             s0_latency0_result0_reg3 <= s0_latency0_result0_reg2;
func.func @beyond(%p: i8, %clk: !seq.clock, %go: i1) -> (i8, i1) {
  %o, %d = pipeline.scheduled "beyond"(%x = %p : i8) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i8) {
    %l = pipeline.latency 3 -> (i8) {
      %m = arith.muli %x, %x : i8
      pipeline.latency.return %m : i8
    }
    pipeline.stage ^bb1 regs(%x : i8) pass(%l : i8)
  ^bb1(%xr: i8, %lp: i8, %s1: i1):
    pipeline.return %xr : i8
  }
  return %o, %d : i8, i1
}

// Shift amounts wider than 32 bits: the amount, kept below the width, is
// written in 32 bits (Verilator rejects wider constant amounts). A shift by
// a constant past the width, and a division or remainder by a constant 0,
// give 0 outright.
// CHECK-LABEL: module shifts (
// CHECK:         assign v0 = x >> 32'd3;
// CHECK-NEXT:    assign v1 = (a < 65'd64) ? a : 65'd64;
// CHECK-NEXT:    assign v2 = $unsigned($signed(x) >>> v1[31:0]);
// CHECK-NEXT:    assign v3 = {57'd0, n};
// CHECK-NEXT:    assign v4 = v2 ^ v3;
// CHECK-NEXT:    assign v5 = m >= 8'd8;
// CHECK-NEXT:    assign v6 = v5 ? 8'd0 : m;
// CHECK-NEXT:    assign v7 = n << v6;
// CHECK-NEXT:    assign v8 = v5 ? 8'd0 : v7;
// CHECK:         assign y = 65'd0;
// CHECK-NEXT:    assign z = v0;
// CHECK-NEXT:    assign w = v4;
// CHECK-NEXT:    assign u = v8;
// CHECK-NEXT:    assign r = 65'd0;
func.func @shifts(%p: i65, %q: i65, %s: i8, %t: i8, %clk: !seq.clock, %go: i1) -> (i65, i65, i65, i8, i65, i1) {
  %o:5, %d = pipeline.scheduled "shifts"(%x = %p : i65, %a = %q : i65, %n = %s : i8, %m = %t : i8)
      clock(%clk) go(%go) entryEn(%s0) -> (y : i65, z : i65, w : i65, u : i8, r : i65) {
    %big = arith.constant 18446744073709551616 : i65
    %three = arith.constant 3 : i65
    %zero = arith.constant 0 : i65
    %l = arith.shli %x, %big : i65
    %ru = arith.shrui %x, %three : i65
    %rs = arith.shrsi %x, %a : i65
    %ne = arith.extui %n : i8 to i65
    %w = arith.xori %rs, %ne : i65
    %u = arith.shli %n, %m : i8
    %r = arith.remui %x, %zero : i65
    pipeline.return %l, %ru, %w, %u, %r : i65, i65, i65, i8, i65
  }
  return %o#0, %o#1, %o#2, %o#3, %o#4, %d : i65, i65, i65, i8, i65, i1
}
