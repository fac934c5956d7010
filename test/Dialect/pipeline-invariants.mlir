// RUN: pipeline-opt %s -split-input-file -verify-diagnostics --allow-unregistered-dialect | FileCheck %s

// The checks generated from the definitions of pipeline.unscheduled and
// pipeline.scheduled, in the order they run. The generic form reaches the
// cases that the custom parser cannot produce.

func.func @missing_both_names(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op requires attribute 'inputNames'}}
  %d = "pipeline.unscheduled"(%clk, %go) <{
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

func.func @missing_output_names(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.scheduled' op requires attribute 'outputNames'}}
  %d = "pipeline.scheduled"(%clk, %go) <{
      inputNames = [], operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

// The generic form's properties dictionary is converted before anything is
// verified; a value of the wrong kind names its property.
func.func @name_not_a_string(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{for op pipeline.unscheduled: Invalid attribute `name` in property conversion: 1 : i32}}
  %d = "pipeline.unscheduled"(%clk, %go) <{
      name = 1 : i32, inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

func.func @four_segment_sizes(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{for op pipeline.scheduled: for `operandSegmentSizes`: }}
  %d = "pipeline.scheduled"(%clk, %go) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

// The attribute constraints run before any operand is looked at.
func.func @names_before_operands(%clk: i1, %go: i1) {
  // expected-error @below {{'pipeline.scheduled' op attribute 'outputNames' failed to satisfy constraint: string array attribute}}
  %d = "pipeline.scheduled"(%clk, %go) <{
      inputNames = [], outputNames = [0],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (i1, i1) -> i1
  return
}

// -----

// The structural traits come first of all.
func.func @one_operand(%clk: !seq.clock) {
  // expected-error @below {{'pipeline.unscheduled' op expected 2 or more operands, but found 1}}
  %d = "pipeline.unscheduled"(%clk) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 0>}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock) -> i1
  return
}

// -----

func.func @no_results(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.scheduled' op expected 1 or more results}}
  "pipeline.scheduled"(%clk, %go) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> ()
  return
}

// -----

func.func @segments_do_not_add_up(%x: i32, %clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op operand count (3) does not match with the total size (4) specified in attribute 'operandSegmentSizes'}}
  %d = "pipeline.unscheduled"(%x, %clk, %go) <{
      inputNames = ["a"], outputNames = [],
      operandSegmentSizes = array<i32: 1, 1, 1, 0, 1>}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, !seq.clock, i1) -> i1
  return
}

// -----

// An optional group holding two operands is reported at its first index.
func.func @two_stalls(%x: i32, %s: i1, %clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op operand group starting at #1 requires 0 or 1 element, but found 2}}
  %d = "pipeline.unscheduled"(%x, %s, %s, %clk, %go) <{
      inputNames = ["a"], outputNames = [],
      operandSegmentSizes = array<i32: 1, 2, 1, 0, 1>}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, i1, i1, !seq.clock, i1) -> i1
  return
}

// -----

func.func @two_resets(%x: i32, %s: i1, %clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.scheduled' op operand group starting at #4 requires 0 or 1 element, but found 2}}
  %d = "pipeline.scheduled"(%x, %x, %s, %clk, %s, %s, %go) <{
      inputNames = ["a", "b"], outputNames = [],
      operandSegmentSizes = array<i32: 2, 1, 1, 2, 1>}> ({
  ^bb0(%a: i32, %b: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, i32, i1, !seq.clock, i1, i1, i1) -> i1
  return
}

// -----

// The clock index counts the inputs and the stall before it.
func.func @clock_not_a_clock(%x: i32, %s: i1, %go: i1) {
  // expected-error @below {{'pipeline.scheduled' op operand #3 must be A type for clock-carrying wires, but got 'i1'}}
  %d = "pipeline.scheduled"(%x, %x, %s, %go, %go) <{
      inputNames = ["a", "b"], outputNames = [],
      operandSegmentSizes = array<i32: 2, 1, 1, 0, 1>}> ({
  ^bb0(%a: i32, %b: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, i32, i1, i1, i1) -> i1
  return
}

// -----

func.func @stall_not_i1(%x: i32, %s: i32, %clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op operand #1 must be 1-bit signless integer, but got 'i32'}}
  %d = "pipeline.unscheduled"(%x, %s, %clk, %go) <{
      inputNames = ["a"], outputNames = [],
      operandSegmentSizes = array<i32: 1, 1, 1, 0, 1>}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, i32, !seq.clock, i1) -> i1
  return
}

// -----

// Operands are checked before results.
func.func @go_before_done(%clk: !seq.clock, %go: i8) {
  // expected-error @below {{'pipeline.unscheduled' op operand #1 must be 1-bit signless integer, but got 'i8'}}
  %d = "pipeline.unscheduled"(%clk, %go) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i8) -> i2
  return
}

// -----

// `done` is the last result, after all data outputs.
func.func @done_not_i1(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.scheduled' op result #2 must be 1-bit signless integer, but got 'i2'}}
  %o:2, %d = "pipeline.scheduled"(%clk, %go) <{
      inputNames = [], outputNames = ["p", "q"],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.return"(%x, %y) : (i32, i8) -> ()
  }) : (!seq.clock, i1) -> (i32, i8, i2)
  return
}

// -----

func.func @two_blocks(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op expects region #0 to have 0 or 1 blocks}}
  %d = "pipeline.unscheduled"(%clk, %go) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  ^bb1(%e1: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

func.func @empty_block(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op expects a non-empty block}}
  %d = "pipeline.unscheduled"(%clk, %go) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

// The implicit terminator is checked after the body's operations verified.
func.func @not_ending_in_return(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op expects regions to end with 'pipeline.return', found 'test.last'}}
  // expected-note @below {{in custom textual format, the absence of terminator implies 'pipeline.return'}}
  %done = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    "test.last"() : () -> ()
  }
  return
}

// -----

// The unscheduled body is a graph region: a use may come before its
// definition.
// CHECK-LABEL: func.func @graph_region
// CHECK: arith.addi %[[S:.*]], %a
// CHECK: %[[S]] = arith.muli
func.func @graph_region(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %sum = arith.addi %sq, %a : i32
    %sq = arith.muli %a, %a : i32
    pipeline.return %sum : i32
  }
  return
}

// -----

// The scheduled body keeps SSA dominance.
func.func @ssa_region(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    // expected-error @below {{operand #0 does not dominate this use}}
    %sum = arith.addi %sq, %a : i32
    // expected-note @below {{operand defined here (op in the same block)}}
    %sq = arith.muli %a, %a : i32
    pipeline.return %sum : i32
  }
  return
}

// -----

// Several stages, with stall and reset, pass every generated check.
// CHECK-LABEL: func.func @three_stages
// CHECK: pipeline.scheduled "p"(%a = %{{.*}} : i32) stall(%{{.*}}) clock(%{{.*}}) reset(%{{.*}}) go(%{{.*}}) entryEn(%s0_enable)
// CHECK: ^bb1(%s1_enable: i1):
// CHECK: ^bb2(%s2_enable: i1):
func.func @three_stages(%x: i32, %s: i1, %clk: !seq.clock, %r: i1, %go: i1) {
  %o, %d = "pipeline.scheduled"(%x, %s, %clk, %r, %go) <{
      name = "p", inputNames = ["a"], outputNames = ["out"],
      operandSegmentSizes = array<i32: 1, 1, 1, 1, 1>}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.stage"()[^bb1] <{clockGatesPerRegister = [],
        operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
  ^bb1(%e1: i1):
    "pipeline.stage"()[^bb2] <{clockGatesPerRegister = [],
        operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
  ^bb2(%e2: i1):
    "pipeline.return"(%x) : (i32) -> ()
  }) : (i32, i1, !seq.clock, i1, i1) -> (i32, i1)
  return
}
