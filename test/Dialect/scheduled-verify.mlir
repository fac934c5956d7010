// RUN: pipeline-opt %s -split-input-file -verify-diagnostics --allow-unregistered-dialect | FileCheck %s

// Before register materialization a stage may use its own values (also inside
// nested regions), outside values, clock, reset and stall, constants of any
// stage, and other stages' values through pipeline.src. Enables may be signed
// or unsigned 1-bit integers.

// CHECK-LABEL: func.func @unmaterialized_routes
func.func @unmaterialized_routes(%x: i32, %y: i32, %clk: !seq.clock, %go: i1,
                                 %stall: i1, %rst: i1) -> i32 {
  %outside = arith.addi %x, %y : i32
  %out, %done = pipeline.scheduled(%a = %x : i32) stall(%stall) clock(%clk)
      reset(%rst) go(%go) entryEn(%s0) -> (out : i32) {
    %c1 = arith.constant 1 : i32
    %sum = arith.addi %a, %c1 : i32
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    %v = pipeline.src %sum : i32
    %w = arith.addi %v, %outside : i32
    %sel = arith.select %stall, %w, %c1 : i32
    %en = arith.xori %rst, %s1 : i1
    "test.use"(%clk, %en) : (!seq.clock, i1) -> ()
    %lat = pipeline.latency 1 -> (i32) {
      %m = arith.muli %sel, %v : i32
      %n = arith.addi %m, %c1 : i32
      pipeline.latency.return %n : i32
    }
    pipeline.stage ^bb2
  ^bb2(%s2: si1):
    pipeline.stage ^bb3
  ^bb3(%s3: ui1):
    %r = pipeline.src %lat : i32
    %z = arith.addi %r, %c1 : i32
    pipeline.return %z : i32
  }
  return %out : i32
}

// -----

// After register materialization values cross stages as block arguments.

// CHECK-LABEL: func.func @materialized_routes
func.func @materialized_routes(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    %c1 = arith.constant 1 : i32
    %sum = arith.addi %a, %c1 : i32
    pipeline.stage ^bb1 regs(%sum : i32) pass(%a : i32)
  ^bb1(%r: i32, %p: i32, %s1: i1):
    %t = arith.addi %r, %p : i32
    %u = arith.addi %t, %c1 : i32
    pipeline.return %u : i32
  }
  return %out : i32
}

// -----

// The stallability array has one entry per block but the last, counting a
// block that the stage chain does not reach.

// CHECK-LABEL: func.func @stallability_counts_unreachable_blocks
func.func @stallability_counts_unreachable_blocks(%clk: !seq.clock, %go: i1,
                                                  %stall: i1) {
  %done = pipeline.scheduled() stall(%stall) clock(%clk) go(%go)
      entryEn(%s0) {stallability = [true, false]} -> () {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    pipeline.return
  ^bb2(%s2: i1):
    pipeline.return
  }
  return
}

// -----

func.func @last_op_not_a_terminator(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op all blocks must be terminated with a `pipeline.stage` or `pipeline.return` op.}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    %0 = arith.constant 0 : i32
  }
  return
}

// -----

func.func @foreign_terminator(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op all blocks must be terminated with a `pipeline.stage` or `pipeline.return` op.}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
    cf.br ^bb1(%s0 : i1)
  ^bb1(%s1: i1):
    pipeline.return
  }
  return
}

// -----

// An unreachable block is checked too, and the terminator check comes before
// the cycle check.

func.func @unreachable_block_without_terminator(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op all blocks must be terminated with a `pipeline.stage` or `pipeline.return` op.}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    pipeline.stage ^bb1
  ^bb2(%s2: i1):
    "test.op"() : () -> ()
  }
  return
}

// -----

func.func @unreachable_empty_block(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op all blocks must be terminated with a `pipeline.stage` or `pipeline.return` op.}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
    pipeline.return
  ^bb1(%s1: i1):
  }
  return
}

// -----

func.func @empty_entry_block(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op all blocks must be terminated with a `pipeline.stage` or `pipeline.return` op.}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
  }
  return
}

// -----

func.func @empty_body(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op body must hold at least the entry stage.}}
  %done = "pipeline.scheduled"(%clk, %go) <{inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

// The entry block can only be named as a successor in the generic form.

func.func @back_edge_to_entry(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op pipeline contains a cycle.}}
  %done = "pipeline.scheduled"(%clk, %go) <{inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%s0: i1):
    "pipeline.stage"()[^bb1] <{clockGatesPerRegister = [],
        operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
  ^bb1(%s1: i1):
    "pipeline.stage"()[^bb0] <{clockGatesPerRegister = [],
        operandSegmentSizes = array<i32: 0, 0, 0>}> : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

// The cycle is found before the stage enables are checked.

func.func @self_loop(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op pipeline contains a cycle.}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
    pipeline.stage ^bb1
  ^bb1:
    pipeline.stage ^bb1
  }
  return
}

// -----

func.func @entry_enable_not_1_bit(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op block 0 must have an i1 argument as the last block argument (stage valid signal).}}
  %done = "pipeline.scheduled"(%clk, %go) <{inputNames = [], outputNames = [],
      operandSegmentSizes = array<i32: 0, 0, 1, 0, 1>}> ({
  ^bb0(%s0: i32):
    "pipeline.return"() : () -> ()
  }) : (!seq.clock, i1) -> i1
  return
}

// -----

// Block 2 has no arguments at all. The stage enables are checked before the
// pipeline.stage feeding that block (which expects an argument) is verified.

func.func @stage_without_arguments(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op block 2 must have an i1 argument as the last block argument (stage valid signal).}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    pipeline.stage ^bb2
  ^bb2:
    pipeline.return
  }
  return
}

// -----

// Only the last argument counts as the enable, and the enables are checked
// before stage isolation.

func.func @enable_not_last(%x: i32, %clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op block 1 must have an i1 argument as the last block argument (stage valid signal).}}
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    pipeline.stage ^bb1 regs(%s0 : i1)
  ^bb1(%s1: i1, %v: i32):
    %0 = arith.addi %a, %a : i32
    pipeline.return
  }
  return
}

// -----

func.func @unmaterialized_cross_stage_use(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    %sum = arith.addi %a, %a : i32
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    %v = pipeline.src %sum : i32
    // expected-error @+1 {{'arith.addi' op operand 1 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
    %w = arith.addi %v, %sum : i32
    pipeline.return %w : i32
  }
  return
}

// -----

// The entry stage's arguments belong to the entry stage.

func.func @entry_arguments_in_later_stage(%clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0) -> () {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    // expected-error @+1 {{'arith.andi' op operand 1 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
    %0 = arith.andi %s1, %s0 : i1
    pipeline.return
  }
  return
}

// -----

func.func @materialized_cross_stage_use(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    %sum = arith.addi %a, %a : i32
    pipeline.stage ^bb1 regs(%sum : i32)
  ^bb1(%r: i32, %s1: i1):
    // expected-error @+1 {{'arith.addi' op operand 1 is defined in a different stage. Value should have been passed through block arguments}}
    %w = arith.addi %r, %sum : i32
    pipeline.return %w : i32
  }
  return
}

// -----

// Once materialized, pipeline.src is rejected even on a value of its own
// stage.

func.func @source_in_materialized_pipeline(%x: i32, %clk: !seq.clock,
                                           %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    // expected-error @+1 {{'pipeline.src' op Pipeline is in register materialized mode - pipeline.src operations are not allowed}}
    %v = pipeline.src %a : i32
    pipeline.stage ^bb1 regs(%v : i32)
  ^bb1(%r: i32, %s1: i1):
    pipeline.return %r : i32
  }
  return
}

// -----

// A latency body may use values of its own stage and block, but a value of
// an earlier stage is reported on the nested operation.

func.func @latency_body_cross_stage_use(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    %one = pipeline.src %a : i32
    pipeline.stage ^bb2
  ^bb2(%s2: i1):
    %two = pipeline.src %a : i32
    %lat = pipeline.latency 1 -> (i32) {
      %m = arith.muli %two, %two : i32
      // expected-error @+1 {{'arith.addi' op operand 1 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
      %n = arith.addi %m, %one : i32
      pipeline.latency.return %n : i32
    }
    pipeline.stage ^bb3
  ^bb3(%s3: i1):
    %r = pipeline.src %lat : i32
    pipeline.return %r : i32
  }
  return
}

// -----

// Terminator operands are checked like any other.

func.func @register_of_earlier_stage(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    pipeline.stage ^bb1 regs(%a : i32)
  ^bb1(%r: i32, %s1: i1):
    // expected-error @+1 {{'pipeline.stage' op operand 1 is defined in a different stage. Value should have been passed through block arguments}}
    pipeline.stage ^bb2 regs(%r : i32, %a : i32)
  ^bb2(%r0: i32, %r1: i32, %s2: i1):
    pipeline.return %r0 : i32
  }
  return
}

// -----

func.func @return_of_earlier_stage(%x: i32, %clk: !seq.clock, %go: i1) {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0) -> (out : i32) {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    // expected-error @+1 {{'pipeline.return' op operand 0 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
    pipeline.return %a : i32
  }
  return
}

// -----

// Only the first offending operand is reported: nested operations come before
// the operation that holds them, and operands in order.

func.func @first_error_post_order(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    "test.wrap"(%a) ({
      // expected-error @+1 {{'test.use' op operand 1 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
      "test.use"(%s1, %a, %s0) : (i1, i32, i1) -> ()
    }) : (i32) -> ()
    "test.use"(%a) : (i32) -> ()
    pipeline.return
  }
  return
}

// -----

// Blocks are checked in region order, not in stage order.

func.func @region_order(%x: i32, %clk: !seq.clock, %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    pipeline.stage ^bb2
  ^bb1(%s1: i1):
    // expected-error @+1 {{'test.use' op operand 0 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
    "test.use"(%a) : (i32) -> ()
    pipeline.return
  ^bb2(%s2: i1):
    "test.use"(%a) : (i32) -> ()
    pipeline.stage ^bb1
  }
  return
}

// -----

func.func @unreachable_block_cross_stage_use(%x: i32, %clk: !seq.clock,
                                             %go: i1) {
  %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0)
      -> () {
    pipeline.return
  ^bb1(%s1: i1):
    // expected-error @+1 {{'test.use' op operand 0 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
    "test.use"(%a) : (i32) -> ()
    pipeline.return
  }
  return
}

// -----

func.func @stallability_without_stall(%clk: !seq.clock, %go: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op cannot specify stallability without a stall signal.}}
  %done = pipeline.scheduled() clock(%clk) go(%go) entryEn(%s0)
      {stallability = [true]} -> () {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    pipeline.return
  }
  return
}

// -----

func.func @stallability_too_long(%clk: !seq.clock, %go: i1, %stall: i1) {
  // expected-error @+1 {{'pipeline.scheduled' op stallability array must be the same length as the number of stages. Pipeline has 2 stages but array had 3 elements.}}
  %done = pipeline.scheduled() stall(%stall) clock(%clk) go(%go) entryEn(%s0)
      {stallability = [true, false, true]} -> () {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    pipeline.stage ^bb2
  ^bb2(%s2: i1):
    pipeline.return
  }
  return
}

// -----

// Stage isolation is checked before stallability.

func.func @cross_stage_use_before_stallability(%x: i32, %clk: !seq.clock,
                                               %go: i1, %stall: i1) {
  %done = pipeline.scheduled(%a = %x : i32) stall(%stall) clock(%clk) go(%go)
      entryEn(%s0) {stallability = []} -> () {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    // expected-error @+1 {{'test.use' op operand 0 is defined in a different stage. Value should have been passed through a `pipeline.src` op}}
    "test.use"(%a) : (i32) -> ()
    pipeline.return
  }
  return
}
