// The scheduler turns unscheduled pipelines into scheduled ones in
// `pipeline.src` form; register materialization then gives block arguments.
// RUN: pipeline-opt --pipeline-schedule %s | FileCheck %s --check-prefixes=CHECK,SDC
// RUN: pipeline-opt --pipeline-schedule=max-stages=3 %s | FileCheck %s --check-prefixes=CHECK,SDC
// RUN: pipeline-opt --pipeline-schedule=algorithm=asap %s | FileCheck %s --check-prefixes=CHECK,ASAP
// RUN: pipeline-opt --pipeline-schedule="op-library=%S/Inputs/ops-pipelined-mul.json" %s | FileCheck %s --check-prefix=LIB
// RUN: pipeline-opt --pipeline-schedule --pipeline-materialize-registers --pipeline-stage-report %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REPORT
// RUN: pipeline-opt --pipeline-schedule="op-library=%S/Inputs/ops-pipelined-mul.json" %s | pipeline-opt --pipeline-stage-report="json=true" -o /dev/null 2>&1 | FileCheck %s --check-prefix=LIBREPORT

// A later report times the schedule with the library that made it (the
// multiplies take 0.8 ns, not the built-in 3.3) against its clock period.
// LIBREPORT:      "clockPeriodPs": 5000,
// LIBREPORT:      "name": "widen",
// LIBREPORT:      "delayPs": 800,
// LIBREPORT:      "slackPs": 4200,

// Two chained 32-bit multiplies (3.3 ns each) do not fit one 5 ns stage.
// ASAP widens the 8-bit input in stage 0 and carries 64 bits; SDC carries
// the 8 bits and widens them where the sum needs them.
// CHECK-LABEL: func.func @widen
// CHECK:         pipeline.scheduled "widen"(%a = %{{.*}} : i8, %b = %{{.*}} : i32) clock(%{{.*}}) go(%{{.*}}) entryEn(%s0_enable)  {pipeline.schedule = {clock_period_ps = 5000 : i64}} -> (out : i64) {
// CHECK-NEXT:      %[[M:.*]] = arith.muli %b, %b : i32
// ASAP-NEXT:       %[[W:.*]] = arith.extui %a : i8 to i64
// CHECK-NEXT:      pipeline.stage ^bb1
// CHECK-NEXT:    ^bb1(%s1_enable: i1):
// SDC-NEXT:        %[[A:.*]] = pipeline.src %a : i8
// SDC-NEXT:        %[[W:.*]] = arith.extui %[[A]] : i8 to i64
// CHECK-NEXT:      %[[M1:.*]] = pipeline.src %[[M]] : i32
// CHECK-NEXT:      %[[N:.*]] = arith.muli %[[M1]], %[[M1]] : i32
// CHECK-NEXT:      %[[NW:.*]] = arith.extui %[[N]] : i32 to i64
// ASAP-NEXT:       %[[W1:.*]] = pipeline.src %[[W]] : i64
// ASAP-NEXT:       %[[S:.*]] = arith.addi %[[W1]], %[[NW]] : i64
// SDC-NEXT:        %[[S:.*]] = arith.addi %[[W]], %[[NW]] : i64
// CHECK-NEXT:      pipeline.return %[[S]] : i64
func.func @widen(%x: i8, %y: i32, %clk: !seq.clock, %go: i1) -> i64 {
  %out, %done = pipeline.unscheduled "widen"(%a = %x : i8, %b = %y : i32)
      clock(%clk) go(%go) entryEn(%e) -> (out : i64) {
    %s = arith.addi %w, %nw : i64
    %nw = arith.extui %n : i32 to i64
    %n = arith.muli %m, %m : i32
    %m = arith.muli %b, %b : i32
    %w = arith.extui %a : i8 to i64
    pipeline.return %s : i64
  }
  return %out : i64
}

// A stall signal, a discardable attribute, a constant and a value from
// outside: the stall stays (every stage follows it, no stallability), the
// attribute is kept, constants and outside values need no source. With the
// library, the 32-bit multiply takes two cycles in a latency region of its
// own, whose result passes two stage boundaries before the add; the 8-bit
// one stays combinational.
// CHECK-LABEL: func.func @library
// CHECK:         pipeline.scheduled "lib"(%a = %{{.*}} : i32, %b = %{{.*}} : i8) stall(%{{.*}}) clock(%{{.*}}) go(%{{.*}}) entryEn(%s0_enable)  {pipeline.schedule = {clock_period_ps = 5000 : i64}, tag = "kept"} -> (wide : i32, narrow : i8) {
// CHECK-NEXT:      %[[C3:.*]] = arith.constant 3 : i32
// CHECK-NEXT:      %[[M:.*]] = arith.muli %a, %[[C3]] : i32
// CHECK-NEXT:      %[[P:.*]] = arith.muli %b, %b : i8
// CHECK-NEXT:      %[[S:.*]] = arith.addi %[[M]], %{{.*}} : i32
// CHECK-NEXT:      pipeline.return %[[S]], %[[P]] : i32, i8
// LIB-LABEL:   func.func @library(
// LIB:             %[[C3:.*]] = arith.constant 3 : i32
// LIB-NEXT:        %[[L:.*]] = pipeline.latency 2 -> (i32) {
// LIB-NEXT:          %[[M:.*]] = arith.muli %a, %[[C3]] : i32
// LIB-NEXT:          pipeline.latency.return %[[M]] : i32
// LIB-NEXT:        }
// LIB-NEXT:        %[[P:.*]] = arith.muli %b, %b : i8
// LIB-NEXT:        pipeline.stage ^bb1
// LIB-NEXT:      ^bb1(%s1_enable: i1):
// LIB-NEXT:        pipeline.stage ^bb2
// LIB-NEXT:      ^bb2(%s2_enable: i1):
// LIB-NEXT:        %[[L2:.*]] = pipeline.src %[[L]] : i32
// LIB-NEXT:        %[[S:.*]] = arith.addi %[[L2]], %arg2 : i32
// LIB-NEXT:        %[[P2:.*]] = pipeline.src %[[P]] : i8
// LIB-NEXT:        pipeline.return %[[S]], %[[P2]] : i32, i8
func.func @library(%x: i32, %y: i8, %k: i32, %clk: !seq.clock, %go: i1,
                   %stall: i1) -> (i32, i8) {
  %o0, %o1, %done = pipeline.unscheduled "lib"(%a = %x : i32, %b = %y : i8)
      stall(%stall) clock(%clk) go(%go) entryEn(%e) {tag = "kept"}
      -> (wide : i32, narrow : i8) {
    %c3 = arith.constant 3 : i32
    %m = arith.muli %a, %c3 : i32
    %s = arith.addi %m, %k : i32
    %p = arith.muli %b, %b : i8
    pipeline.return %s, %p : i32, i8
  }
  return %o0, %o1 : i32, i8
}

// An existing latency region keeps its latency; the add waits for it, and
// the entry enable, used late, is carried like an input.
// CHECK-LABEL: func.func @latency
// CHECK:         %[[L:.*]] = pipeline.latency 2 -> (i32) {
// CHECK:         pipeline.stage ^bb1
// CHECK:         pipeline.stage ^bb2
// CHECK-NEXT:    ^bb2(%s2_enable: i1):
// CHECK-NEXT:      %[[L2:.*]] = pipeline.src %[[L]] : i32
// CHECK-NEXT:      %[[B:.*]] = pipeline.src %b : i32
// CHECK-NEXT:      %[[R:.*]] = arith.addi %[[L2]], %[[B]] : i32
// CHECK-NEXT:      %[[E:.*]] = pipeline.src %s0_enable : i1
// CHECK-NEXT:      %[[S:.*]] = arith.select %[[E]], %[[R]], %[[B]] : i32
// CHECK-NEXT:      pipeline.return %[[R]], %[[S]] : i32, i32
func.func @latency(%x: i32, %y: i32, %clk: !seq.clock, %go: i1) -> (i32, i32) {
  %o0, %o1, %done = pipeline.unscheduled(%a = %x : i32, %b = %y : i32)
      clock(%clk) go(%go) entryEn(%e) -> (sum : i32, sel : i32) {
    %sq = pipeline.latency 2 -> (i32) {
      %m = arith.muli %a, %a : i32
      pipeline.latency.return %m : i32
    }
    %r = arith.addi %sq, %b : i32
    %s = arith.select %e, %r, %b : i32
    pipeline.return %r, %s : i32, i32
  }
  return %o0, %o1 : i32, i32
}

// A stage-invariant value (computed only from outside values) is a wire
// that every stage may read: it goes to the first stage, the late add reads
// it without a source, and no register carries it. Its delay is real in the
// stage that reads it: the stage-1 path starts with the xor and multiply of
// stage 0.
// CHECK-LABEL: func.func @invariant
// CHECK:         pipeline.scheduled "inv"(%a = %{{.*}} : i32)
// CHECK-NEXT:      %[[X:.*]] = arith.xori %arg1, %arg2 : i32
// CHECK-NEXT:      %[[T:.*]] = arith.muli %[[X]], %arg2 : i32
// CHECK-NEXT:      %[[M:.*]] = arith.muli %a, %a : i32
// CHECK-NEXT:      pipeline.stage ^bb1
// CHECK-NEXT:    ^bb1(%s1_enable: i1):
// CHECK-NEXT:      %[[M1:.*]] = pipeline.src %[[M]] : i32
// CHECK-NEXT:      %[[N:.*]] = arith.muli %[[M1]], %[[M1]] : i32
// CHECK-NEXT:      %[[S:.*]] = arith.addi %[[N]], %[[T]] : i32
// CHECK-NEXT:      pipeline.return %[[S]] : i32
func.func @invariant(%x: i32, %k: i32, %j: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled "inv"(%a = %x : i32)
      clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %s = arith.addi %n, %t : i32
    %n = arith.muli %m, %m : i32
    %m = arith.muli %a, %a : i32
    %t = arith.muli %t0, %j : i32
    %t0 = arith.xori %k, %j : i32
    pipeline.return %s : i32
  }
  return %out : i32
}

// After materialization the register bits are what the schedule promised:
// widen carries 8 + 32 bits, latency carries b twice and the enable twice,
// and its multiply's two latency registers hold 64 bits more. Each stage's
// slack is that of the clock period the schedule was made for.
// REPORT:      pipeline #0 "widen" (scheduled, materialized)
// REPORT:      totals: stages 2, ops 5, regs 2 (40 bits, 0 gated)
// REPORT-NEXT: scheduled for a clock period of 5 ns
// REPORT-NEXT: stage delay(ns) slack(ns) critical path
// REPORT-NEXT: 0     3.3       1.7
// REPORT-NEXT: 1     4.5       0.5       arith.muli at {{.*}} -> arith.extui at {{.*}} -> arith.addi at {{.*}}
// REPORT:      pipeline #1 "lib" (scheduled, not materialized)
// REPORT:      totals: stages 1, ops 4, regs 0 (0 bits, 0 gated)
// REPORT:      pipeline #2 (scheduled, materialized)
// REPORT:      totals: stages 3, ops 4, regs 4 (66 bits, 0 gated), pass 2, srcs 0, latency ops 1 (64 register bits), register bits 130{{$}}
// REPORT:      pipeline #3 "inv" (scheduled, materialized)
// REPORT:      totals: stages 2, ops 5, regs 1 (32 bits, 0 gated)
// REPORT:      stage delay(ns) slack(ns) critical path
// REPORT-NEXT: 0     3.4       1.6       arith.xori at {{.*}} -> arith.muli at {{.*}}
// REPORT-NEXT: 1     4.5       0.5       arith.xori at {{.*}} -> arith.muli at {{.*}} -> arith.addi at {{.*}}
