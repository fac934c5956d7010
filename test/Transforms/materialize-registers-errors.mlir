// Pipelines that do not verify, or whose crossings no stage argument can
// carry, are reported and not rewritten. The parser's verifier is off so
// that the pass sees the invalid pipelines itself.
// RUN: pipeline-opt %s -split-input-file -verify-diagnostics -mlir-very-unsafe-disable-verifier-on-parsing -pipeline-materialize-registers

func.func @unverified(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    // expected-error @below {{'arith.addi' op operand 0 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
    %s = arith.addi %a, %a : i32
    pipeline.return %s : i32
  }
  return %out : i32
}

// -----

func.func @too_early(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op result 0 is used before it is available.}}
    %m = pipeline.latency 2 -> (i32) {
      %sq = arith.muli %a, %a : i32
      pipeline.latency.return %sq : i32
    }
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    // expected-note @below {{use was operand 0. The result is available 1 stages later than this use.}}
    %m1 = pipeline.src %m : i32
    pipeline.return %m1 : i32
  }
  return %out : i32
}

// -----

// A block that the stage chain does not reach cannot receive a value.
func.func @off_chain(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    pipeline.return %a : i32
  ^bb1(%s1_enable: i1):
    // expected-error @below {{'pipeline.src' op cannot be materialized: its input is not defined in an earlier stage of the stage chain}}
    %a1 = pipeline.src %a : i32
    pipeline.return %a1 : i32
  }
  return %out : i32
}

// -----

// The last stage is also entered from a block off the chain, which has no
// value to hand on.
func.func @two_predecessors(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  // expected-error @below {{'pipeline.scheduled' op cannot be materialized: block 1 is entered from more than one stage}}
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %a1 = pipeline.src %a : i32
    pipeline.return %a1 : i32
  ^bb2(%s2_enable: i1):
    pipeline.stage ^bb1
  }
  return %out : i32
}

// -----

// Folding the inner source would make the inner pipeline, in outer stage 1,
// read a value of outer stage 0 directly.
func.func @enclosing(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %v = arith.addi %a, %a : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %in, %in_done = pipeline.scheduled() clock(%clk) go(%go)
        entryEn(%t0_enable) -> (r : i32) {
      // expected-error @below {{'pipeline.src' op cannot be materialized: its input crosses stages of an enclosing pipeline}}
      %v1 = pipeline.src %v : i32
      pipeline.return %v1 : i32
    }
    pipeline.return %in : i32
  }
  return %out : i32
}
