// Operations whose operands are all constants compute constants: they cost
// no delay, in the schedule and in the stage report, so the schedule is the
// same whether or not -canonicalize folded them first. At a 1 ns clock a
// 32-bit multiply alone (3.3 ns) would not fit a stage; what remains is a
// 32-bit add of a constant, 10 gate levels.
// RUN: pipeline-opt --pipeline-schedule="clock-period=1" %s | FileCheck %s --check-prefixes=CHECK,UNFOLDED
// RUN: pipeline-opt -canonicalize --pipeline-schedule="clock-period=1" %s | FileCheck %s
// RUN: pipeline-opt --pipeline-schedule="clock-period=1" --pipeline-stage-report %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REPORT

// CHECK-LABEL: func.func @folded
// CHECK:         pipeline.scheduled
// CHECK-NOT:     pipeline.stage
// CHECK:         pipeline.return
// REPORT:        stage  delay(ns)  slack(ns)  critical path
// REPORT-NEXT:   0      1          0          arith.addi at {{[^ ]*}}:[[@LINE+4]]:10{{$}}
func.func @folded(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %r = arith.addi %a, %shifted : i32
    %shifted = arith.shli %square, %three : i32
    %square = arith.muli %three, %three : i32
    %three = arith.constant 3 : i32
    pipeline.return %r : i32
  }
  return %out : i32
}

// Deciding that an operation computes a constant leaves it as written: the
// folder of `trunci` would take the `extsi`'s operand as its own.
// UNFOLDED-LABEL: func.func @unchanged
// UNFOLDED:         %[[WIDE:.*]] = arith.extsi %{{.*}} : i32 to i64
// UNFOLDED:         arith.trunci %[[WIDE]] : i64 to i16
func.func @unchanged(%x: i16, %clk: !seq.clock, %go: i1) -> i16 {
  %out, %done = pipeline.unscheduled(%a = %x : i16) clock(%clk) go(%go)
      entryEn(%e) -> (out : i16) {
    %c = arith.constant 5 : i32
    %w = arith.extsi %c : i32 to i64
    %t = arith.trunci %w : i64 to i16
    %r = arith.addi %a, %t : i16
    pipeline.return %r : i16
  }
  return %out : i16
}
