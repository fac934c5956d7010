// MLIR's own passes are registered in pipeline-opt and keep pipelines valid.
// CSE may replace a stage's value by an identical one of an earlier stage
// when it is stage invariant: it is the same wire in every stage.
// RUN: pipeline-opt %s -cse | FileCheck %s --check-prefix=CSE
// The result simulates exactly like the input on the same random stimulus.
// RUN: pipeline-sim %s --pipeline=p --random=40 --seed=3 --stimulus-out=%t.csv -o %t.before 2>/dev/null
// RUN: pipeline-opt %s -cse -o %t.cse.mlir
// RUN: pipeline-sim %t.cse.mlir --pipeline=p --stimulus=%t.csv -o %t.after 2>/dev/null
// RUN: diff %t.before %t.after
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

// -inline moves a function holding a pipeline to its call site, and inlines
// a call in a stage or a latency body when the callee is one block; a callee
// of several blocks stays a call, since its blocks cannot become stages.
// RUN: pipeline-opt %s -inline | FileCheck %s --check-prefix=INLINE
// INLINE-LABEL: func.func @outer
// INLINE:         %[[C2:.+]] = arith.constant 2 : i32
// INLINE:         pipeline.scheduled
// INLINE-NEXT:      %[[T:.+]] = arith.muli %a, %[[C2]] : i32
// INLINE-NEXT:      func.call @branchy(%[[T]], %s0_enable)
// INLINE:           pipeline.latency 1 -> (i32) {
// INLINE-NEXT:        arith.muli %s1_reg0, %[[C2]] : i32
// INLINE-NOT:     func.call @inner
func.func private @twice(%v: i32) -> i32 {
  %c = arith.constant 2 : i32
  %r = arith.muli %v, %c : i32
  return %r : i32
}
func.func private @branchy(%v: i32, %b: i1) -> i32 {
  cf.cond_br %b, ^a, ^b
^a:
  return %v : i32
^b:
  %c = arith.constant 1 : i32
  return %c : i32
}
func.func private @inner(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0) -> (out : i32) {
    %t = func.call @twice(%a) : (i32) -> i32
    %u = func.call @branchy(%t, %s0) : (i32, i1) -> i32
    pipeline.stage ^bb1 regs(%u : i32)
  ^bb1(%r: i32, %s1: i1):
    %l = pipeline.latency 1 -> (i32) {
      %w = func.call @twice(%r) : (i32) -> i32
      pipeline.latency.return %w : i32
    }
    pipeline.stage ^bb2 pass(%l : i32)
  ^bb2(%l2: i32, %s2: i1):
    pipeline.return %l2 : i32
  }
  return %out : i32
}
func.func @outer(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %r = func.call @inner(%x, %clk, %go) : (i32, !seq.clock, i1) -> i32
  return %r : i32
}
