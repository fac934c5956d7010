// RUN: pipeline-opt --pipeline-from-func="max-trip-count=8" --split-input-file --verify-diagnostics --allow-unregistered-dialect %s

func.func @fine(%x: i8) -> i8 {
  %y = arith.addi %x, %x : i8
  return %y : i8
}
func.func @dynamic(%x: i8, %m: i32) -> i8 {
  %n = arith.index_cast %m : i32 to index
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-error @below {{'scf.for' op has a bound that is not a constant; only loops with constant bounds unroll}}
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %x) -> (i8) {
    %b = arith.addi %a, %a : i8
    scf.yield %b : i8
  }
  return %r : i8
}

// -----

func.func @long(%x: i8) -> i8 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c9 = arith.constant 9 : index
  // expected-error @below {{'scf.for' op runs 9 iterations, more than max-trip-count (8)}}
  %r = scf.for %i = %c0 to %c9 step %c1 iter_args(%a = %x) -> (i8) {
    %b = arith.addi %a, %a : i8
    scf.yield %b : i8
  }
  return %r : i8
}

// -----

func.func @memory(%m: memref<4xi8>) -> i8 {
  %c0 = arith.constant 0 : index
  %v = memref.load %m[%c0] : memref<4xi8>
  return %v : i8
}
// expected-error @-5 {{'func.func' op argument 0 of '@memory' has type 'memref<4xi8>'; a pipeline takes signless integers}}

// -----

func.func @global(%x: i8) -> i8 {
  // expected-error @below {{'memref.get_global' op accesses memory; a pipeline computes on values only}}
  %m = memref.get_global @table : memref<4xi8>
  return %x : i8
}
memref.global "private" constant @table : memref<4xi8> = dense<[1, 2, 3, 4]>

// -----

func.func @effect(%x: i8) -> i8 {
  // expected-error @below {{'test.effect' op has side effects; a pipeline computes its results from its inputs only}}
  %y = "test.effect"(%x) : (i8) -> i8
  return %y : i8
}

// -----

func.func @branch_effect(%x: i8, %p: i1) -> i8 {
  %r = scf.if %p -> (i8) {
    // expected-error @below {{'test.effect' op has side effects; a pipeline computes its results from its inputs only}}
    %y = "test.effect"(%x) : (i8) -> i8
    scf.yield %y : i8
  } else {
    scf.yield %x : i8
  }
  return %r : i8
}

// -----

func.func @while(%x: i8) -> i8 {
  // expected-error @below {{'scf.while' op is not supported in a pipeline; only 'arith' integer operations, 'scf.for', 'scf.if' and calls convert}}
  %r = scf.while (%a = %x) : (i8) -> i8 {
    %t = arith.constant true
    scf.condition(%t) %a : i8
  } do {
  ^bb0(%b: i8):
    scf.yield %b : i8
  }
  return %r : i8
}

// -----

func.func @float(%x: i32) -> i32 {
  // expected-error @below {{'arith.sitofp' op operates on 'f32'; a pipeline computes on signless integers}}
  %f = arith.sitofp %x : i32 to f32
  %g = arith.addf %f, %f : f32
  return %x : i32
}

// -----

// expected-error @below {{'func.func' op result 0 of '@signed' has type 'si8'; a pipeline returns signless integers}}
func.func @signed(%x: i8) -> si8 {
  %y = "test.cast"(%x) : (i8) -> si8
  return %y : si8
}

// -----

// expected-error @below {{'func.func' op '@blocks' has more than one block; a pipeline takes structured control flow ('scf.for', 'scf.if') only}}
func.func @blocks(%x: i8) -> i8 {
  cf.br ^bb1
^bb1:
  return %x : i8
}

// -----

func.func @recursive(%x: i8) -> i8 {
  // expected-error @below {{'func.call' op calls '@recursive' recursively; a pipeline needs a bounded call depth}}
  %y = func.call @recursive(%x) : (i8) -> i8
  return %y : i8
}

// -----

func.func private @external(i8) -> i8
func.func @calls_external(%x: i8) -> i8 {
  // expected-error @below {{'func.call' op calls '@external', which has no body to inline}}
  %y = func.call @external(%x) : (i8) -> i8
  return %y : i8
}

// -----

func.func @index(%x: i32) -> i32 {
  // expected-error @below {{'arith.index_cast' op computes an 'index' value that does not fold to a constant; a pipeline computes on signless integers}}
  %i = arith.index_cast %x : i32 to index
  %j = arith.addi %i, %i : index
  %y = arith.index_cast %j : index to i32
  return %y : i32
}
