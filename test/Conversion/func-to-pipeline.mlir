// RUN: pipeline-opt --pipeline-from-func --split-input-file %s | FileCheck %s
// RUN: pipeline-opt --pipeline-from-func="reset=false stall=true functions=named" %s | FileCheck %s --check-prefix=PICK

// Ports: names from llvm.name and sv.namehint, else in{i} / out{j}; the
// control arguments clock, go, reset (stall) follow the data arguments and
// done the results.
// CHECK-LABEL: func.func @named(
// CHECK-SAME: %[[A:.*]]: i8 {llvm.name = "a"}, %[[B:.*]]: i8 {sv.namehint = "b"}, %[[C:.*]]: i4, %[[CLK:.*]]: !seq.clock, %[[GO:.*]]: i1, %[[RST:.*]]: i1)
// CHECK-SAME: -> (i8 {llvm.name = "sum"}, i4, i1)
// CHECK: %sum, %out1, %done = pipeline.unscheduled "named"(%a = %[[A]] : i8, %b = %[[B]] : i8, %in2 = %[[C]] : i4) clock(%[[CLK]]) reset(%[[RST]]) go(%[[GO]])
// CHECK-SAME: -> (sum : i8, out1 : i4)
// CHECK: return %sum, %out1, %done : i8, i4, i1
// PICK-LABEL: func.func @named(
// PICK-SAME: %{{.*}}: i4, %[[CLK:.*]]: !seq.clock, %[[GO:.*]]: i1, %[[STALL:.*]]: i1)
// PICK: pipeline.unscheduled "named"({{.*}}) stall(%[[STALL]]) clock(%[[CLK]]) go(%[[GO]])
// PICK-LABEL: func.func @other(%{{.*}}: i8) -> i8
// PICK-NEXT: arith.addi
func.func @named(%a: i8 {llvm.name = "a"}, %b: i8 {sv.namehint = "b"}, %c: i4)
    -> (i8 {llvm.name = "sum"}, i4) {
  %s = arith.addi %a, %b : i8
  return %s, %c : i8, i4
}
func.func @other(%a: i8) -> i8 {
  %s = arith.addi %a, %a : i8
  return %s : i8
}

// -----

// A loop whose iterations depend on each other unrolls into a chain; one
// whose bounds come from the outer induction variable unrolls after it;
// one of no iterations goes; the calls' bodies are inlined, the private
// callee erased, and canonicalization folds the three increments into one
// addition.
// CHECK-LABEL: func.func @loops(
// CHECK: pipeline.unscheduled "loops"(%in0 = %{{.*}} : i8)
// CHECK-NEXT: %[[C3:.*]] = arith.constant 3 : i8
// CHECK-NEXT: %[[X3:.*]] = arith.addi %in0, %[[C3]] : i8
// CHECK-NEXT: pipeline.return %[[X3]] : i8
// CHECK-NOT: func.func private @increment
func.func @loops(%x: i8) -> i8 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c3 = arith.constant 3 : index
  // Triangular: 0 + 1 + 2 increments.
  %r = scf.for %i = %c0 to %c3 step %c1 iter_args(%a = %x) -> (i8) {
    %b = scf.for %j = %c0 to %i step %c1 iter_args(%v = %a) -> (i8) {
      %w = func.call @increment(%v) : (i8) -> i8
      scf.yield %w : i8
    }
    scf.yield %b : i8
  }
  %s = scf.for %i = %c0 to %c0 step %c1 iter_args(%a = %r) -> (i8) {
    %w = func.call @increment(%a) : (i8) -> i8
    scf.yield %w : i8
  }
  return %s : i8
}
func.func private @increment(%v: i8) -> i8 {
  %one = arith.constant 1 : i8
  %w = arith.addi %v, %one : i8
  return %w : i8
}

// -----

// Branches become selects, the inner one first; a branch without results
// and without effects disappears.
// CHECK-LABEL: func.func @branches(
// CHECK: pipeline.unscheduled "branches"(%in0 = %{{.*}} : i8, %in1 = %{{.*}} : i1, %in2 = %{{.*}} : i1)
// CHECK-DAG: %[[SUM:.*]] = arith.addi %in0, %in0 : i8
// CHECK-DAG: %[[PROD:.*]] = arith.muli %in0, %in0 : i8
// CHECK: %[[INNER:.*]] = arith.select %in2, %[[SUM]], %[[PROD]] : i8
// CHECK: %[[OUTER:.*]] = arith.select %in1, %[[INNER]], %in0 : i8
// CHECK-NEXT: pipeline.return %[[OUTER]] : i8
// CHECK-NOT: scf.if
func.func @branches(%x: i8, %p: i1, %q: i1) -> i8 {
  %r = scf.if %p -> (i8) {
    %t = scf.if %q -> (i8) {
      %s = arith.addi %x, %x : i8
      scf.yield %s : i8
    } else {
      %m = arith.muli %x, %x : i8
      scf.yield %m : i8
    }
    scf.yield %t : i8
  } else {
    scf.yield %x : i8
  }
  scf.if %q {
    %unused = arith.subi %x, %x : i8
  }
  return %r : i8
}

// -----

// A loop that only passes its values round: three swaps are one; the value
// of its induction variable in the last iteration is a constant.
// CHECK-LABEL: func.func @rotate(
// CHECK: pipeline.unscheduled "rotate"(%in0 = %{{.*}} : i8, %in1 = %{{.*}} : i8)
// CHECK-NEXT: %[[LAST:.*]] = arith.constant 4 : i8
// CHECK-NEXT: pipeline.return %in1, %in0, %[[LAST]] : i8, i8, i8
func.func @rotate(%a: i8, %b: i8) -> (i8, i8, i8) {
  %c0 = arith.constant 0 : index
  %c2 = arith.constant 2 : index
  %c5 = arith.constant 5 : index
  %zero = arith.constant 0 : index
  %r:3 = scf.for %i = %c0 to %c5 step %c2 iter_args(%x = %a, %y = %b, %n = %zero) -> (i8, i8, index) {
    scf.yield %y, %x, %i : i8, i8, index
  }
  %last = arith.index_cast %r#2 : index to i8
  return %r#0, %r#1, %last : i8, i8, i8
}
