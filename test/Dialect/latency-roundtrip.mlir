// RUN: pipeline-opt %s -split-input-file | pipeline-opt -split-input-file | FileCheck %s
// RUN: pipeline-opt %s -split-input-file --mlir-print-op-generic | pipeline-opt -split-input-file | FileCheck %s

// CHECK-LABEL: func.func @with_results
// CHECK:        %[[R:.+]]:2 = pipeline.latency 3 -> (i32, i1) {
// CHECK-NEXT:     %[[M:.+]] = arith.muli %a, %a : i32
// CHECK-NEXT:     pipeline.latency.return %[[M]], %b : i32, i1
// CHECK-NEXT:   } {tag = "mul"}
// CHECK:        pipeline.src %[[R]]#0 : i32
// CHECK:        pipeline.src %[[R]]#1 : i1
func.func @with_results(%x: i32, %y: i1, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32, %b = %y : i1) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %r:2 = pipeline.latency 3 -> (i32, i1) {
      %m = arith.muli %a, %a : i32
      pipeline.latency.return %m, %b : i32, i1
    } {tag = "mul"}
    pipeline.stage ^bb1
  ^bb1(%e1: i1):
    pipeline.stage ^bb2
  ^bb2(%e2: i1):
    pipeline.stage ^bb3
  ^bb3(%e3: i1):
    %v = pipeline.src %r#0 : i32
    %c = pipeline.src %r#1 : i1
    pipeline.return %v : i32
  }
  return %out : i32
}

// -----

// The body is a graph region: a value may be used before its definition.
// CHECK-LABEL: func.func @graph_body
// CHECK:        %[[R:.+]] = pipeline.latency 2147483647 -> (i32) {
// CHECK-NEXT:     %[[N:.+]] = arith.addi %[[M:.+]], %[[M]] : i32
// CHECK-NEXT:     %[[M]] = arith.muli %a, %a : i32
// CHECK-NEXT:     pipeline.latency.return %[[N]] : i32
// CHECK-NEXT:   }
// CHECK-NEXT:   arith.addi %[[R]], %[[R]] : i32
func.func @graph_body(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %r = pipeline.latency 2147483647 -> (i32) {
      %n = arith.addi %m, %m : i32
      %m = arith.muli %a, %a : i32
      pipeline.latency.return %n : i32
    }
    %u = arith.addi %r, %r : i32
    pipeline.return %u : i32
  }
  return
}

// -----

// An empty terminator is elided, one with attributes is shown; the
// discardable attributes of the latency follow the body.
// CHECK-LABEL: func.func @without_results
// CHECK:        pipeline.latency 1 -> () {
// CHECK-NEXT:   }
// CHECK-NEXT:   pipeline.latency 4 -> () {
// CHECK-NEXT:     pipeline.latency.return {keep}
// CHECK-NEXT:   } {note = 1 : i64}
// CHECK-NEXT:   pipeline.return
func.func @without_results(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    pipeline.latency 1 -> () {
    }
    pipeline.latency 4 -> () {
      pipeline.latency.return {keep}
    } {note = 1 : i64}
    pipeline.return %a : i32
  }
  return
}
