// RUN: pipeline-opt %s -pipeline-materialize-registers | FileCheck %s
// RUN: pipeline-opt %s -pipeline-materialize-registers | FileCheck %s --check-prefix=NOSRC
// Running the pass twice gives what running it once gives.
// RUN: pipeline-opt %s -pipeline-materialize-registers -mlir-print-op-generic -o %t.once
// RUN: pipeline-opt %s -pipeline-materialize-registers | pipeline-opt -pipeline-materialize-registers -mlir-print-op-generic | diff %t.once -

// NOSRC-NOT: pipeline.src

// One value crossing into the next stage: an unnamed register, named by
// its position.
// CHECK-LABEL: func.func @single
// CHECK:         %[[S:.+]] = arith.addi %a, %a : i32
// CHECK-NEXT:    pipeline.stage ^bb1 regs(%[[S]] : i32)
// CHECK-NEXT:  ^bb1(%s1_reg0: i32, %s1_enable: i1):
// CHECK-NEXT:    pipeline.return %s1_reg0 : i32
func.func @single(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %s = arith.addi %a, %a : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %s1 = pipeline.src %s : i32
    pipeline.return %s1 : i32
  }
  return %out : i32
}

// Values read two and three stages later, some by several sources in one
// stage, cross every boundary up to their last use once each, in definition
// order, named after the input or the `sv.namehint`. The value of stage 1
// joins after them; each value leaves after its last use.
// CHECK-LABEL: func.func @spans
// CHECK:         %[[P:.+]] = arith.muli %a, %b {sv.namehint = "p"} : i32
// CHECK-NEXT:    pipeline.stage ^bb1 regs("a" = %a : i32, "b" = %b : i32, "p" = %[[P]] : i32)
// CHECK-NEXT:  ^bb1(%[[A1:.+]]: i32, %[[B1:.+]]: i32, %[[P1:.+]]: i32, %s1_enable: i1):
// CHECK-NEXT:    %[[Q:.+]] = arith.extui %s1_enable : i1 to i32
// CHECK-NEXT:    pipeline.stage ^bb2 regs("a" = %[[A1]] : i32, "b" = %[[B1]] : i32, "p" = %[[P1]] : i32, %[[Q]] : i32)
// CHECK-NEXT:  ^bb2(%[[A2:.+]]: i32, %[[B2:.+]]: i32, %[[P2:.+]]: i32, %s2_reg3: i32, %s2_enable: i1):
// CHECK-NEXT:    arith.addi %[[P2]], %[[A2]] : i32
// CHECK-NEXT:    %[[T:.+]] = arith.addi %[[P2]], %s2_reg3 : i32
// CHECK-NEXT:    pipeline.stage ^bb3 regs("b" = %[[B2]] : i32, "p" = %[[P2]] : i32, %[[T]] : i32)
// CHECK-NEXT:  ^bb3(%[[B3:.+]]: i32, %[[P3:.+]]: i32, %s3_reg2: i32, %s3_enable: i1):
// CHECK-NEXT:    %[[U:.+]] = arith.addi %[[P3]], %[[B3]] : i32
// CHECK-NEXT:    pipeline.return %[[U]], %s3_reg2 : i32, i32
func.func @spans(%x: i32, %y: i32, %clk: !seq.clock, %go: i1) -> (i32, i32) {
  %o0, %o1, %done = pipeline.scheduled(%a = %x : i32, %b = %y : i32)
      clock(%clk) go(%go) entryEn(%s0_enable) -> (first : i32, second : i32) {
    %p = arith.muli %a, %b {sv.namehint = "p"} : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %q = arith.extui %s1_enable : i1 to i32
    pipeline.stage ^bb2
  ^bb2(%s2_enable: i1):
    %p2 = pipeline.src %p : i32
    %p3 = pipeline.src %p : i32
    %a2 = pipeline.src %a : i32
    %q2 = pipeline.src %q : i32
    %s = arith.addi %p2, %a2 : i32
    %t = arith.addi %p3, %q2 : i32
    pipeline.stage ^bb3
  ^bb3(%s3_enable: i1):
    %p4 = pipeline.src %p : i32
    %b4 = pipeline.src %b : i32
    %t4 = pipeline.src %t : i32
    %u = arith.addi %p4, %b4 : i32
    pipeline.return %u, %t4 : i32, i32
  }
  return %o0, %o1 : i32, i32
}

// Latency results are passed through until the stage where they become
// available and registered after it, with registers before passthroughs at
// a boundary. A source read inside a latency body becomes an argument there.
// CHECK-LABEL: func.func @latency
// CHECK:         %[[M:.+]] = pipeline.latency 2 -> (i32) {
// CHECK:         } {sv.namehint = "m"}
// CHECK-NEXT:    pipeline.stage ^bb1 regs("a" = %a : i32) pass("m" = %[[M]] : i32)
// CHECK-NEXT:  ^bb1(%[[A1:.+]]: i32, %[[M1:.+]]: i32, %s1_enable: i1):
// CHECK-NEXT:    %[[N:.+]] = pipeline.latency 1 -> (i32) {
// CHECK-NEXT:      arith.addi %[[A1]], %[[A1]] : i32
// CHECK:         pipeline.stage ^bb2 pass("m" = %[[M1]] : i32, %[[N]] : i32)
// CHECK-NEXT:  ^bb2(%[[M2:.+]]: i32, %s2_pass1: i32, %s2_enable: i1):
// CHECK-NEXT:    %[[E:.+]] = arith.addi %[[M2]], %s2_pass1 : i32
// CHECK-NEXT:    pipeline.stage ^bb3 regs("m" = %[[M2]] : i32, %s2_pass1 : i32, %[[E]] : i32)
// CHECK-NEXT:  ^bb3(%[[M3:.+]]: i32, %s3_reg1: i32, %s3_reg2: i32, %s3_enable: i1):
// CHECK-NEXT:    %[[F:.+]] = arith.addi %[[M3]], %s3_reg1 : i32
// CHECK-NEXT:    pipeline.return %[[F]], %s3_reg2 : i32, i32
func.func @latency(%x: i32, %clk: !seq.clock, %go: i1) -> (i32, i32) {
  %o0, %o1, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (late : i32, early : i32) {
    %m = pipeline.latency 2 -> (i32) {
      %sq = arith.muli %a, %a : i32
      pipeline.latency.return %sq : i32
    } {sv.namehint = "m"}
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %a1 = pipeline.src %a : i32
    %n = pipeline.latency 1 -> (i32) {
      %d = arith.addi %a1, %a1 : i32
      pipeline.latency.return %d : i32
    }
    pipeline.stage ^bb2
  ^bb2(%s2_enable: i1):
    %m2 = pipeline.src %m : i32
    %n2 = pipeline.src %n : i32
    %e = arith.addi %m2, %n2 : i32
    pipeline.stage ^bb3
  ^bb3(%s3_enable: i1):
    %m3 = pipeline.src %m : i32
    %n3 = pipeline.src %n : i32
    %f = arith.addi %m3, %n3 : i32
    %e3 = pipeline.src %e : i32
    pipeline.return %f, %e3 : i32, i32
  }
  return %o0, %o1 : i32, i32
}

// Outside values, constants and values of the using stage are used directly:
// no stage argument is added.
// CHECK-LABEL: func.func @folded
// CHECK:         %[[C:.+]] = arith.constant 7 : i32
// CHECK-NEXT:    pipeline.stage ^bb1{{ *$}}
// CHECK-NEXT:  ^bb1(%s1_enable: i1):
// CHECK-NEXT:    %[[L:.+]] = arith.addi %arg0, %[[C]] : i32
// CHECK-NEXT:    pipeline.return %[[L]] : i32
func.func @folded(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %c = arith.constant 7 : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %outside = pipeline.src %x : i32
    %const = pipeline.src %c : i32
    %local = arith.addi %outside, %const : i32
    %same = pipeline.src %local : i32
    pipeline.return %same : i32
  }
  return %out : i32
}

// Stage-invariant values, computed only from outside values and constants by
// operations without side effects, are the same in every stage: their uses
// in later stages, direct or through a source, are left alone. Sources whose
// result nobody reads are removed, so nothing is carried for them.
// CHECK-LABEL: func.func @invariant_and_unused
// CHECK:         %[[T:.+]] = arith.addi %arg1, %[[C:.+]] : i32
// CHECK-NEXT:    %[[U:.+]] = arith.muli %[[T]], %[[T]] : i32
// CHECK-NEXT:    arith.addi %a, %[[T]] : i32
// CHECK-NEXT:    pipeline.stage ^bb1{{ *$}}
// CHECK-NEXT:  ^bb1(%s1_enable: i1):
// CHECK-NEXT:    pipeline.stage ^bb2{{ *$}}
// CHECK-NEXT:  ^bb2(%s2_enable: i1):
// CHECK-NEXT:    %[[R:.+]] = arith.addi %[[U]], %[[T]] : i32
// CHECK-NEXT:    pipeline.return %[[R]] : i32
func.func @invariant_and_unused(%x: i32, %ext: i32, %clk: !seq.clock,
                                %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %c = arith.constant 3 : i32
    %t = arith.addi %ext, %c : i32
    %u = arith.muli %t, %t : i32
    %v = arith.addi %a, %t : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %unused = pipeline.src %v : i32
    %unused2 = pipeline.src %unused : i32
    pipeline.stage ^bb2
  ^bb2(%s2_enable: i1):
    %u2 = pipeline.src %u : i32
    %r = arith.addi %u2, %t : i32
    pipeline.return %r : i32
  }
  return %out : i32
}

// A source of a source carries the original value, named by its `name`.
// CHECK-LABEL: func.func @chained
// CHECK:         %[[V:.+]] = arith.addi %a, %a {name = "v"} : i32
// CHECK-NEXT:    pipeline.stage ^bb1 regs("v" = %[[V]] : i32)
// CHECK-NEXT:  ^bb1(%[[V1:.+]]: i32, %s1_enable: i1):
// CHECK-NEXT:    pipeline.stage ^bb2 regs("v" = %[[V1]] : i32)
// CHECK-NEXT:  ^bb2(%[[V2:.+]]: i32, %s2_enable: i1):
// CHECK-NEXT:    arith.addi %[[V2]], %[[V2]] : i32
func.func @chained(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %v = arith.addi %a, %a {name = "v"} : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %v1 = pipeline.src %v : i32
    pipeline.stage ^bb2
  ^bb2(%s2_enable: i1):
    %v2 = pipeline.src %v1 : i32
    %w = arith.addi %v2, %v2 : i32
    pipeline.return %w : i32
  }
  return %out : i32
}

// The value follows the stage chain, not the order of the blocks in the
// region.
// CHECK-LABEL: func.func @out_of_order
// CHECK:         %[[V:.+]] = arith.addi %a, %a : i32
// CHECK-NEXT:    pipeline.stage ^bb2 regs(%[[V]] : i32)
// CHECK-NEXT:  ^bb1(%s1_reg0: i32, %s1_enable: i1):
// CHECK-NEXT:    pipeline.return %s1_reg0 : i32
// CHECK-NEXT:  ^bb2(%s2_reg0: i32, %s2_enable: i1):
// CHECK-NEXT:    pipeline.stage ^bb1 regs(%s2_reg0 : i32)
func.func @out_of_order(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %v = arith.addi %a, %a : i32
    pipeline.stage ^bb2
  ^bb1(%s1_enable: i1):
    %v1 = pipeline.src %v : i32
    pipeline.return %v1 : i32
  ^bb2(%s2_enable: i1):
    pipeline.stage ^bb1
  }
  return %out : i32
}

// Both pipelines are materialized; the inner one's source of an outer value
// ends up reading the outer stage argument.
// CHECK-LABEL: func.func @nested
// CHECK:         pipeline.scheduled "outer"
// CHECK:         pipeline.stage ^bb1 regs(%{{.+}} : i32)
// CHECK-NEXT:  ^bb1(%[[V1:.+]]: i32, %s1_enable: i1):
// CHECK-NEXT:    pipeline.scheduled "inner"(%b = %[[V1]] : i32)
// CHECK-NEXT:      %[[W:.+]] = arith.addi %b, %[[V1]] : i32
// CHECK-NEXT:      pipeline.stage ^bb1 regs(%[[W]] : i32)
// CHECK-NEXT:    ^bb1(%[[W1:.+]]: i32, %{{.+}}: i1):
// CHECK-NEXT:      arith.addi %[[W1]], %[[V1]] : i32
func.func @nested(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled "outer"(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %v = arith.addi %a, %a : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %v1 = pipeline.src %v : i32
    %in, %in_done = pipeline.scheduled "inner"(%b = %v1 : i32) clock(%clk)
        go(%go) entryEn(%t0_enable) -> (r : i32) {
      %w = arith.addi %b, %v1 : i32
      pipeline.stage ^bb1
    ^bb1(%t1_enable: i1):
      %w1 = pipeline.src %w : i32
      %v2 = pipeline.src %v1 : i32
      %z = arith.addi %w1, %v2 : i32
      pipeline.return %z : i32
    }
    pipeline.return %in : i32
  }
  return %out : i32
}
