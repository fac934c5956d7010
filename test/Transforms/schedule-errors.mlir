// What the scheduler cannot do is reported on the operation or pipeline at
// fault; the pass then fails and leaves the IR as it was.
// RUN: pipeline-opt --pipeline-schedule="clock-period=5 max-stages=2" %s -split-input-file -verify-diagnostics

// An operation that the timing model does not know: floating point is not in
// the built-in table.
func.func @unknown(%x: f32, %clk: !seq.clock, %go: i1) -> f32 {
  %out, %done = pipeline.unscheduled(%a = %x : f32) clock(%clk) go(%go)
      entryEn(%e) -> (out : f32) {
    // expected-error @below {{'arith.addf' op is not covered by the timing model: give its delay and latency in the operator library}}
    %s = arith.addf %a, %a : f32
    pipeline.return %s : f32
  }
  return %out : f32
}

// -----

// Inside a latency region as well; the table covers signless integers only.
func.func @unknown_in_latency(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %l = pipeline.latency 1 -> (i32) {
      // expected-error @below {{'arith.index_cast' op is not covered by the timing model}}
      %i = arith.index_cast %a : i32 to index
      %c = arith.index_cast %i : index to i32
      pipeline.latency.return %c : i32
    }
    pipeline.return %l : i32
  }
  return %out : i32
}

// -----

// A 32-bit division takes 42.7 ns in the built-in table (427 gate levels);
// the slowest operation, a 64-bit remainder scaled from the widest divider
// measured, decides the smallest period.
func.func @slow(%x: i32, %y: i64, %clk: !seq.clock, %go: i1) -> (i32, i64) {
  %o0, %o1, %done = pipeline.unscheduled(%a = %x : i32, %b = %y : i64)
      clock(%clk) go(%go) entryEn(%e) -> (q : i32, r : i64) {
    // expected-error @below {{'arith.divui' op takes 42.7 ns, longer than the clock period of 5 ns (it has no latency); the smallest clock period that fits every operation is 106.1 ns}}
    %q = arith.divui %a, %a : i32
    %r = arith.remsi %b, %b : i64
    pipeline.return %q, %r : i32, i64
  }
  return %o0, %o1 : i32, i64
}

// -----

// A stage-invariant value is a wire into every stage that reads it: its
// delay counts, in front of the operations using it.
func.func @slow_invariant(%x: i32, %k: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %t = arith.muli %k, %k : i32
    // expected-error @below {{'arith.muli' op takes 3.3 ns after stage-invariant operands that arrive at 3.3 ns, a path of 6.6 ns, longer than the clock period of 5 ns (it has no latency); the smallest clock period that fits every operation is 7.7 ns}}
    %u = arith.muli %t, %k : i32
    %s = arith.addi %u, %a : i32
    pipeline.return %s : i32
  }
  return %out : i32
}

// -----

// A latency region whose body is slower than the period in front of its
// first register.
func.func @slow_latency(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    // expected-error @below {{'pipeline.latency' op takes 6.6 ns in front of its first register, longer than the clock period of 5 ns; the smallest clock period that fits every operation is 6.6 ns}}
    %l = pipeline.latency 3 -> (i32) {
      %m = arith.muli %a, %a : i32
      %n = arith.muli %m, %a : i32
      pipeline.latency.return %n : i32
    }
    pipeline.return %l : i32
  }
  return %out : i32
}

// -----

// A dependence cycle through the graph region, reported with every operation
// on it.
func.func @cycle(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  // expected-error @below {{'pipeline.unscheduled' op has a dependence cycle in its graph region: 'arith.addi' -> 'arith.xori' -> 'arith.addi'}}
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %f = arith.andi %a, %a : i32
    // expected-note @below {{on the cycle}}
    %p = arith.addi %q, %f : i32
    // expected-note @below {{on the cycle}}
    %q = arith.xori %p, %a : i32
    pipeline.return %q : i32
  }
  return %out : i32
}

// -----

// Three chained multiplies need three stages at 5 ns.
func.func @too_few_stages(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  // expected-error @below {{'pipeline.unscheduled' op needs 3 stages, more than max-stages=2}}
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %m = arith.muli %a, %a : i32
    %n = arith.muli %m, %a : i32
    %o = arith.muli %n, %a : i32
    pipeline.return %o : i32
  }
  return %out : i32
}
