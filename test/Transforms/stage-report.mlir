// The text stage report: one table per pipeline in pre-order, on standard
// error by default or in the file named by `output`. The pass leaves the IR
// as it was.
// RUN: pipeline-opt --pipeline-stage-report %s -o /dev/null 2>&1 | FileCheck %s
// RUN: pipeline-opt %s -o %t.plain
// RUN: pipeline-opt --pipeline-stage-report=output=%t.report %s -o %t.after 2>&1 | count 0
// RUN: diff %t.plain %t.after
// RUN: FileCheck %s --input-file=%t.report
// RUN: not pipeline-opt --pipeline-stage-report=output=%t.missing/report %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=BADPATH

// BADPATH: error: cannot open output file '{{.*}}.missing/report'

// A materialized pipeline with every stall kind but NoStallSignal, a gated
// register, a non-integer register (not counted in the bits), passthroughs, a
// latency whose result is ready in stage 3 and an unreachable block, which
// is listed but not counted in the totals. Operations count at any depth,
// terminators excluded.
// CHECK:      pipeline #0 "rich" (scheduled, materialized) at {{.*}}stage-report.mlir:[[@LINE+15]]:17
// CHECK-NEXT: stage block stall        ops regs bits latbits gated pass srcs latency{{$}}
// CHECK-NEXT: {{^}}0    0     FollowsStall 1   2    40   0       1     1    0    -{{$}}
// CHECK-NEXT: {{^}}1    1     FollowsStall 3   0    0    64      0     1    0    2 (ready in stage 3){{$}}
// CHECK-NEXT: {{^}}2    2     StallExempt  1   2    32   0       0     0    0    -{{$}}
// CHECK-NEXT: {{^}}3    3     BehindExempt 0   0    0    0       0     0    0    -{{$}}
// CHECK-NEXT: {{^}}-    4     -            1   0    0    0       0     0    0    -  unreachable{{$}}
// CHECK-NEXT: totals: stages 4, ops 5, regs 4 (72 bits, 1 gated), pass 2, srcs 0, latency ops 1 (64 register bits), register bits 136{{$}}
// CHECK-NEXT: stage delay(ns) critical path{{$}}
// CHECK-NEXT: {{^}}0    1.1       arith.addi at {{.*}}stage-report.mlir:[[@LINE+9]]:12{{$}}
// CHECK-NEXT: {{^}}1    3.3       pipeline.latency at {{.*}}stage-report.mlir:[[@LINE+12]]:10{{$}}
// CHECK-NEXT: {{^}}2    0         -{{$}}
// CHECK-NEXT: {{^}}3    0         -{{$}}
func.func @rich(%x: i32, %y: i8, %g: i1, %clk: !seq.clock, %go: i1,
                %stall: i1) -> i32 {
  %out, %done = pipeline.scheduled "rich"(%a = %x : i32, %b = %y : i8)
      stall(%stall) clock(%clk) go(%go) entryEn(%s0_enable)
      {stallability = [true, true, false, true]} -> (out : i32) {
    %sum = arith.addi %a, %a : i32
    pipeline.stage ^bb1 regs("sum" = %sum : i32 gated by [%g], %b : i8)
        pass("en" = %s0_enable : i1)
  ^bb1(%s: i32, %bb: i8, %p: i1, %s1_enable: i1):
    %w = pipeline.latency 2 -> (i32) {
      %ext = arith.extui %bb : i8 to i32
      %m = arith.muli %s, %ext : i32
      pipeline.latency.return %m : i32
    }
    pipeline.stage ^bb2 pass(%w : i32)
  ^bb2(%w2: i32, %s2_enable: i1):
    %f = arith.constant 1.0 : f32
    pipeline.stage ^bb3 regs(%w2 : i32, %f : f32)
  ^bb3(%r: i32, %rf: f32, %s3_enable: i1):
    pipeline.return %r : i32
  ^bb4(%s4_enable: i1):
    %c = arith.constant 0 : i32
    pipeline.return %c : i32
  }
  return %out : i32
}

// An unnamed pipeline before register materialization, identified by its
// position: the crossings are pipeline.src operations. The block positions
// differ from the stage indices because the region lists the stages out of
// order.
// CHECK:      pipeline #1 (scheduled, not materialized) at {{.*}}stage-report.mlir:[[@LINE+12]]:17
// CHECK-NEXT: stage block stall ops regs bits latbits gated pass srcs latency{{$}}
// CHECK-NEXT: {{^}}0    0     NoStallSignal 2   0    0    32      0     0    0    1 (ready in stage 1){{$}}
// CHECK-NEXT: {{^}}1    2     NoStallSignal 1   0    0    0       0     0    1    -{{$}}
// CHECK-NEXT: {{^}}2    1     NoStallSignal 3   0    0    0       0     0    2    -{{$}}
// CHECK-NEXT: totals: stages 3, ops 6, regs 0 (0 bits, 0 gated), pass 0, srcs 3, latency ops 1 (32 register bits), register bits 32{{$}}
// CHECK-NEXT: stage delay(ns) critical path{{$}}
// CHECK-NEXT: {{^}}0    3.3       pipeline.latency at {{.*}}stage-report.mlir:[[@LINE+7]]:11{{$}}
// CHECK-NEXT: {{^}}1    0         -{{$}}
// CHECK-NEXT: {{^}}2    1.1       arith.addi at {{.*}}stage-report.mlir:[[@LINE+13]]:10{{$}}
// CHECK-EMPTY:
func.func @unmaterialized(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %sq = pipeline.latency 1 -> (i32) {
      %m = arith.muli %a, %a : i32
      pipeline.latency.return %m : i32
    }
    pipeline.stage ^bb2
  ^bb1(%s1_enable: i1):
    %v = pipeline.src %sq : i32
    %w = pipeline.src %a : i32
    %r = arith.addi %v, %w : i32
    pipeline.return %r : i32
  ^bb2(%s2_enable: i1):
    %u = pipeline.src %sq : i32
    pipeline.stage ^bb1
  }
  return %out : i32
}

// An unscheduled pipeline is one stage; its stall signal makes it follow the
// stall, and its latency has no stage to be ready in.
// CHECK-NEXT: pipeline #2 "u" (unscheduled) at {{.*}}stage-report.mlir:[[@LINE+5]]:17
// CHECK-NEXT: stage block stall ops regs bits latbits gated pass srcs latency{{$}}
// CHECK-NEXT: {{^}}0    0     FollowsStall 3   0    0    96      0     0    0    3{{$}}
// CHECK-NEXT: totals: stages 1, ops 3, regs 0 (0 bits, 0 gated), pass 0, srcs 0, latency ops 1 (96 register bits), register bits 96{{$}}
func.func @unscheduled(%x: i32, %clk: !seq.clock, %go: i1, %stall: i1) -> i32 {
  %out, %done = pipeline.unscheduled "u"(%a = %x : i32) stall(%stall)
      clock(%clk) go(%go) entryEn(%s0_enable) -> (out : i32) {
    %sq = pipeline.latency 3 -> (i32) {
      %m = arith.muli %a, %a : i32
      pipeline.latency.return %m : i32
    }
    %r = arith.addi %sq, %a : i32
    pipeline.return %r : i32
  }
  return %out : i32
}
