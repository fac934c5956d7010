// RUN: pipeline-translate --export-verilog -split-input-file -verify-diagnostics %s

// expected-error @+2 {{cannot export an unscheduled pipeline to SystemVerilog; schedule it first}}
func.func @unscheduled(%x: i32, %clk: !seq.clock, %go: i1) -> (i32, i1) {
  %o, %d = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0) -> (out : i32) {
    pipeline.return %a : i32
  }
  return %o, %d : i32, i1
}

// -----

func.func @float(%x: i32, %clk: !seq.clock, %go: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0) -> (out : i32) {
    // expected-error @+1 {{'arith.sitofp' cannot be exported to SystemVerilog: only arith integer operations have a hardware form}}
    %f = arith.sitofp %a : i32 to f32
    %r = arith.fptosi %f : f32 to i32
    pipeline.return %r : i32
  }
  return %o, %d : i32, i1
}

// -----

// expected-error @+2 {{cannot export a port of type 'f32' to SystemVerilog}}
func.func @float_port(%x: f32, %clk: !seq.clock, %go: i1) -> (f32, i1) {
  %o, %d = pipeline.scheduled(%a = %x : f32) clock(%clk) go(%go) entryEn(%s0) -> (out : f32) {
    pipeline.return %a : f32
  }
  return %o, %d : f32, i1
}

// -----

func.func @vector(%x: i8, %clk: !seq.clock, %go: i1) -> (i8, i1) {
  %o, %d = pipeline.scheduled(%a = %x : i8) clock(%clk) go(%go) entryEn(%s0) -> (out : i8) {
    // expected-error @+1 {{'arith.constant' cannot be exported to SystemVerilog: type 'vector<2xi8>' has no hardware form}}
    %c = arith.constant dense<1> : vector<2xi8>
    %r = arith.addi %c, %c : vector<2xi8>
    pipeline.return %a : i8
  }
  return %o, %d : i8, i1
}

// -----

func.func private @callee(i32) -> i32

func.func @call(%x: i32, %clk: !seq.clock, %go: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0) -> (out : i32) {
    // expected-error @+1 {{'func.call' cannot be exported to SystemVerilog: only arith integer operations have a hardware form}}
    %r = func.call @callee(%a) : (i32) -> i32
    pipeline.return %r : i32
  }
  return %o, %d : i32, i1
}

// -----

// expected-error @+2 {{cannot export a port of type 'i0' to SystemVerilog: an integer of width 0 carries no bits; give it a width of at least 1}}
func.func @zero_width(%x: i0, %clk: !seq.clock, %go: i1) -> i0 {
  %o, %d = pipeline.scheduled(%a = %x : i0) clock(%clk) go(%go) entryEn(%e) -> (out : i0) {
    pipeline.return %a : i0
  }
  return %o : i0
}

// -----

// The translation driver verifies what it parses, so the export's own
// preparation does not verify again: a pipeline that does not verify is
// still reported.
func.func @unverified(%x: i32, %clk: !seq.clock, %go: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0) -> (out : i32) {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    // expected-error @below {{'arith.addi' op operand 0 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
    %s = arith.addi %a, %a : i32
    pipeline.return %s : i32
  }
  return %o, %d : i32, i1
}
