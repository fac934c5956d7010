// A pipeline that the custom form cannot express exactly prints in the
// generic form, so that the printed text parses back as the same operation.
// RUN: pipeline-opt %s | FileCheck %s
// RUN: pipeline-opt %s --mlir-print-op-generic > %t.generic
// RUN: pipeline-opt %s | pipeline-opt --mlir-print-op-generic | diff %t.generic -
// RUN: pipeline-opt %s > %t.custom && pipeline-opt %t.custom | diff %t.custom -

// An unscheduled body without the entry enable.
// CHECK-LABEL: func.func @no_entry_enable(
// CHECK-NEXT: %done = "pipeline.unscheduled"(%arg0, %arg1) <{inputNames = [], operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>, outputNames = []}> ({
// CHECK-NEXT: pipeline.return
// CHECK-NEXT: }) : (!seq.clock, i1) -> i1
func.func @no_entry_enable(%clk: !seq.clock, %go: i1) -> i1 {
  %0 = "pipeline.unscheduled"(%clk, %go) <{inputNames = [], operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>, outputNames = []}> ({
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> (i1)
  return %0 : i1
}

// Fewer entry arguments than inputs.
// CHECK-LABEL: func.func @fewer_arguments(
// CHECK-NEXT: %done = "pipeline.scheduled"(%arg0, %arg0, %arg1, %arg2)
// CHECK-NEXT: ^bb0(%a: i32, %s0_enable: i1):
func.func @fewer_arguments(%x: i32, %clk: !seq.clock, %go: i1) -> i1 {
  %0 = "pipeline.scheduled"(%x, %x, %clk, %go) <{inputNames = ["a", "b"], operandSegmentSizes = array<i32: 2, 0, 1, 0, 1>, outputNames = []}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, i32, !seq.clock, i1) -> (i1)
  return %0 : i1
}

// outputNames shorter than the outputs.
// CHECK-LABEL: func.func @short_output_names(
// CHECK-NEXT: %o:2, %done = "pipeline.unscheduled"(%arg0, %arg1, %arg2)
func.func @short_output_names(%x: i32, %clk: !seq.clock, %go: i1) -> i1 {
  %0:3 = "pipeline.unscheduled"(%x, %clk, %go) <{inputNames = ["a"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = ["o"]}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"(%a, %a) : (i32, i32) -> ()
  }) : (i32, !seq.clock, i1) -> (i32, i32, i1)
  return %0#2 : i1
}

// Input names that no value name carries unchanged: not a valid name, given
// twice, or one that a value outside the pipeline holds.
// CHECK-LABEL: func.func @input_names(
// CHECK-NEXT: %done = "pipeline.scheduled"(%arg0, %arg1, %arg2) <{inputNames = ["a b"]
// CHECK: %done_0 = "pipeline.scheduled"(%arg0, %arg0, %arg1, %arg2) <{inputNames = ["a", "a"]
// CHECK: %done_1 = "pipeline.scheduled"(%arg0, %arg1, %arg2) <{inputNames = ["arg0"]
func.func @input_names(%x: i32, %clk: !seq.clock, %go: i1) {
  %0 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["a b"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = []}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, !seq.clock, i1) -> (i1)
  %1 = "pipeline.scheduled"(%x, %x, %clk, %go) <{inputNames = ["a", "a"], operandSegmentSizes = array<i32: 2, 0, 1, 0, 1>, outputNames = []}> ({
  ^bb0(%a: i32, %b: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, i32, !seq.clock, i1) -> (i1)
  %2 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["arg0"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = []}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.return"() : () -> ()
  }) : (i32, !seq.clock, i1) -> (i1)
  return
}

// An input name made of digits, which MLIR's printer prefixes with `_`.
// Only the pipeline that needs it prints in the generic form; the operations
// in its body, and its neighbours, keep their custom forms.
// CHECK-LABEL: func.func @nested(
// CHECK-NEXT: %done = "pipeline.scheduled"(%arg0, %arg1, %arg2)
// CHECK-NEXT: ^bb0(%_1: i32, %s0_enable: i1):
// CHECK-NEXT: pipeline.stage ^bb1 regs(%_1 : i32)
// CHECK-NEXT: ^bb1(%s1_reg0: i32, %s1_enable: i1):
// CHECK-NEXT: pipeline.return
// CHECK-NEXT: }) : (i32, !seq.clock, i1) -> i1
// CHECK-NEXT: %done_0 = pipeline.scheduled(%a = %arg0 : i32) clock(%arg1) go(%arg2) entryEn(%s0_enable)  -> () {
func.func @nested(%x: i32, %clk: !seq.clock, %go: i1) {
  %0 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["1"], operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = []}> ({
  ^bb0(%a: i32, %e: i1):
    pipeline.stage ^bb1 regs(%a : i32)
  ^bb1(%r: i32, %en1: i1):
    pipeline.return
  }) : (i32, !seq.clock, i1) -> (i1)
  %1 = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%en) -> () {
    pipeline.return
  }
  return
}
