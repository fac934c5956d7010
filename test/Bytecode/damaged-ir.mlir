// RUN: pipeline-opt %s -split-input-file -verify-diagnostics

// Damaged bytecode can read back as IR that no parser of the custom form
// makes. Written here in the generic form, such IR is rejected with a
// diagnostic or printed; it never crashes the verifiers or the printers.

// A stage terminator without a successor ends the stage walk of the pipeline
// verifier; the terminator's own verifier rejects it.
func.func @stage_without_successor(%clk: !seq.clock, %go: i1) {
  %d = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @below {{'pipeline.stage' op requires 1 successor but found 0}}
    "pipeline.stage"() <{clockGatesPerRegister = [], operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
  }
  return
}

// -----

// The latency verifier walks the same chain before the terminator has been
// verified.
func.func @latency_before_stage_without_successor(%clk: !seq.clock, %go: i1) {
  %d = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    // expected-error @below {{'pipeline.latency' op result 0 is used before it is available.}}
    %r = pipeline.latency 2 -> (i1) {
      pipeline.latency.return %e : i1
    }
    "pipeline.stage"() <{clockGatesPerRegister = [], operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
  ^bb1(%e1: i1):
    // expected-note @below {{use was operand 0. The result is available 2 stages later than this use.}}
    %v = pipeline.src %r : i1
    pipeline.return
  }
  return
}

// -----

// The generated verifier counts the optional operand groups but not the
// required `clock` and `go`, so segment sizes may move `go` into `reset` or
// `stall`. The printer would show such a group as `go()`, which does not
// parse back, so the pipeline verifier rejects it.
func.func @scheduled_without_go(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.scheduled' op expected one clock operand and one go operand.}}
  %d = "pipeline.scheduled"(%clk, %go) <{inputNames = [], operandSegmentSizes = array<i32: 0, 0, 1, 1, 0>, outputNames = []}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

func.func @unscheduled_without_go(%clk: !seq.clock, %go: i1) {
  // expected-error @below {{'pipeline.unscheduled' op expected one clock operand and one go operand.}}
  %d2 = "pipeline.unscheduled"(%go, %clk) <{inputNames = [], operandSegmentSizes = array<i32: 0, 1, 1, 0, 0>, outputNames = []}> ({
  ^bb0(%e: i1):
    "pipeline.return"() : () -> ()
  }) : (i1, !seq.clock) -> i1
  return
}
