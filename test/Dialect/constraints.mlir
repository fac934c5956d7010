// RUN: pipeline-opt %s -split-input-file -verify-diagnostics | FileCheck %s

// The attribute, type and region constraints that the operation definitions
// share, one passing and the failing neighbours of each. The generic form is
// used wherever the custom form would fix the attribute or type by itself.

// CHECK-LABEL: func.func @latency_one
// CHECK: pipeline.latency 1 -> (i32)
func.func @latency_one(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %r = pipeline.latency 1 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.return %r : i32
  }
  return
}

// -----

func.func @latency_zero(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op attribute 'latency' failed to satisfy constraint: 32-bit signless integer attribute whose minimum value is 1}}
    %r = pipeline.latency 0 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.return %r : i32
  }
  return
}

// -----

func.func @latency_negative(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op attribute 'latency' failed to satisfy constraint: 32-bit signless integer attribute whose minimum value is 1}}
    %r = pipeline.latency -1 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.return %r : i32
  }
  return
}

// -----

func.func @latency_si32(%clk: !seq.clock, %go: i1) {
  %done = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @below {{'pipeline.latency' op attribute 'latency' failed to satisfy constraint: 32-bit signless integer attribute whose minimum value is 1}}
    "pipeline.latency"() <{latency = 5 : si32}> ({
      pipeline.latency.return
    }) : () -> ()
    pipeline.return
  }
  return
}

// -----

func.func @latency_ui32(%clk: !seq.clock, %go: i1) {
  %done = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @below {{'pipeline.latency' op attribute 'latency' failed to satisfy constraint: 32-bit signless integer attribute whose minimum value is 1}}
    "pipeline.latency"() <{latency = 5 : ui32}> ({
      pipeline.latency.return
    }) : () -> ()
    pipeline.return
  }
  return
}

// -----

func.func @latency_i64(%clk: !seq.clock, %go: i1) {
  %done = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @below {{'pipeline.latency' op attribute 'latency' failed to satisfy constraint: 32-bit signless integer attribute whose minimum value is 1}}
    "pipeline.latency"() <{latency = 5 : i64}> ({
      pipeline.latency.return
    }) : () -> ()
    pipeline.return
  }
  return
}

// -----

// Empty string arrays, and empty strings inside them, are valid names.
// CHECK-LABEL: func.func @string_arrays
func.func @string_arrays(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) {
  %d = "pipeline.unscheduled"(%x, %y, %clk, %go) <{
      inputNames = ["a", ""], outputNames = [],
      operandSegmentSizes = array<i32: 2, 0, 1, 0, 1>}> ({
  ^bb0(%a: i32, %b: i8, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, i8, !seq.clock, i1) -> i1
  return
}

// -----

func.func @input_names_with_integer(%x: i32, %clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.scheduled' op attribute 'inputNames' failed to satisfy constraint: string array attribute}}
  %d = "pipeline.scheduled"(%x, %clk, %go) <{
      inputNames = ["a", 1], outputNames = [],
      operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, !seq.clock, i1) -> i1
  return
}

// -----

func.func @output_names_with_array(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op attribute 'outputNames' failed to satisfy constraint: string array attribute}}
  %d = "pipeline.unscheduled"(%clk, %go) <{
      inputNames = [], outputNames = [["a"]],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

// CHECK-LABEL: func.func @stallability_bools
// CHECK: {stallability = [true, false]}
// CHECK-LABEL: func.func @stallability_empty
// CHECK: {stallability = []}
func.func @stallability_bools(%clk: !seq.clock, %go: i1, %stall: i1) {
  %done = pipeline.scheduled() stall(%stall) clock(%clk) go(%go) entryEn(%e)
      {stallability = [true, false]} -> () {
    pipeline.stage ^bb1
  ^bb1(%e1: i1):
    pipeline.stage ^bb2
  ^bb2(%e2: i1):
    pipeline.return
  }
  return
}
func.func @stallability_empty(%clk: !seq.clock, %go: i1, %stall: i1) {
  %done = pipeline.scheduled() stall(%stall) clock(%clk) go(%go) entryEn(%e)
      {stallability = []} -> () {
    pipeline.return
  }
  return
}

// -----

func.func @stallability_i8(%clk: !seq.clock, %go: i1, %stall: i1) {
  // expected-error @below {{'pipeline.scheduled' op attribute 'stallability' failed to satisfy constraint: 1-bit boolean array attribute}}
  %d = "pipeline.scheduled"(%stall, %clk, %go) <{
      inputNames = [], outputNames = [], stallability = [1 : i8],
      operandSegmentSizes = array<i32: 0, 1, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.stage"()[^bb1] <{clockGatesPerRegister = [],
        operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
  ^bb1(%e1: i1):
    "pipeline.return"() : () -> ()
  }) : (i1, !seq.clock, i1) -> i1
  return
}

// -----

func.func @stallability_string(%clk: !seq.clock, %go: i1, %stall: i1) {
  // expected-error @below {{'pipeline.scheduled' op attribute 'stallability' failed to satisfy constraint: 1-bit boolean array attribute}}
  %d = "pipeline.scheduled"(%stall, %clk, %go) <{
      inputNames = [], outputNames = [], stallability = ["true"],
      operandSegmentSizes = array<i32: 0, 1, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.stage"()[^bb1] <{clockGatesPerRegister = [],
        operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
  ^bb1(%e1: i1):
    "pipeline.return"() : () -> ()
  }) : (i1, !seq.clock, i1) -> i1
  return
}

// -----

// CHECK-LABEL: func.func @clock_gates_i64
// CHECK: pipeline.stage ^bb1 regs(%{{.*}} : i32 gated by [%{{.*}}])
func.func @clock_gates_i64(%x: i32, %g: i1, %clk: !seq.clock, %go: i1) {
  %d = "pipeline.scheduled"(%clk, %go) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    "pipeline.stage"(%x, %g)[^bb1] <{clockGatesPerRegister = [1 : i64],
        operandSegmentSizes = array<i32: 1, 0, 1>}> : (i32, i1) -> ()
  ^bb1(%r: i32, %e1: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

func.func @clock_gates_i32(%x: i32, %g: i1, %clk: !seq.clock, %go: i1) {
  %d = "pipeline.scheduled"(%clk, %go) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    // expected-error @below {{'pipeline.stage' op attribute 'clockGatesPerRegister' failed to satisfy constraint: 64-bit integer array attribute}}
    "pipeline.stage"(%x, %g)[^bb1] <{clockGatesPerRegister = [1 : i32],
        operandSegmentSizes = array<i32: 1, 0, 1>}> : (i32, i1) -> ()
  ^bb1(%r: i32, %e1: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

func.func @clock_gates_si64(%x: i32, %g: i1, %clk: !seq.clock, %go: i1) {
  %d = "pipeline.scheduled"(%clk, %go) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    // expected-error @below {{'pipeline.stage' op attribute 'clockGatesPerRegister' failed to satisfy constraint: 64-bit integer array attribute}}
    "pipeline.stage"(%x, %g)[^bb1] <{clockGatesPerRegister = [1 : si64],
        operandSegmentSizes = array<i32: 1, 0, 1>}> : (i32, i1) -> ()
  ^bb1(%r: i32, %e1: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

func.func @clock_gates_ui64(%x: i32, %g: i1, %clk: !seq.clock, %go: i1) {
  %d = "pipeline.scheduled"(%clk, %go) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%e: i1):
    // expected-error @below {{'pipeline.stage' op attribute 'clockGatesPerRegister' failed to satisfy constraint: 64-bit integer array attribute}}
    "pipeline.stage"(%x, %g)[^bb1] <{clockGatesPerRegister = [1 : ui64],
        operandSegmentSizes = array<i32: 1, 0, 1>}> : (i32, i1) -> ()
  ^bb1(%r: i32, %e1: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

// The one-bit operands accept only signless i1, wherever they sit: the index
// counts every operand before them.
func.func @stall_si1(%x: i32, %s: si1, %clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op operand #1 must be 1-bit signless integer, but got 'si1'}}
  %d = "pipeline.unscheduled"(%x, %s, %clk, %go) <{
      inputNames = ["a"], outputNames = [],
      operandSegmentSizes = array<i32: 1, 1, 1, 0, 1>}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, si1, !seq.clock, i1) -> i1
  return
}

// -----

func.func @reset_ui1(%x: i32, %s: i1, %r: ui1, %clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.scheduled' op operand #3 must be 1-bit signless integer, but got 'ui1'}}
  %d = "pipeline.scheduled"(%x, %s, %clk, %r, %go) <{
      inputNames = ["a"], outputNames = [],
      operandSegmentSizes = array<i32: 1, 1, 1, 1, 1>}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, i1, !seq.clock, ui1, i1) -> i1
  return
}

// -----

func.func @go_i2(%x: i32, %clk: !seq.clock, %r: i1, %go: i2) {
  // expected-error @below {{'pipeline.unscheduled' op operand #3 must be 1-bit signless integer, but got 'i2'}}
  %d = "pipeline.unscheduled"(%x, %clk, %r, %go) <{
      inputNames = ["a"], outputNames = [],
      operandSegmentSizes = array<i32: 1, 0, 1, 1, 1>}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, !seq.clock, i1, i2) -> i1
  return
}

// -----

// Data values may be of any type but the token type.
// CHECK-LABEL: func.func @non_token_types
func.func @non_token_types(%i: index, %f: f32, %n: none, %c: !seq.clock,
                           %t: tensor<2xi8>, %clk: !seq.clock, %go: i1) {
  %o:5, %done = pipeline.unscheduled(%a = %i : index, %b = %f : f32,
      %cc = %n : none, %dd = %c : !seq.clock, %ee = %t : tensor<2xi8>)
      clock(%clk) go(%go) entryEn(%e)
      -> (a : index, b : f32, c : none, d : !seq.clock, e : tensor<2xi8>) {
    pipeline.return %a, %b, %cc, %dd, %ee
        : index, f32, none, !seq.clock, tensor<2xi8>
  }
  return
}

// -----

func.func @token_input(%t: !token.token, %clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op operand #0 must be variadic of any non-token type, but got '!token.token'}}
  %done = pipeline.unscheduled(%a = %t : !token.token) clock(%clk) go(%go)
      entryEn(%e) -> () {
    pipeline.return
  }
  return
}

// -----

func.func @token_output(%t: !token.token, %clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.scheduled' op result #0 must be variadic of any non-token type, but got '!token.token'}}
  %out, %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e)
      -> (out : !token.token) {
    pipeline.return %t : !token.token
  }
  return
}

// -----

func.func @token_source(%t: !token.token, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @below {{'pipeline.src' op operand #0 must be any non-token type, but got '!token.token'}}
    %s = "pipeline.src"(%t) : (!token.token) -> !token.token
    pipeline.return
  }
  return
}

// -----

func.func @token_latency_result(%t: !token.token, %clk: !seq.clock, %go: i1) {
  %done = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @below {{'pipeline.latency' op result #0 must be variadic of any non-token type, but got '!token.token'}}
    %r = pipeline.latency 1 -> (!token.token) {
      pipeline.latency.return %t : !token.token
    }
    pipeline.return
  }
  return
}

// -----

func.func @token_register(%t: !token.token, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @below {{'pipeline.stage' op operand #0 must be variadic of any non-token type, but got '!token.token'}}
    pipeline.stage ^bb1 regs(%t : !token.token)
  ^bb1(%r: !token.token, %e1: i1):
    pipeline.return
  }
  return
}

// -----

// A region with 1 blocks: an empty body has none.
func.func @empty_unscheduled_body(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op region #0 ('body') failed to verify constraint: region with 1 blocks}}
  %d = "pipeline.unscheduled"(%clk, %go) <{
      inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

func.func @empty_latency_body(%clk: !seq.clock, %go: i1) {
  %done = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @below {{'pipeline.latency' op region #0 ('body') failed to verify constraint: region with 1 blocks}}
    "pipeline.latency"() <{latency = 1 : i32}> ({
    }) : () -> ()
    pipeline.return
  }
  return
}
