// Names made of any bytes: NUL, quotes, backslashes, newlines, invalid
// UTF-8, digits first, dots. The pipeline, output, register and passthrough
// names print as strings, escaped where they are not plain keywords, and read
// back unchanged. (An input name travels as the entry argument's value name;
// one that is no valid value name makes the pipeline print in the generic
// form, see Dialect/generic-fallback.mlir.)
// RUN: pipeline-opt %s | FileCheck %s
// RUN: pipeline-opt %s | pipeline-opt | FileCheck %s
// RUN: pipeline-opt %s | pipeline-opt --mlir-print-op-generic \
// RUN:   | FileCheck %s --check-prefix=GENERIC

// CHECK: %0, %_0, %x.y, %done = pipeline.scheduled "\00q\"\\\FF\0A"(%a = %arg0 : i32) clock(%arg1) go(%arg2) entryEn(%s0_enable)  -> ("" : i32, "0" : i32, x.y : i32) {
// CHECK-NEXT: pipeline.stage ^bb1 regs("new\0Aline" = %a : i32) pass("\22" = %a : i32)
// GENERIC: inputNames = ["a"], name = "\00q\22\\\FF\0A", {{.*}} outputNames = ["", "0", "x.y"]
// GENERIC: passthroughNames = ["\22"], registerNames = ["new\0Aline"]
func.func @odd_names(%x: i32, %clk: !seq.clock, %go: i1) -> (i32, i32, i32) {
  %0:4 = "pipeline.scheduled"(%x, %clk, %go) <{inputNames = ["a"], name = "\00q\22\\\FF\0A", operandSegmentSizes = array<i32: 1, 0, 1, 0, 1>, outputNames = ["", "0", "x.y"]}> ({
  ^bb0(%a: i32, %e: i1):
    "pipeline.stage"(%a, %a)[^bb1] <{clockGatesPerRegister = [0], operandSegmentSizes = array<i32: 1, 1, 0>, registerNames = ["new\0Aline"], passthroughNames = ["\22"]}> : (i32, i32) -> ()
  ^bb1(%r: i32, %p: i32, %e1: i1):
    "pipeline.return"(%r, %p, %r) : (i32, i32, i32) -> ()
  }) : (i32, !seq.clock, i1) -> (i32, i32, i32, i1)
  return %0#0, %0#1, %0#2 : i32, i32, i32
}
