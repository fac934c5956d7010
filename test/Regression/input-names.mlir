// An input without a name prints under a number, like `%1`; it must read
// back as an input without a name, or every later print numbers the values
// differently from the first.
// RUN: pipeline-opt %s | FileCheck %s
// RUN: pipeline-opt %s | pipeline-opt | FileCheck %s
// RUN: pipeline-opt %s | pipeline-opt --mlir-print-op-generic \
// RUN:   | FileCheck %s --check-prefix=GENERIC

// CHECK-LABEL: func.func @unnamed_inputs
// CHECK: %0, %done = pipeline.scheduled(%1 = %arg0 : i32, %b = %arg1 : i8, %2 = %arg0 : i32)
// CHECK-NEXT: %[[SUM:.+]] = arith.addi %1, %2 : i32
// CHECK-NEXT: pipeline.return %[[SUM]] : i32
// GENERIC: inputNames = ["", "b", ""]
func.func @unnamed_inputs(%x: i32, %y: i8, %clk: !seq.clock, %go: i1) -> (i32, i1) {
  %0:2 = "pipeline.scheduled"(%x, %y, %x, %clk, %go) <{inputNames = ["", "b", ""], operandSegmentSizes = array<i32: 3, 0, 1, 0, 1>, outputNames = [""]}> ({
  ^bb0(%a: i32, %b: i8, %c: i32, %e: i1):
    %s = arith.addi %a, %c : i32
    "pipeline.return"(%s) : (i32) -> ()
  }) : (i32, i8, i32, !seq.clock, i1) -> (i32, i1)
  return %0#0, %0#1 : i32, i1
}

// A written numbered argument is an unnamed input as well.
// CHECK-LABEL: func.func @numbered_argument
// CHECK: pipeline.unscheduled(%0 = %arg0 : i32)
// GENERIC: inputNames = [""]
func.func @numbered_argument(%x: i32, %clk: !seq.clock, %go: i1) -> i1 {
  %done = pipeline.unscheduled(%42 = %x : i32) clock(%clk) go(%go) entryEn(%e) -> () {
    pipeline.return
  }
  return %done : i1
}
