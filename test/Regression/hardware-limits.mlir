// The hardware flow's limits: the scheduler, the simulator (timed and
// untimed) and the SystemVerilog export refuse a latency of more than 100000
// cycles with the same message, before any work in proportion to it; the
// scheduler refuses a schedule of more than 1000000 stages. A latency at the
// limit simulates.
// RUN: not pipeline-sim %s -split-input-file --random=2 -o /dev/null 2>&1 | FileCheck %s --check-prefixes=LATENCY,SIM
// RUN: not pipeline-sim %s -split-input-file --untimed --random=2 -o /dev/null 2>&1 | FileCheck %s --check-prefixes=LATENCY,UNTIMED
// RUN: not pipeline-translate --export-verilog %s -split-input-file -o /dev/null 2>&1 | FileCheck %s --check-prefixes=LATENCY,EXPORT
// RUN: not pipeline-opt --pipeline-schedule %s -split-input-file -o /dev/null 2>&1 | FileCheck %s --check-prefixes=SCHEDULE

// LATENCY: error: 'pipeline.latency' op latency 100001 is more than the limit of 100000 cycles
func.func @over(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %r = pipeline.latency 100001 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.return %a : i32
  }
  return %out : i32
}

// -----

// SCHEDULE: error: 'pipeline.latency' op latency 100001 is more than the limit of 100000 cycles
// UNTIMED: error: 'pipeline.latency' op latency 100001 is more than the limit of 100000 cycles
// EXPORT: error: cannot export an unscheduled pipeline to SystemVerilog; schedule it first
func.func @over_unscheduled(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %r = pipeline.latency 100001 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.return %r : i32
  }
  return %out : i32
}

// -----

// Ten latencies of 100000 in a row end in stage 1000000.
// SCHEDULE: error: 'pipeline.unscheduled' op needs 1000001 stages, more than the limit of 1000000
func.func @too_many_stages(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %r0 = pipeline.latency 100000 -> (i32) { pipeline.latency.return %a : i32 }
    %r1 = pipeline.latency 100000 -> (i32) { pipeline.latency.return %r0 : i32 }
    %r2 = pipeline.latency 100000 -> (i32) { pipeline.latency.return %r1 : i32 }
    %r3 = pipeline.latency 100000 -> (i32) { pipeline.latency.return %r2 : i32 }
    %r4 = pipeline.latency 100000 -> (i32) { pipeline.latency.return %r3 : i32 }
    %r5 = pipeline.latency 100000 -> (i32) { pipeline.latency.return %r4 : i32 }
    %r6 = pipeline.latency 100000 -> (i32) { pipeline.latency.return %r5 : i32 }
    %r7 = pipeline.latency 100000 -> (i32) { pipeline.latency.return %r6 : i32 }
    %r8 = pipeline.latency 100000 -> (i32) { pipeline.latency.return %r7 : i32 }
    %r9 = pipeline.latency 100000 -> (i32) { pipeline.latency.return %r8 : i32 }
    pipeline.return %r9 : i32
  }
  return %out : i32
}

// -----

// At the limit: simulated, its result never ready within the run.
// SIM: pipeline-sim: 2 cycles: accepted {{[0-9]}}
// SIM-NOT: error
func.func @at_limit(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %r = pipeline.latency 100000 -> (i32) {
      pipeline.latency.return %a : i32
    }
    pipeline.return %a : i32
  }
  return %out : i32
}
