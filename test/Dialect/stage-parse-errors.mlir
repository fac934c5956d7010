// RUN: pipeline-opt %s -split-input-file -verify-diagnostics

func.func @empty_register_name(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%en) -> () {
    // expected-error @+1 {{name cannot be empty}}
    pipeline.stage ^bb1 regs("" = %a : i32)
  ^bb1(%r: i32, %en1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @empty_passthrough_name(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%en) -> () {
    // expected-error @+1 {{name cannot be empty}}
    pipeline.stage ^bb1 pass("" = %a : i32)
  ^bb1(%p: i32, %en1: i1):
    pipeline.return
  }
  return
}

// -----

// The parser's own error comes first, then the one that says why.
func.func @name_without_equal(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%en) -> () {
    // expected-error @+2 {{expected '=' after name}}
    // expected-error @+1 {{expected '='}}
    pipeline.stage ^bb1 regs("x" %a : i32)
  ^bb1(%r: i32, %en1: i1):
    pipeline.return
  }
  return
}

// -----

// The register group comes before the passthrough group: after `pass(...)`
// the operation is complete and `regs` starts a new one.
func.func @passthroughs_before_registers(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%en) -> () {
    // expected-error @+2 {{custom op 'regs'}}
    // expected-note @+1 {{Available dialects}}
    pipeline.stage ^bb1 pass(%a : i32) regs(%a : i32)
  ^bb1(%r: i32, %p: i32, %en1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @gated_without_by(%x: i32, %clk: !seq.clock, %go: i1, %g: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%en) -> () {
    // expected-error @+1 {{expected 'by'}}
    pipeline.stage ^bb1 regs(%a : i32 gated [%g])
  ^bb1(%r: i32, %en1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @register_without_type(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%en) -> () {
    // expected-error @+1 {{expected ':'}}
    pipeline.stage ^bb1 regs(%a)
  ^bb1(%r: i32, %en1: i1):
    pipeline.return
  }
  return
}

// -----

// Clock gates carry no written type; they are read as i1.
func.func @clock_gate_not_i1(%x: i32, %clk: !seq.clock, %go: i1) {
  // expected-note @+1 {{prior use here}}
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%en) -> () {
    // expected-error @+1 {{use of value '%a' expects different type than prior uses: 'i1' vs 'i32'}}
    pipeline.stage ^bb1 regs(%a : i32 gated by [%a])
  ^bb1(%r: i32, %en1: i1):
    pipeline.return
  }
  return
}

// -----

// The inherent attributes written in the dictionary are checked while
// parsing, each against its own constraint and in the order of their names:
// clockGatesPerRegister, passthroughNames, registerNames.
func.func @register_names_not_strings(%clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) -> () {
    // expected-error @+1 {{'pipeline.stage' op attribute 'registerNames' failed to satisfy constraint: string array attribute}}
    pipeline.stage ^bb1 {registerNames = 3}
  ^bb1(%en1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @passthrough_names_not_strings(%clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) -> () {
    // expected-error @+1 {{'pipeline.stage' op attribute 'passthroughNames' failed to satisfy constraint: string array attribute}}
    pipeline.stage ^bb1 {registerNames = 3, passthroughNames = [1]}
  ^bb1(%en1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @clock_gate_counts_not_i64(%clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%en) -> () {
    // expected-error @+1 {{'pipeline.stage' op attribute 'clockGatesPerRegister' failed to satisfy constraint: 64-bit integer array attribute}}
    pipeline.stage ^bb1 {clockGatesPerRegister = [0 : i32], passthroughNames = [1]}
  ^bb1(%en1: i1):
    pipeline.return
  }
  return
}
