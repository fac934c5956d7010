// RUN: pipeline-opt %s -pipeline-materialize-registers="narrow-registers=true" | FileCheck %s
// Without the option, every register keeps the width of its value.
// RUN: pipeline-opt %s -pipeline-materialize-registers | FileCheck %s --check-prefix=FULL
// Running the pass twice gives what running it once gives.
// RUN: pipeline-opt %s -pipeline-materialize-registers="narrow-registers=true" -mlir-print-op-generic -o %t.once
// RUN: pipeline-opt %s -pipeline-materialize-registers="narrow-registers=true" | pipeline-opt -pipeline-materialize-registers="narrow-registers=true" -mlir-print-op-generic | diff %t.once -

// FULL-NOT: arith.trunci
// FULL-NOT: regs({{.*}}: i8

// A value of known-zero high bits is truncated once, in front of its first
// register, carried in its low bits over every boundary, and zero-extended
// once in each stage that reads it, however many sources read it there.
// The ranges follow the registers: the sum of two 8-bit values needs 9.
// CHECK-LABEL: func.func @known_zero
// CHECK:         %[[M:.+]] = arith.andi %a, %c255_i32 {sv.namehint = "m"} : i32
// CHECK-NEXT:    %[[T:.+]] = arith.trunci %[[M]] : i32 to i8
// CHECK-NEXT:    pipeline.stage ^bb1 regs("m" = %[[T]] : i8)
// CHECK-NEXT:  ^bb1(%[[M1:.+]]: i8, %s1_enable: i1):
// CHECK-NEXT:    %[[E1:.+]] = arith.extui %[[M1]] : i8 to i32
// CHECK-NEXT:    %[[S:.+]] = arith.addi %[[E1]], %[[E1]] : i32
// CHECK-NEXT:    %[[ST:.+]] = arith.trunci %[[S]] : i32 to i9
// CHECK-NEXT:    pipeline.stage ^bb2 regs("m" = %[[M1]] : i8, %[[ST]] : i9)
// CHECK-NEXT:  ^bb2(%[[M2:.+]]: i8, %[[S2:.+]]: i9, %s2_enable: i1):
// CHECK-NEXT:    %[[E2:.+]] = arith.extui %[[M2]] : i8 to i32
// CHECK-NEXT:    %[[E3:.+]] = arith.extui %[[S2]] : i9 to i32
// CHECK-NEXT:    pipeline.return %[[E2]], %[[E3]] : i32, i32
func.func @known_zero(%x: i32, %clk: !seq.clock, %go: i1) -> (i32, i32) {
  %o0, %o1, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (m : i32, s : i32) {
    %c255 = arith.constant 255 : i32
    %m = arith.andi %a, %c255 {sv.namehint = "m"} : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %m1 = pipeline.src %m : i32
    %m2 = pipeline.src %m : i32
    %s = arith.addi %m1, %m2 : i32
    pipeline.stage ^bb2
  ^bb2(%s2_enable: i1):
    %m3 = pipeline.src %m : i32
    %s3 = pipeline.src %s : i32
    pipeline.return %m3, %s3 : i32, i32
  }
  return %o0, %o1 : i32, i32
}

// A value of sign-repeated high bits is sign-extended. A difference taken
// only where the comparison says it does not wrap needs the bits of its
// bound (here 15 - 0: 4 bits); taken where the comparison orders its
// operands the other way, it may wrap (here to as low as 15 - (2^17 - 1):
// 18 bits, sign-extended).
// CHECK-LABEL: func.func @sign_and_difference
// CHECK:         %[[W:.+]] = arith.extsi %b : i8 to i32
// CHECK:         %[[R:.+]] = arith.select %{{.+}}, %{{.+}}, %[[P:.+]] : i32
// CHECK:         %[[S:.+]] = arith.select %{{.+}}, %{{.+}}, %[[P]] : i32
// CHECK-NEXT:    %[[WT:.+]] = arith.trunci %[[W]] : i32 to i8
// CHECK-NEXT:    %[[RT:.+]] = arith.trunci %[[R]] : i32 to i4
// CHECK-NEXT:    %[[ST:.+]] = arith.trunci %[[S]] : i32 to i18
// CHECK-NEXT:    pipeline.stage ^bb1 regs(%[[WT]] : i8, %[[RT]] : i4, %[[ST]] : i18)
// CHECK-NEXT:  ^bb1(%[[W1:.+]]: i8, %[[R1:.+]]: i4, %[[S1:.+]]: i18, %s1_enable: i1):
// CHECK-NEXT:    arith.extsi %[[W1]] : i8 to i32
// CHECK-NEXT:    arith.extui %[[R1]] : i4 to i32
// CHECK-NEXT:    arith.extsi %[[S1]] : i18 to i32
func.func @sign_and_difference(%x: i32, %y: i8, %clk: !seq.clock, %go: i1)
    -> (i32, i32, i32) {
  %o0, %o1, %o2, %done = pipeline.scheduled(%a = %x : i32, %b = %y : i8)
      clock(%clk) go(%go) entryEn(%s0_enable) -> (w : i32, r : i32, s : i32) {
    %w = arith.extsi %b : i8 to i32
    %c15 = arith.constant 15 : i32
    %p = arith.andi %a, %c15 : i32
    %q = arith.shrui %a, %c15 : i32
    %less = arith.subi %p, %q : i32
    %fits = arith.cmpi uge, %p, %q : i32
    %r = arith.select %fits, %less, %p : i32
    %reversed = arith.cmpi uge, %q, %p : i32
    %s = arith.select %reversed, %less, %p : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %w1 = pipeline.src %w : i32
    %r1 = pipeline.src %r : i32
    %s1 = pipeline.src %s : i32
    pipeline.return %w1, %r1, %s1 : i32, i32, i32
  }
  return %o0, %o1, %o2 : i32, i32, i32
}

// What the ranges cannot bound keeps its width: an input, a latency result,
// a division by a divisor that may be 0 (which gives 0, not what the
// interface infers), a value computed from an outside value (an input of
// the pipeline whatever defines it), an `index`.
// CHECK-LABEL: func.func @unbounded
// CHECK-NOT:     arith.trunci
// CHECK:         pipeline.stage ^bb1 regs("a" = %a{{.*}} : i32, %{{.+}} : i32, %{{.+}} : i32, %{{.+}} : index) pass(%{{.+}} : i32)
// CHECK-NOT:     arith.ext
// CHECK:         pipeline.return
func.func @unbounded(%x: i32, %z: i32, %clk: !seq.clock, %go: i1)
    -> (i32, i32, i32, i32, index) {
  %c15 = arith.constant 15 : i32
  %outside = arith.andi %z, %c15 : i32
  %o:5, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (in : i32, l : i32, d : i32, o : i32, i : index) {
    %c3 = arith.constant 3 : i32
    %c31 = arith.constant 31 : i32
    %l = pipeline.latency 1 -> (i32) {
      %masked = arith.andi %a, %c3 : i32
      pipeline.latency.return %masked : i32
    }
    %c255 = arith.constant 255 : i32
    %low = arith.andi %a, %c255 : i32
    %high = arith.ori %low, %c31 : i32
    %divisor = arith.andi %a, %c3 : i32
    %d = arith.divui %high, %divisor : i32
    %o = arith.andi %outside, %a : i32
    %p = arith.andi %a, %c31 : i32
    %i = arith.index_castui %p : i32 to index
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %a1 = pipeline.src %a : i32
    %l1 = pipeline.src %l : i32
    %d1 = pipeline.src %d : i32
    %o1 = pipeline.src %o : i32
    %i1 = pipeline.src %i : index
    pipeline.return %a1, %l1, %d1, %o1, %i1 : i32, i32, i32, i32, index
  }
  return %o#0, %o#1, %o#2, %o#3, %o#4 : i32, i32, i32, i32, index
}
