// RUN: pipeline-opt %s | FileCheck %s

// Inputs and outputs take their names from inputNames and outputNames, the
// last result is `done` and every block's last argument its stage enable.
// CHECK-LABEL: func.func @unscheduled(
// CHECK: %o, %done = pipeline.unscheduled(%a = %arg0 : i32, %b = %arg1 : i8) clock(%arg2) go(%arg3) entryEn(%s0_enable)
// CHECK-NEXT: pipeline.return %a : i32
// CHECK: return %o, %done : i32, i1
func.func @unscheduled(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) -> (i32, i1) {
  %0, %1 = pipeline.unscheduled(%a = %x : i32, %b = %y : i8) clock(%clk)
      go(%go) entryEn(%en) -> (o : i32) {
    pipeline.return %a : i32
  }
  return %0, %1 : i32, i1
}

// Register and passthrough arguments take the names stored on the feeding
// stage terminator; an empty name falls back to a generated one, whose index
// counts within its group.
// CHECK-LABEL: func.func @stages(
// CHECK: %x, %y, %done = pipeline.scheduled
// CHECK: ^bb1(%r: i32, %s1_reg1: i32, %s1_pass0: i8, %s1_enable: i1):
// CHECK: ^bb2(%s2_reg0: i32, %s2_reg1: i32, %s2_pass0: i8, %p: i8, %s2_enable: i1):
// CHECK: pipeline.return %s2_reg0, %p : i32, i8
func.func @stages(%v: i32, %w: i8, %clk: !seq.clock, %go: i1) -> (i32, i8) {
  %0, %1, %2 = pipeline.scheduled(%a = %v : i32, %b = %w : i8) clock(%clk)
      go(%go) entryEn(%en) -> (x : i32, y : i8) {
    pipeline.stage ^bb1 regs("r" = %a : i32, %a : i32) pass(%b : i8)
  ^bb1(%r0: i32, %r1: i32, %p0: i8, %en1: i1):
    pipeline.stage ^bb2 regs(%r0 : i32, %r1 : i32) pass(%p0 : i8, "p" = %p0 : i8)
  ^bb2(%q0: i32, %q1: i32, %q2: i8, %q3: i8, %en2: i1):
    pipeline.return %q0, %q3 : i32, i8
  }
  return %0, %1 : i32, i8
}

// Generated names count blocks by their position in the region, not by their
// place in the stage order.
// CHECK-LABEL: func.func @out_of_order(
// CHECK: pipeline.stage ^bb2 regs(%a : i32)
// CHECK-NEXT: ^bb1(%s1_reg0: i32, %s1_enable: i1):  // pred: ^bb2
// CHECK-NEXT: pipeline.return %s1_reg0 : i32
// CHECK-NEXT: ^bb2(%s2_reg0: i32, %s2_enable: i1):  // pred: ^bb0
// CHECK-NEXT: pipeline.stage ^bb1 regs(%s2_reg0 : i32)
func.func @out_of_order(%v: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %0, %1 = pipeline.scheduled(%a = %v : i32) clock(%clk) go(%go) entryEn(%en)
      -> (o : i32) {
    pipeline.stage ^bb2 regs(%a : i32)
  ^bb1(%last: i32, %en1: i1):
    pipeline.return %last : i32
  ^bb2(%mid: i32, %en2: i1):
    pipeline.stage ^bb1 regs(%mid : i32)
  }
  return %0 : i32
}

// Name arrays that the textual form cannot express, so the pipeline prints
// in the generic form: outputNames shorter than the outputs leaves the second
// output to MLIR, which groups it with the first; an empty inputNames entry
// gets MLIR's numbering.
// CHECK-LABEL: func.func @generic(
// CHECK: %o:2, %done = "pipeline.unscheduled"(%arg0, %arg1, %arg2, %arg3)
// CHECK-NEXT: ^bb0(%0: i32, %b: i8, %s0_enable: i1):
// CHECK-NEXT: pipeline.return %0, %b : i32, i8
// CHECK: return %o#1, %done : i8, i1
func.func @generic(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) -> (i8, i1) {
  %0:3 = "pipeline.unscheduled"(%x, %y, %clk, %go) <{inputNames = ["", "b"], operandSegmentSizes = array<i32: 2, 0, 1, 0, 1>, outputNames = ["o"]}> ({
  ^bb0(%a: i32, %b: i8, %en: i1):
    "pipeline.return"(%a, %b) : (i32, i8) -> ()
  }) : (i32, i8, !seq.clock, i1) -> (i32, i8, i1)
  return %0#1, %0#2 : i8, i1
}
