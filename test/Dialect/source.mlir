// RUN: pipeline-opt %s -split-input-file -verify-diagnostics | FileCheck %s
// RUN: pipeline-opt %s -split-input-file -verify-diagnostics | pipeline-opt -split-input-file | FileCheck %s
// RUN: pipeline-opt %s -split-input-file -verify-diagnostics --mlir-print-op-generic | pipeline-opt -split-input-file | FileCheck %s

// CHECK-LABEL: func.func @round_trip
// CHECK:      %[[LAT:.*]]:2 = pipeline.latency
// CHECK:      %[[V:.*]] = pipeline.src %a : i32{{$}}
// CHECK-NEXT: %{{.*}} = pipeline.src %[[V]] : i32 {tag}{{$}}
// CHECK-NEXT: %{{.*}} = pipeline.src %[[LAT]]#1 : i1{{$}}
// CHECK-NEXT: pipeline.return
func.func @round_trip(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    %lat:2 = pipeline.latency 1 -> (i32, i1) {
      pipeline.latency.return %a, %s0 : i32, i1
    }
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    %v = pipeline.src %a : i32
    %r = pipeline.src %v : i32 {tag}
    %e = pipeline.src %lat#1 : i1
    pipeline.return %r : i32
  }
  return %out : i32
}

// -----

func.func @token_type(%t: !token.token, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
    // expected-error @+1 {{'input' must be any non-token type, but got '!token.token'}}
    %r = pipeline.src %t : !token.token
    pipeline.return
  }
  return
}

// -----

// The generic form reaches the operand and result constraints, in that order.

func.func @token_operand(%t: !token.token, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
    // expected-error @+1 {{'pipeline.src' op operand #0 must be any non-token type, but got '!token.token'}}
    %r = "pipeline.src"(%t) : (!token.token) -> !token.token
    pipeline.return
  }
  return
}

// -----

func.func @token_result(%clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
    // expected-error @+1 {{'pipeline.src' op result #0 must be any non-token type, but got '!token.token'}}
    %r = "pipeline.src"(%s0) : (i1) -> !token.token
    pipeline.return
  }
  return
}

// -----

func.func @result_type_differs(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    // expected-error @+1 {{'pipeline.src' op failed to verify that input and result types are equivalent}}
    %r = "pipeline.src"(%a) : (i32) -> i8
    pipeline.return
  }
  return
}

// -----

func.func @inside_latency_body(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    %lat = pipeline.latency 1 -> (i32) {
      // expected-error @+1 {{'pipeline.src' op expects parent op 'pipeline.scheduled'}}
      %v = pipeline.src %a : i32
      pipeline.latency.return %v : i32
    }
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    %r = pipeline.src %lat : i32
    pipeline.return %r : i32
  }
  return
}

// -----

func.func @inside_unscheduled(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    // expected-error @+1 {{'pipeline.src' op expects parent op 'pipeline.scheduled'}}
    %v = pipeline.src %a : i32
    pipeline.return %v : i32
  }
  return
}
