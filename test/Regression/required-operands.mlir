// The generated checks do not count the operands of the required clock and
// go groups; `clock(...)`, `go(...)` and the accessors expect one each. The
// check comes after all others of the pipeline and its body.
// RUN: pipeline-opt %s -split-input-file -verify-diagnostics | FileCheck %s

func.func @two_clocks_no_go(%clk: !seq.clock) {
  // expected-error @+1 {{'pipeline.unscheduled' op expected one clock operand and one go operand.}}
  %0 = "pipeline.unscheduled"(%clk, %clk) <{inputNames = [], operandSegmentSizes = array<i32: 0, 0, 2, 0, 0>, outputNames = []}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, !seq.clock) -> (i1)
  return
}

// -----

func.func @no_clock_two_gos(%go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op expected one clock operand and one go operand.}}
  %0 = "pipeline.scheduled"(%go, %go) <{inputNames = [], operandSegmentSizes = array<i32: 0, 0, 0, 0, 2>, outputNames = []}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (i1, i1) -> (i1)
  return
}

// -----

func.func @other_rules_first(%clk: !seq.clock) {
  %0 = "pipeline.scheduled"(%clk, %clk) <{inputNames = [], operandSegmentSizes = array<i32: 0, 0, 2, 0, 0>, outputNames = []}> ({
  ^bb0(%e: i1):
    // expected-error @+1 {{'pipeline.return' op expected 0 return values, got 1.}}
    "pipeline.return"(%e) : (i1) -> ()
  }) : (!seq.clock, !seq.clock) -> (i1)
  return
}

// -----

// Name arrays of another length than their groups, and entry arguments that
// differ from the inputs, are errors of the code that made them; they verify,
// the naming hooks read only what is there, and the pipeline prints in the
// generic form, which the custom one cannot express.
// CHECK-LABEL: func.func @loose_signature
// CHECK: %o:2, %done = "pipeline.scheduled"(%arg0, %arg1, %arg2)
// CHECK-NEXT: ^bb0(%a: i64, %s0_enable: i1):
func.func @loose_signature(%x: i32, %clk: !seq.clock, %go: i1) {
  %0:3 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["a", "b"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = ["o"]}> ({
  ^bb0(%a: i64, %e: i1):
    %c = "arith.constant"() <{value = 0 : i32}> : () -> i32
    "pipeline.return"(%c, %c) : (i32, i32) -> ()
  }) : (i32, !seq.clock, i1) -> (i32, i32, i1)
  return
}
