// One pipeline of each shape, written as bytecode at version 5 (segment sizes
// as an attribute) and at the current version (segment sizes as a sparse
// array), reads back with exactly the properties of the text: the same
// present and absent entries, values and types.
//
// RUN: pipeline-opt %s --mlir-print-op-generic | FileCheck %s
// RUN: pipeline-opt %s --emit-bytecode --emit-bytecode-version=5 | pipeline-opt --mlir-print-op-generic | FileCheck %s
// RUN: pipeline-opt %s --emit-bytecode | pipeline-opt --mlir-print-op-generic | FileCheck %s
// RUN: pipeline-opt %s > %t.txt
// RUN: pipeline-opt %s --emit-bytecode --emit-bytecode-version=5 | pipeline-opt | diff %t.txt -
// RUN: pipeline-opt %s --emit-bytecode | pipeline-opt | diff %t.txt -

// CHECK-LABEL: "func.func"
// CHECK:      "pipeline.scheduled"(%{{.*}}) <{inputNames = ["a", "b"], name = "full", operandSegmentSizes = array<i32: 2, 1, 1, 1, 1>, outputNames = ["out", "pb"], stallability = [true, false]}>
// CHECK:      "pipeline.stage"(%{{.*}})[^bb1] <{clockGatesPerRegister = [2, 0], operandSegmentSizes = array<i32: 2, 1, 2>, passthroughNames = ["pb"], registerNames = ["ra", ""]}>
// CHECK:      "pipeline.stage"(%{{.*}})[^bb2] <{clockGatesPerRegister = [1, 0], operandSegmentSizes = array<i32: 2, 0, 1>, registerNames = ["r", "p"]}>
// CHECK:      "pipeline.return"
// CHECK:      "pipeline.scheduled"(%{{.*}}) <{inputNames = [], operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>, outputNames = []}>
// CHECK:      "pipeline.stage"()[^bb1] <{clockGatesPerRegister = [], operandSegmentSizes = array<i32: 0, 0, 0>}>
// CHECK:      "pipeline.stage"(%{{.*}})[^bb2] <{clockGatesPerRegister = [1], operandSegmentSizes = array<i32: 1, 1, 1>}>
// CHECK:      "pipeline.scheduled"(%{{.*}}) <{inputNames = ["q"], name = "odd \22name\22 \E9", operandSegmentSizes = array<i32: 1, 0, 1, 1, 1>, outputNames = ["o \\ \22k\22"]}>
// CHECK:      "pipeline.unscheduled"(%{{.*}}) <{inputNames = ["c"], name = "u", operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = ["sq", "big"]}>
// CHECK:      "pipeline.latency"() <{latency = 3 : i32}>
// CHECK:      "pipeline.latency"() <{latency = 2147483647 : i32}>
// CHECK:      "pipeline.unscheduled"(%{{.*}}) <{inputNames = [], operandSegmentSizes = array<i32: 0, 1, 1, 0, 1>, outputNames = []}>
func.func @shapes(%x: i32, %y: i8, %clk: !seq.clock, %go: i1, %stall: i1,
                  %rst: i1, %g0: i1, %g1: i1) {
  // Every property and every operand group.
  %o0:2, %d0 = pipeline.scheduled "full"(%a = %x : i32, %b = %y : i8)
      stall(%stall) clock(%clk) reset(%rst) go(%go) entryEn(%s0_enable)
      {stallability = [true, false]} -> (out : i32, pb : i8) {
    pipeline.stage ^bb1 regs("ra" = %a : i32 gated by [%g0, %g1], %b : i8)
        pass("pb" = %b : i8)
  ^bb1(%ra: i32, %rb: i8, %pb: i8, %s1_enable: i1):
    pipeline.stage ^bb2 regs("r" = %ra : i32 gated by [%g0], "p" = %pb : i8)
  ^bb2(%r: i32, %p: i8, %s2_enable: i1):
    pipeline.return %r, %p : i32, i8
  }

  // Only the required properties; the second stage has values but no names,
  // which only the generic form can say.
  %d1 = pipeline.scheduled() clock(%clk) go(%go) entryEn(%e) -> () {
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %c1 = arith.constant 1 : i8
    "pipeline.stage"(%c1, %c1, %g0)[^bb2] <{clockGatesPerRegister = [1], operandSegmentSizes = array<i32: 1, 1, 1>}> : (i8, i8, i1) -> ()
  ^bb2(%v: i8, %w: i8, %s2_enable: i1):
    pipeline.return
  }

  // Names that are no bare identifiers.
  %o2, %d2 = pipeline.scheduled "odd \"name\" \E9"(%q = %x : i32)
      clock(%clk) reset(%rst) go(%go) entryEn(%e2) -> ("o \\ \"k\"" : i32) {
    pipeline.return %q : i32
  }

  %o3:2, %d3 = pipeline.unscheduled "u"(%c = %x : i32) clock(%clk) go(%go)
      entryEn(%e3) -> (sq : i32, big : i32) {
    %l = pipeline.latency 3 -> (i32) {
      %m = arith.muli %c, %c : i32
      pipeline.latency.return %m : i32
    }
    %h = pipeline.latency 2147483647 -> (i32) {
      pipeline.latency.return %c : i32
    }
    pipeline.return %l, %h : i32, i32
  }

  %d4 = pipeline.unscheduled() stall(%stall) clock(%clk) go(%go)
      entryEn(%e4) -> () {
    pipeline.return
  }
  return
}
