// RUN: pipeline-opt --pipeline-define-arith-results %s | FileCheck %s
// Running the rewrite again, or the whole preparation again, changes nothing.
// RUN: pipeline-opt --pipeline-define-arith-results %s -o %t.once
// RUN: pipeline-opt --pipeline-define-arith-results %t.once -o %t.twice
// RUN: diff %t.once %t.twice
// RUN: pipeline-opt --pipeline-prepare %s -o %t.prepared
// RUN: pipeline-opt --pipeline-prepare %t.prepared -o %t.again
// RUN: diff %t.prepared %t.again

// Divisions and shifts on operands that are not constant get guards; the
// poison flags go.
// CHECK-LABEL: func.func @guards
// CHECK:         %[[C1:.*]] = arith.constant 1 : i8
// CHECK-NEXT:    %[[SAFE:.*]] = arith.maxui %b, %[[C1]] : i8
// CHECK-NEXT:    %[[C0:.*]] = arith.constant 0 : i8
// CHECK-NEXT:    %[[ZERO:.*]] = arith.cmpi eq, %b, %[[C0]] : i8
// CHECK-NEXT:    %[[C0_1:.*]] = arith.constant 0 : i8
// CHECK-NEXT:    %[[Q:.*]] = arith.divui %a, %[[SAFE]] : i8
// CHECK-NEXT:    %[[DIVU:.*]] = arith.select %[[ZERO]], %[[C0_1]], %[[Q]] : i8
// The remainder by 1 is 0 already.
// CHECK-NEXT:    %[[C1_2:.*]] = arith.constant 1 : i8
// CHECK-NEXT:    %[[SAFE2:.*]] = arith.maxui %b, %[[C1_2]] : i8
// CHECK-NEXT:    %[[REMU:.*]] = arith.remui %a, %[[SAFE2]] : i8
// CHECK-NEXT:    arith.constant 0 : i8
// CHECK-NEXT:    %[[Z:.*]] = arith.cmpi eq, %b, %{{.*}} : i8
// CHECK-NEXT:    arith.constant -128 : i8
// CHECK-NEXT:    %[[MIN:.*]] = arith.cmpi eq, %a, %{{.*}} : i8
// CHECK-NEXT:    arith.constant -1 : i8
// CHECK-NEXT:    %[[M1:.*]] = arith.cmpi eq, %b, %{{.*}} : i8
// CHECK-NEXT:    %[[OVF:.*]] = arith.andi %[[MIN]], %[[M1]] : i1
// CHECK-NEXT:    %[[BAD:.*]] = arith.ori %[[Z]], %[[OVF]] : i1
// CHECK-NEXT:    arith.constant 1 : i8
// CHECK-NEXT:    %[[SAFE3:.*]] = arith.select %[[BAD]], %{{.*}}, %b : i8
// CHECK-NEXT:    arith.constant 0 : i8
// CHECK-NEXT:    %[[FQ:.*]] = arith.floordivsi %a, %[[SAFE3]] : i8
// CHECK-NEXT:    %[[FLOOR:.*]] = arith.select %[[Z]], %{{.*}}, %[[FQ]] : i8
// CHECK:         %[[FAR:.*]] = arith.cmpi uge, %b, %{{.*}} : i8
// CHECK-NEXT:    arith.constant 0 : i8
// CHECK-NEXT:    %[[AMOUNT:.*]] = arith.select %[[FAR]], %{{.*}}, %b : i8
// CHECK-NEXT:    %[[SHIFTED:.*]] = arith.shli %a, %[[AMOUNT]] : i8
// CHECK-NEXT:    %[[SHL:.*]] = arith.select %[[FAR]], %{{.*}}, %[[SHIFTED]] : i8
// CHECK-NEXT:    arith.constant 7 : i8
// CHECK-NEXT:    %[[SIGNED:.*]] = arith.minui %b, %{{.*}} : i8
// CHECK-NEXT:    %[[SHRS:.*]] = arith.shrsi %a, %[[SIGNED]] : i8
// CHECK-NEXT:    %[[SUM:.*]] = arith.addi %[[DIVU]], %[[REMU]] : i8
// CHECK:         pipeline.return
func.func @guards(%x: i8, %y: i8, %clk: !seq.clock, %go: i1) -> (i8, i8, i8, i8, i1) {
  %o:4, %d = pipeline.scheduled(%a = %x : i8, %b = %y : i8) clock(%clk)
      go(%go) entryEn(%e) -> (s : i8, f : i8, l : i8, r : i8) {
    %q = arith.divui %a, %b exact : i8
    %m = arith.remui %a, %b : i8
    %f = arith.floordivsi %a, %b : i8
    %l = arith.shli %a, %b overflow<nsw> : i8
    %r = arith.shrsi %a, %b : i8
    %s = arith.addi %q, %m overflow<nsw, nuw> : i8
    pipeline.return %s, %f, %l, %r : i8, i8, i8, i8
  }
  return %o#0, %o#1, %o#2, %o#3, %d : i8, i8, i8, i8, i1
}

// Constant operands need no guard: a safe one is kept, an unsafe one gives
// the result outright. Signed divisions on one bit need no division.
// CHECK-LABEL: func.func @constants
// CHECK:         %[[THREE:.*]] = arith.constant 3 : i8
// CHECK:         %[[KEPT:.*]] = arith.divsi %a, %[[THREE]] : i8
// CHECK-NEXT:    %[[BYZERO:.*]] = arith.constant 0 : i8
// CHECK-NEXT:    %[[C0:.*]] = arith.constant 0 : i8
// CHECK-NEXT:    %[[NEG:.*]] = arith.subi %[[C0]], %a : i8
// CHECK-NEXT:    %[[PAST:.*]] = arith.constant 0 : i8
// CHECK-NEXT:    %[[C7:.*]] = arith.constant 7 : i8
// CHECK-NEXT:    %[[SIGN:.*]] = arith.shrsi %a, %[[C7]] : i8
// CHECK-NEXT:    %[[BIT:.*]] = arith.andi %u, %v : i1
// CHECK-NEXT:    %[[BITREM:.*]] = arith.constant false
// CHECK-NEXT:    %[[WIDE:.*]] = arith.shli %i, %{{.*}} : index
// CHECK-NEXT:    pipeline.return %[[KEPT]], %[[BYZERO]], %[[NEG]], %[[PAST]], %[[SIGN]], %[[BIT]], %[[BITREM]], %[[WIDE]]
func.func @constants(%x: i8, %p: i1, %q: i1, %n: index, %clk: !seq.clock, %go: i1) {
  %o:8, %d = pipeline.scheduled(%a = %x : i8, %u = %p : i1, %v = %q : i1, %i = %n : index)
      clock(%clk) go(%go) entryEn(%e)
      -> (k : i8, z : i8, g : i8, p : i8, s : i8, b : i1, r : i1, w : index) {
    %c3 = arith.constant 3 : i8
    %c0 = arith.constant 0 : i8
    %cm1 = arith.constant -1 : i8
    %c9 = arith.constant 9 : i8
    %c63 = arith.constant 63 : index
    %k = arith.divsi %a, %c3 : i8
    %z = arith.remui %a, %c0 : i8
    %g = arith.ceildivsi %a, %cm1 : i8
    %pz = arith.shrui %a, %c9 : i8
    %s = arith.shrsi %a, %c9 : i8
    %b = arith.divsi %u, %v : i1
    %r = arith.remsi %u, %v : i1
    %w = arith.shli %i, %c63 : index
    pipeline.return %k, %z, %g, %pz, %s, %b, %r, %w : i8, i8, i8, i8, i8, i1, i1, index
  }
  return
}
