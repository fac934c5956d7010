// MLIR's own passes are registered in pipeline-opt and keep pipelines valid.
// CSE may replace a stage's value by an identical one of an earlier stage
// when it is stage invariant: it is the same wire in every stage.
// RUN: pipeline-opt %s -cse | FileCheck %s --check-prefix=CSE
// RUN: pipeline-opt %s -canonicalize -cse -sccp -inline -symbol-dce -remove-dead-values -control-flow-sink -topological-sort -loop-invariant-code-motion -verify-each | FileCheck %s --check-prefix=ALL

// CSE-LABEL: func.func @cse
// CSE:         %[[T:.+]] = arith.addi %arg2, %arg1 : i32
// CSE-NEXT:    %[[U:.+]] = arith.addi %a, %[[T]] : i32
// CSE-NEXT:    pipeline.stage ^bb1 regs("u" = %[[U]] : i32)
// CSE:       ^bb2(%[[UR2:.+]]: i32, %s2_enable: i1):
// CSE-NEXT:    %[[R:.+]] = arith.addi %[[UR2]], %[[T]] : i32
// CSE-NEXT:    pipeline.return %[[R]] : i32

// ALL-LABEL: func.func @cse
// ALL:         pipeline.scheduled "p"
// ALL:         pipeline.return
func.func @cse(%x: i32, %y: i32, %ext: i32, %clk: !seq.clock, %go: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled "p"(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0) -> (out : i32) {
    %t = arith.addi %ext, %y : i32
    %u = arith.addi %a, %t : i32
    pipeline.stage ^bb1 regs("u" = %u : i32)
  ^bb1(%ur: i32, %s1: i1):
    pipeline.stage ^bb2 regs("u" = %ur : i32)
  ^bb2(%ur2: i32, %s2: i1):
    %t2 = arith.addi %ext, %y : i32
    %r = arith.addi %ur2, %t2 : i32
    pipeline.return %r : i32
  }
  return %o, %d : i32, i1
}
