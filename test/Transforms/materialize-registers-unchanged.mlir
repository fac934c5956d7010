// Pipelines that need no rewriting come out exactly as they went in,
// properties and locations included.
// RUN: pipeline-opt %s -mlir-print-op-generic -mlir-print-debuginfo -o %t.plain
// RUN: pipeline-opt %s -pipeline-materialize-registers -mlir-print-op-generic -mlir-print-debuginfo -o %t.after
// RUN: diff %t.plain %t.after

// Already materialized: registers, a gated register and a passthrough of a
// latency result, without names.
func.func @materialized(%x: i32, %g: i1, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %m = pipeline.latency 1 -> (i32) {
      %sq = arith.muli %a, %a : i32
      pipeline.latency.return %sq : i32
    }
    pipeline.stage ^bb1 regs(%a : i32 gated by [%g]) pass(%m : i32)
  ^bb1(%a1: i32, %m1: i32, %s1_enable: i1):
    %s = arith.addi %a1, %m1 : i32
    pipeline.return %s : i32
  }
  return %out : i32
}

// Not materialized, but nothing crosses stages except a constant and an
// outside value, which are used directly.
func.func @no_crossings(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %c = arith.constant 1 : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %s = arith.addi %x, %c : i32
    pipeline.return %s : i32
  }
  return %out : i32
}

// A single stage.
func.func @single_stage(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    pipeline.return %a : i32
  }
  return %out : i32
}
