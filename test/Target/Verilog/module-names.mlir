// RUN: pipeline-translate --allow-unregistered-dialect --export-verilog %s | FileCheck %s

// An unnamed pipeline is named after its function and its position among
// the function's pipelines, named ones counted; outside functions it is
// numbered among those of its parent operation, and a name taken twice
// gets a suffix. Modules come in the order of the pipelines. Operations of
// no registered dialect around pipelines do not hinder the export.
// CHECK:      module f_pipeline0 (
// CHECK:      module named (
// CHECK:      module f_pipeline2 (
// CHECK:      module f_pipeline3 (
// CHECK:      module g_pipeline0 (
// CHECK:      module pipeline_pipeline0 (
// CHECK:      module pipeline_pipeline1 (
// CHECK:      module pipeline_pipeline0_1 (
// CHECK-NOT:  {{^}}module
func.func @f(%p: i4, %clk: !seq.clock, %go: i1) -> (i4, i4, i4, i4) {
  %a, %da = pipeline.scheduled(%x = %p : i4) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i4) {
    pipeline.return %x : i4
  }
  %b, %db = pipeline.scheduled "named"(%x = %p : i4) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i4) {
    pipeline.return %x : i4
  }
  %c, %dc = pipeline.scheduled(%x = %p : i4) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i4) {
    pipeline.return %x : i4
  }
  %d, %dd = pipeline.scheduled(%x = %p : i4) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i4) {
    pipeline.return %x : i4
  }
  return %a, %b, %c, %d : i4, i4, i4, i4
}

func.func @g(%p: i4, %clk: !seq.clock, %go: i1) -> i4 {
  %a, %da = pipeline.scheduled(%x = %p : i4) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i4) {
    pipeline.return %x : i4
  }
  return %a : i4
}

"test.wrapper"() ({
^bb0(%p: i4, %clk: !seq.clock, %go: i1):
  %a, %da = pipeline.scheduled(%x = %p : i4) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i4) {
    %s = arith.addi %x, %x : i4
    pipeline.return %s : i4
  }
  %b, %db = pipeline.scheduled(%x = %p : i4) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i4) {
    pipeline.return %x : i4
  }
  "test.use"(%a, %b) : (i4, i4) -> ()
}) : () -> ()

"test.wrapper"() ({
^bb0(%p: i4, %clk: !seq.clock, %go: i1):
  %a, %da = pipeline.scheduled(%x = %p : i4) clock(%clk) go(%go)
      entryEn(%s0) -> (y : i4) {
    pipeline.return %x : i4
  }
  "test.use"(%a) : (i4) -> ()
}) : () -> ()
