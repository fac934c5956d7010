// RUN: pipeline-sim %s -split-input-file -verify-diagnostics --random=4 -o /dev/null

func.func @unsupported_op(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @+1 {{cannot simulate 'arith.mulsi_extended': only arith integer operations are supported}}
    %lo, %hi = arith.mulsi_extended %a, %a : i32
    pipeline.return %lo : i32
  }
  return %o : i32
}

// -----

func.func @other_dialect(%x: i32, %c: i1, %clk: !seq.clock, %go: i1) -> i32 {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // expected-error @+1 {{cannot simulate 'cf.assert'}}
    cf.assert %e, "never"
    pipeline.return %a : i32
  }
  return %o : i32
}

// -----

func.func @float_value(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    // A float constant nobody uses is no obstacle.
    %unused = arith.constant 2.0 : f32
    %f = arith.constant 1.0 : f64
    // expected-error @+1 {{cannot simulate a value of type 'f64': only signless integers and index are supported}}
    %s = arith.select %e, %f, %f : f64
    pipeline.return %a : i32
  }
  return %o : i32
}

// -----

// expected-error @+1 {{cannot simulate a value of type 'f32'}}
func.func @float_outside_value(%x: i32, %f: f32, %clk: !seq.clock, %go: i1) -> f32 {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : f32) {
    pipeline.return %f : f32
  }
  return %o : f32
}

// -----

func.func @float_output(%x: i32, %clk: !seq.clock, %go: i1) -> f32 {
  // expected-error @+1 {{cannot simulate output 0 of type 'f32'}}
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : f32) {
    %f = arith.constant 1.0 : f32
    pipeline.return %f : f32
  }
  return %o : f32
}

// -----

func.func @unscheduled(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  // expected-error @+1 {{an unscheduled pipeline has no cycles to simulate; evaluate it untimed}}
  %o, %d = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    pipeline.return %a : i32
  }
  return %o : i32
}

// -----

// A pipeline that does not verify is reported by the verifier.
func.func @cross_stage(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e0) -> (out : i32) {
    %b = arith.addi %a, %a : i32
    pipeline.stage ^bb1 regs(%b : i32)
  ^bb1(%r: i32, %e1: i1):
    // expected-error @+1 {{operand 1 is defined in a different stage}}
    %c = arith.addi %r, %b : i32
    pipeline.return %c : i32
  }
  return %o : i32
}

// -----

// A zero-width integer is signless, but carries nothing.
func.func @zero_width(%x: i0, %clk: !seq.clock, %go: i1) -> i0 {
  // expected-error @+1 {{cannot simulate a value of type 'i0': an integer of width 0 carries no bits; give it a width of at least 1}}
  %o, %d = pipeline.scheduled(%a = %x : i0) clock(%clk) go(%go) entryEn(%e) -> (out : i0) {
    pipeline.return %a : i0
  }
  return %o : i0
}
