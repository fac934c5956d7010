// Malformed pipeline text of many kinds: truncated input, values of the
// wrong type, numbers too large or negative for segment sizes, latencies
// and clock-gate counts. Each must end in a diagnostic and a failing exit,
// never in a crash.
// RUN: pipeline-opt %s -split-input-file -verify-diagnostics
// RUN: not pipeline-opt %s -split-input-file -o /dev/null 2>&1 | FileCheck %s
// CHECK: error:

func.func @truncated_header(%x: i32, %clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{expected ')'}}
  %0:2 = pipeline.scheduled(%a = %x : i32) clock(%clk

// -----

func.func @truncated_stage(%x: i32, %clk: !seq.clock, %go: i1) {
  %0:2 = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (o : i32) {
    // expected-error @+1 {{expected SSA operand}}
    pipeline.stage ^bb1 regs(%a : i32 gated by [

// -----

// expected-note @+1 {{prior use here}}
func.func @clock_of_wrong_type(%x: i32, %clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{use of value '%go' expects different type than prior uses: '!seq.clock' vs 'i1'}}
  %0:2 = pipeline.scheduled(%a = %x : i32) clock(%go) go(%go) entryEn(%e) -> (o : i32) {
    pipeline.return %a : i32
  }
  return
}

// -----

func.func @token_input(%t: !token.token, %clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.unscheduled' op operand #0 must be variadic of any non-token type, but got '!token.token'}}
  %0 = pipeline.unscheduled(%a = %t : !token.token) clock(%clk) go(%go) entryEn(%e) -> () {
    pipeline.return
  }
  return
}

// -----

func.func @latency_too_wide(%clk: !seq.clock, %go: i1) {
  %0 = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @+1 {{integer constant out of range for attribute}}
    %1 = pipeline.latency 4294967296 -> (i1) {
      pipeline.latency.return %e : i1
    }
    pipeline.return
  }
  return
}

// -----

func.func @latency_negative(%clk: !seq.clock, %go: i1) {
  %0 = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @+1 {{'pipeline.latency' op attribute 'latency' failed to satisfy constraint: 32-bit signless integer attribute whose minimum value is 1}}
    %1 = pipeline.latency -1 -> (i1) {
      pipeline.latency.return %e : i1
    }
    pipeline.return
  }
  return
}

// -----

func.func @latency_largest(%clk: !seq.clock, %go: i1) {
  %0 = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @+1 {{'pipeline.latency' op result 0 is used before it is available.}}
    %1 = pipeline.latency 2147483647 -> (i1) {
      pipeline.latency.return %e : i1
    }
    pipeline.stage ^bb1
  ^bb1(%e1: i1):
    // expected-note @+1 {{use was operand 0. The result is available 2147483646 stages later than this use.}}
    %2 = pipeline.src %1 : i1
    pipeline.return
  }
  return
}

// -----

func.func @clock_gate_count_negative(%x: i32, %clk: !seq.clock, %go: i1) {
  %0:2 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["a"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = ["o"]}> ({
  ^bb0(%a: i32, %e: i1):
    // expected-error @+1 {{'pipeline.stage' op expected the entries of clockGatesPerRegister to be non-negative and to add up to the number of clock gates.}}
    "pipeline.stage"(%a, %e, %e)[^bb1] <{clockGatesPerRegister = [-1], operandSegmentSizes = array<i32: 1, 0, 2>}> : (i32, i1, i1) -> ()
  ^bb1(%r: i32, %e1: i1):
    "pipeline.return"(%r) : (i32) -> ()
  }) : (i32, !seq.clock, i1) -> (i32, i1)
  return
}

// -----

func.func @clock_gate_count_huge(%x: i32, %clk: !seq.clock, %go: i1) {
  %0:2 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["a"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = ["o"]}> ({
  ^bb0(%a: i32, %e: i1):
    // expected-error @+1 {{'pipeline.stage' op expected the entries of clockGatesPerRegister to be non-negative and to add up to the number of clock gates.}}
    "pipeline.stage"(%a, %e)[^bb1] <{clockGatesPerRegister = [4294967297], operandSegmentSizes = array<i32: 1, 0, 1>}> : (i32, i1) -> ()
  ^bb1(%r: i32, %e1: i1):
    "pipeline.return"(%r) : (i32) -> ()
  }) : (i32, !seq.clock, i1) -> (i32, i1)
  return
}

// -----

func.func @stage_segments_huge(%x: i32, %clk: !seq.clock, %go: i1) {
  %0:2 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["a"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = ["o"]}> ({
  ^bb0(%a: i32, %e: i1):
    // expected-error @+1 {{'pipeline.stage' op operand count (1) does not match with the total size (4294967296) specified in attribute 'operandSegmentSizes'}}
    "pipeline.stage"(%a)[^bb1] <{clockGatesPerRegister = [0], operandSegmentSizes = array<i32: 2147483647, 2147483647, 2>}> : (i32) -> ()
  ^bb1(%r: i32, %e1: i1):
    "pipeline.return"(%r) : (i32) -> ()
  }) : (i32, !seq.clock, i1) -> (i32, i1)
  return
}

// -----

func.func @stallability_too_long(%clk: !seq.clock, %go: i1, %s: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op stallability array must be the same length as the number of stages. Pipeline has 0 stages but array had 3 elements.}}
  %0 = pipeline.scheduled() stall(%s) clock(%clk) go(%go) entryEn(%e) {stallability = [true, false, true]} -> () {
    pipeline.return
  }
  return
}

// -----

func.func @name_unterminated(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{expected '"' in string literal}}
  %0 = pipeline.scheduled "abc() clock(%clk) go(%go) entryEn(%e) -> () {
    pipeline.return
  }
  return
}

// -----

func.func @output_name_not_a_name(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{custom op 'pipeline.scheduled' expected valid keyword}}
  %0:2 = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e) -> (%x : i1) {
    pipeline.return %e : i1
  }
  return
}
