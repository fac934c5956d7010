// The latency verifier runs before the stage terminator after it is
// verified, and asks that terminator for its passthroughs. Segment sizes
// that do not fit the terminator's operands must not be trusted: they used
// to make the lookup read past the operands.
// RUN: pipeline-opt %s -split-input-file -verify-diagnostics

func.func @segments_beyond_operands(%x: i32, %clk: !seq.clock, %go: i1) {
  %0:2 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["a"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = ["o"]}> ({
  ^bb0(%a: i32, %e: i1):
    // expected-error @+1 {{'pipeline.latency' op result 0 is used before it is available.}}
    %1 = "pipeline.latency"() <{latency = 1 : i32}> ({
      "pipeline.latency.return"(%a) : (i32) -> ()
    }) : () -> i32
    // expected-note @+1 {{use was operand 0. The result is available 1 stages later than this use.}}
    "pipeline.stage"(%1)[^bb1] <{clockGatesPerRegister = [], operandSegmentSizes = array<i32: 1000, 1000, 0>}> : (i32) -> ()
  ^bb1(%p: i32, %e1: i1):
    "pipeline.return"(%p) : (i32) -> ()
  }) : (i32, !seq.clock, i1) -> (i32, i1)
  return
}

// -----

func.func @negative_segments(%x: i32, %clk: !seq.clock, %go: i1) {
  %0:2 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["a"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = ["o"]}> ({
  ^bb0(%a: i32, %e: i1):
    // expected-error @+1 {{'pipeline.latency' op result 0 is used before it is available.}}
    %1 = "pipeline.latency"() <{latency = 1 : i32}> ({
      "pipeline.latency.return"(%a) : (i32) -> ()
    }) : () -> i32
    // expected-note @+1 {{use was operand 0. The result is available 1 stages later than this use.}}
    "pipeline.stage"(%1)[^bb1] <{clockGatesPerRegister = [], operandSegmentSizes = array<i32: -1, 2, 0>}> : (i32) -> ()
  ^bb1(%p: i32, %e1: i1):
    "pipeline.return"(%p) : (i32) -> ()
  }) : (i32, !seq.clock, i1) -> (i32, i1)
  return
}

// -----

// With segment sizes that fit, the passthrough is accepted and the
// terminator's own check reports what is wrong with it.
func.func @fitting_segments(%x: i32, %clk: !seq.clock, %go: i1) {
  %0:2 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["a"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = ["o"]}> ({
  ^bb0(%a: i32, %e: i1):
    %1 = "pipeline.latency"() <{latency = 1 : i32}> ({
      "pipeline.latency.return"(%a) : (i32) -> ()
    }) : () -> i32
    // expected-error @+1 {{'pipeline.stage' op expected clockGatesPerRegister to be equally sized to the number of registers.}}
    "pipeline.stage"(%1)[^bb1] <{clockGatesPerRegister = [0], operandSegmentSizes = array<i32: 0, 1, 0>}> : (i32) -> ()
  ^bb1(%p: i32, %e1: i1):
    "pipeline.return"(%p) : (i32) -> ()
  }) : (i32, !seq.clock, i1) -> (i32, i1)
  return
}
