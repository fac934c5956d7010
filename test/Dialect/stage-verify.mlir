// RUN: pipeline-opt %s -split-input-file -verify-diagnostics | FileCheck %s

// The target stage takes the registers, then the passthroughs, then its
// enable. Unnamed registers carry empty names.

// CHECK-LABEL: func.func @matching_target
// CHECK: pipeline.stage ^bb1 regs(%{{.*}} : i32 gated by [%{{.*}}], %{{.*}} : i8) pass(%{{.*}} : i1)
// CHECK: pipeline.stage ^bb2 {{$}}
func.func @matching_target(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32, %b = %y : i8) clock(%clk) go(%go)
      entryEn(%s0) -> () {
    pipeline.stage ^bb1 regs(%a : i32 gated by [%s0], %b : i8) pass(%s0 : i1)
  ^bb1(%ra: i32, %rb: i8, %p: i1, %s1: i1):
    pipeline.stage ^bb2
  ^bb2(%s2: si1):
    pipeline.return
  }
  return
}

// -----

func.func @too_many_target_arguments(%x: i32, %y: i8, %clk: !seq.clock,
                                     %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32, %b = %y : i8) clock(%clk) go(%go)
      entryEn(%s0) -> () {
    // expected-error @+1 {{'pipeline.stage' op expected 3 arguments in the target stage, got 4.}}
    pipeline.stage ^bb1 regs(%a : i32, %b : i8) pass(%s0 : i1)
  ^bb1(%ra: i32, %rb: i8, %p: i1, %extra: i1, %s1: i1):
    pipeline.return
  }
  return
}

// -----

// The count is checked first, before the types and the attribute sizes.

func.func @too_few_target_arguments(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    // expected-error @+1 {{'pipeline.stage' op expected 2 arguments in the target stage, got 0.}}
    "pipeline.stage"(%a, %s0)[^bb1] <{clockGatesPerRegister = [0, 0, 0],
        registerNames = [], passthroughNames = ["p", "q"],
        operandSegmentSizes = array<i32: 1, 1, 0>}> : (i32, i1) -> ()
  ^bb1(%s1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @target_argument_type(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32, %b = %y : i8) clock(%clk) go(%go)
      entryEn(%s0) -> () {
    // expected-error @+1 {{'pipeline.stage' op expected target stage argument 1 to have type 'i8', got 'i16'.}}
    "pipeline.stage"(%a, %b, %s0)[^bb1] <{clockGatesPerRegister = [],
        operandSegmentSizes = array<i32: 2, 1, 0>}> : (i32, i8, i1) -> ()
  ^bb1(%ra: i32, %rb: i16, %p: i1, %s1: i1):
    pipeline.return
  }
  return
}

// -----

// A passthrough's type is checked at its position after the registers.

func.func @passthrough_type(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32, %b = %y : i8) clock(%clk) go(%go)
      entryEn(%s0) -> () {
    // expected-error @+1 {{'pipeline.stage' op expected target stage argument 1 to have type 'i8', got 'i32'.}}
    pipeline.stage ^bb1 regs(%a : i32) pass(%b : i8)
  ^bb1(%ra: i32, %p: i32, %s1: i1):
    pipeline.return
  }
  return
}

// -----

// One entry too many fails even though every entry is 0.

func.func @clock_gate_counts_size(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    // expected-error @+1 {{'pipeline.stage' op expected clockGatesPerRegister to be equally sized to the number of registers.}}
    "pipeline.stage"(%a)[^bb1] <{clockGatesPerRegister = [0, 0],
        registerNames = [], passthroughNames = ["p"],
        operandSegmentSizes = array<i32: 1, 0, 0>}> : (i32) -> ()
  ^bb1(%r: i32, %s1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @register_names_size(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    // expected-error @+1 {{'pipeline.stage' op expected registerNames to be equally sized to the number of registers.}}
    "pipeline.stage"(%a)[^bb1] <{clockGatesPerRegister = [1],
        registerNames = ["r", "s"], passthroughNames = ["p"],
        operandSegmentSizes = array<i32: 1, 0, 0>}> : (i32) -> ()
  ^bb1(%r: i32, %s1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @passthrough_names_size(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    // expected-error @+1 {{'pipeline.stage' op expected passthroughNames to be equally sized to the number of passthroughs.}}
    "pipeline.stage"(%a, %a)[^bb1] <{clockGatesPerRegister = [1],
        registerNames = [""], passthroughNames = [],
        operandSegmentSizes = array<i32: 1, 1, 0>}> : (i32, i32) -> ()
  ^bb1(%r: i32, %p: i32, %s1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @clock_gate_counts_sum(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    // expected-error @+1 {{'pipeline.stage' op expected the entries of clockGatesPerRegister to be non-negative and to add up to the number of clock gates.}}
    "pipeline.stage"(%a, %s0)[^bb1] <{clockGatesPerRegister = [2],
        operandSegmentSizes = array<i32: 1, 0, 1>}> : (i32, i1) -> ()
  ^bb1(%r: i32, %s1: i1):
    pipeline.return
  }
  return
}

// -----

// The entries add up to the number of clock gates, but one is negative.

func.func @negative_clock_gate_count(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    // expected-error @+1 {{'pipeline.stage' op expected the entries of clockGatesPerRegister to be non-negative and to add up to the number of clock gates.}}
    "pipeline.stage"(%a, %a, %s0)[^bb1] <{clockGatesPerRegister = [2, -1],
        operandSegmentSizes = array<i32: 2, 0, 1>}> : (i32, i32, i1) -> ()
  ^bb1(%r0: i32, %r1: i32, %s1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @stage_outside_pipeline() {
  // expected-error @+1 {{'pipeline.stage' op expects parent op 'pipeline.scheduled'}}
  pipeline.stage ^bb1
^bb1:
  return
}
