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
// operations on them folded; divisions guard against a zero divisor.
// CHECK-LABEL: module single (
// CHECK:         assign s0_fire = s0_enable;
// CHECK-NEXT:    assign v1 = (x == 8'd0) ? 8'd0 : 8'd100 / x;
// CHECK-NEXT:    assign v2 = (x == 8'd0) ? 8'd0 : $unsigned($signed(v1) % $signed(x));
// CHECK:         assign y = v2;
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
