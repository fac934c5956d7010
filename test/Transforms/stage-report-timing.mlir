// Stage delays under the timing model: an operation the built-in table does
// not cover makes its stage's delay unknown, until the operator library
// gives it; the critical path follows the slowest chain, through a latency
// region's body delay.
// RUN: pipeline-opt --pipeline-stage-report %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=TABLE
// RUN: pipeline-opt --pipeline-stage-report="op-library=%S/Inputs/ops-pipelined-mul.json" %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=LIB
// RUN: pipeline-opt --pipeline-stage-report="json=true" %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=JSON

// TABLE:      stage delay(ns) critical path
// TABLE-NEXT: 0     unknown   arith.addi at {{.*}}:[[@LINE+15]]:10 -> arith.muli at {{.*}}:[[@LINE+16]]:10
// TABLE-NEXT: 1     3.3       pipeline.latency at {{.*}}:[[@LINE+20]]:10
// LIB:        stage delay(ns) critical path
// LIB-NEXT:   0     2.5       arith.addf at {{.*}}:[[@LINE+11]]:10
// LIB-NEXT:   1     0.8       pipeline.latency at {{.*}}:[[@LINE+17]]:10
// JSON:       "criticalPath": [
// JSON:       "delayPs": null,
// JSON:       "delayPs": 3300,
func.func @timing(%x: i32, %f: f32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32, %g = %f : f32)
      clock(%clk) go(%go) entryEn(%s0_enable) -> (out : i32) {
    // The add then the multiply: 1.1 + 3.3 ns with the table, but the
    // float add is not in it. With the library, the add takes 2.5 ns, and
    // the multiply, now 0.8 ns, is shorter.
    %h = arith.addf %g, %g : f32
    %s = arith.addi %a, %a : i32
    %m = arith.muli %s, %a : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %v = pipeline.src %m : i32
    %w = pipeline.src %a : i32
    %l = pipeline.latency 1 -> (i32) {
      %p = arith.muli %v, %w : i32
      pipeline.latency.return %p : i32
    }
    pipeline.stage ^bb2
  ^bb2(%s2_enable: i1):
    %r = pipeline.src %l : i32
    pipeline.return %r : i32
  }
  return %out : i32
}
