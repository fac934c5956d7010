// RUN: pipeline-opt %s -split-input-file -verify-diagnostics | FileCheck %s

// A value computed inside a stage only from outside values, the clock, reset
// and stall, constants and other such values, by operations without side
// effects and without regions, is the same in every stage: every stage may
// use it, before and after register materialization, directly and through
// pipeline.src.

// CHECK-LABEL: func.func @invariant_uses
func.func @invariant_uses(%x: i32, %y: i32, %ext: i32, %clk: !seq.clock,
                          %go: i1, %stall: i1, %rst: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled "p"(%a = %x : i32) stall(%stall) clock(%clk)
      reset(%rst) go(%go) entryEn(%s0) -> (out : i32) {
    %c = arith.constant 5 : i32
    %t = arith.addi %ext, %y : i32
    %chain = arith.muli %t, %c : i32
    %ctl = arith.andi %stall, %rst : i1
    %sel = arith.select %ctl, %chain, %t : i32
    %u = arith.addi %a, %t : i32
    pipeline.stage ^bb1 regs("u" = %u : i32)
  ^bb1(%ur: i32, %s1: i1):
    pipeline.stage ^bb2 regs("u" = %ur : i32)
  ^bb2(%ur2: i32, %s2: i1):
    %r = arith.addi %ur2, %sel : i32
    pipeline.return %r : i32
  }
  return %o, %d : i32, i1
}

// CHECK-LABEL: func.func @invariant_unmaterialized
func.func @invariant_unmaterialized(%x: i32, %ext: i32, %clk: !seq.clock,
                                    %go: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    %t = arith.addi %ext, %ext : i32
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    %t1 = pipeline.src %t : i32
    %a1 = pipeline.src %a : i32
    %r = arith.addi %a1, %t : i32
    %r2 = arith.addi %r, %t1 : i32
    pipeline.return %r2 : i32
  }
  return %o, %d : i32, i1
}

// -----

// A value that also depends on a stage value is not invariant.
func.func @depends_on_stage_value(%x: i32, %ext: i32, %clk: !seq.clock,
                                  %go: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    %t = arith.addi %ext, %ext : i32
    %v = arith.addi %t, %a : i32
    %w = arith.addi %v, %t : i32
    pipeline.stage ^bb1 regs(%a : i32)
  ^bb1(%ar: i32, %s1: i1):
    // expected-error @+1 {{'arith.addi' op operand 1 is defined in a different stage. Value should have been passed through block arguments}}
    %r = arith.addi %ar, %w : i32
    pipeline.return %r : i32
  }
  return %o, %d : i32, i1
}

// -----

// An operation with side effects makes no invariant value, even from outside
// values only.
func.func private @f(i32) -> i32

func.func @side_effect(%x: i32, %ext: i32, %clk: !seq.clock,
                       %go: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    %t = func.call @f(%ext) : (i32) -> i32
    %u = arith.addi %t, %t : i32
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    // expected-error @+1 {{'arith.addi' op operand 0 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
    %r = arith.addi %u, %ext : i32
    pipeline.return %r : i32
  }
  return %o, %d : i32, i1
}

// -----

// Nor does an operation with a region, and a pipeline.src result is a stage
// value.
func.func @region_and_source(%x: i32, %ext: i32, %clk: !seq.clock,
                             %go: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    %l = pipeline.latency 1 -> (i32) {
      pipeline.latency.return %ext : i32
    }
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    %e = pipeline.src %ext : i32
    %l1 = pipeline.src %l : i32
    %r = arith.addi %l1, %e : i32
    pipeline.stage ^bb2
  ^bb2(%s2: i1):
    // expected-error @+1 {{'arith.addi' op operand 0 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
    %r2 = arith.addi %e, %ext : i32
    pipeline.return %r2 : i32
  }
  return %o, %d : i32, i1
}
