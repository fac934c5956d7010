// RUN: pipeline-opt %s -split-input-file -verify-diagnostics | FileCheck %s
// RUN: pipeline-opt %s -split-input-file -verify-diagnostics | pipeline-opt -split-input-file | FileCheck %s
// RUN: pipeline-opt %s -split-input-file -verify-diagnostics -mlir-print-op-generic | pipeline-opt -split-input-file | FileCheck %s

// pipeline.return: its textual form, its parent check and its verifier, which
// compares the operands with the pipeline's results except the last, done.

// CHECK-LABEL: func.func @round_trip
// CHECK: pipeline.return %a {tag} : i32
// CHECK: pipeline.return %a, %b {tag = 1 : i64} : i32, i8
// CHECK: pipeline.return{{$}}
// CHECK: pipeline.return {tag}{{$}}
func.func @round_trip(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) {
  %o, %d = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    pipeline.return %a {tag} : i32
  }
  %o2:2, %d2 = pipeline.scheduled(%a = %x : i32, %b = %y : i8) clock(%clk)
      go(%go) entryEn(%e) -> (p : i32, q : i8) {
    pipeline.return %a, %b {tag = 1} : i32, i8
  }
  %d3 = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    pipeline.return
  }
  %d4 = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    pipeline.return {tag}
  }
  return
}

// -----

func.func @missing_types(%x: i32, %clk: !seq.clock, %go: i1) {
  %o, %d = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    // expected-error @below {{number of operands and types do not match: got 1 operands and 0 types}}
    pipeline.return %a
  }
  return
}

// -----

func.func @outside_a_pipeline() {
  // expected-error @below {{'pipeline.return' op expects parent op to be one of 'pipeline.unscheduled, pipeline.scheduled'}}
  pipeline.return
}

// -----

func.func @in_a_latency(%x: i32, %clk: !seq.clock, %go: i1) {
  %d = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    %r = pipeline.latency 1 -> (i32) {
      // expected-error @below {{'pipeline.return' op expects parent op to be one of 'pipeline.unscheduled, pipeline.scheduled'}}
      pipeline.return %x : i32
    }
    pipeline.return
  }
  return
}

// -----

// The operand constraint runs before the verifier compares the types.
func.func @token_operand(%t: !token.token, %x: i32, %clk: !seq.clock, %go: i1) {
  %o, %d = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e)
      -> (out : i32) {
    // expected-error @below {{'pipeline.return' op operand #0 must be variadic of any non-token type, but got '!token.token'}}
    pipeline.return %t : !token.token
  }
  return
}

// -----

// A pipeline without data outputs takes a return without operands, even one
// of done's type.
func.func @no_outputs(%x: i1, %clk: !seq.clock, %go: i1) {
  %d = pipeline.unscheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @below {{'pipeline.return' op expected 0 return values, got 1.}}
    pipeline.return %x : i1
  }
  return
}

// -----

func.func @too_few(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) {
  %o:2, %d = pipeline.scheduled(%a = %x : i32, %b = %y : i8) clock(%clk)
      go(%go) entryEn(%e) -> (p : i32, q : i8) {
    // expected-error @below {{'pipeline.return' op expected 2 return values, got 1.}}
    pipeline.return %a : i32
  }
  return
}

// -----

// As many operands as results, done included, is one too many.
func.func @done_is_not_returned(%x: i32, %go: i1, %clk: !seq.clock) {
  %o, %d = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.return' op expected 1 return values, got 2.}}
    pipeline.return %a, %go : i32, i1
  }
  return
}

// -----

// Only the first mismatch is reported.
func.func @swapped(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) {
  %o:2, %d = pipeline.unscheduled(%a = %x : i32, %b = %y : i8) clock(%clk)
      go(%go) entryEn(%e) -> (p : i32, q : i8) {
    // expected-error @below {{'pipeline.return' op expected return value of type 'i32', got 'i8'.}}
    pipeline.return %b, %a : i8, i32
  }
  return
}

// -----

func.func @first_position_differs(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) {
  %o:2, %d = pipeline.scheduled(%a = %x : i32, %b = %y : i8) clock(%clk)
      go(%go) entryEn(%e) -> (p : i32, q : i8) {
    // expected-error @below {{'pipeline.return' op expected return value of type 'i32', got 'i8'.}}
    pipeline.return %b, %b : i8, i8
  }
  return
}

// -----

func.func @last_position_differs(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) {
  %o:2, %d = pipeline.unscheduled(%a = %x : i32, %b = %y : i8) clock(%clk)
      go(%go) entryEn(%e) -> (p : i32, q : i8) {
    // expected-error @below {{'pipeline.return' op expected return value of type 'i8', got 'i32'.}}
    pipeline.return %a, %a : i32, i32
  }
  return
}

// -----

// The last stage of a scheduled pipeline is checked the same way.
func.func @last_stage(%x: i32, %clk: !seq.clock, %go: i1) {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e)
      -> (out : i64) {
    pipeline.stage ^bb1 regs(%a : i32)
  ^bb1(%r: i32, %e1: i1):
    // expected-error @below {{'pipeline.return' op expected return value of type 'i64', got 'i32'.}}
    pipeline.return %r : i32
  }
  return
}
