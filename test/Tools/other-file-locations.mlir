// A location of the IR may name any file. The tools never print a line of
// a file the user did not give them: a diagnostic at such a file, or with a
// note or call site there, shows the file, line and column only, and under
// -verify-diagnostics it is unexpected (the lines of the input and of an
// operator library under a message are tested elsewhere).
// RUN: cd %S
// RUN: not pipeline-opt %s -split-input-file 2>&1 | FileCheck %s --check-prefixes=CHECK,OPT --implicit-check-not=SECRET
// RUN: not pipeline-opt %s -split-input-file -canonicalize 2>&1 | FileCheck %s --check-prefixes=CHECK,OPT --implicit-check-not=SECRET
// RUN: not pipeline-sim %s -split-input-file --random=1 2>&1 | FileCheck %s --implicit-check-not=SECRET
// RUN: not pipeline-translate %s -split-input-file --export-verilog 2>&1 | FileCheck %s --check-prefixes=CHECK,OPT --implicit-check-not=SECRET
// RUN: not pipeline-opt %s -split-input-file -verify-diagnostics 2>&1 | FileCheck %s --check-prefix=VERIFY --implicit-check-not=SECRET
// RUN: not pipeline-sim %s -split-input-file -verify-diagnostics --random=1 2>&1 | FileCheck %s --check-prefix=VERIFY --implicit-check-not=SECRET
// RUN: not pipeline-translate %s -split-input-file -verify-diagnostics --export-verilog 2>&1 | FileCheck %s --check-prefix=VERIFY --implicit-check-not=SECRET

// The diagnostic at another file.
// CHECK: Inputs/other-file.txt:1:3: error: type of return operand 0 ('i32') doesn't match function result type ('i64')
// OPT-NEXT: Inputs/other-file.txt:1:3: note: see current operation
// VERIFY: Inputs/other-file.txt:1:3: error: unexpected error: type of return operand 0
func.func @f(%a: i32) -> i64 {
  return %a : i32 loc("Inputs/other-file.txt":1:3)
}

// -----

// At the input, with a note at another file: the note is unexpected, the
// error is matched.
// CHECK: :8: error: operand #0 does not dominate this use
// CHECK: Inputs/other-file.txt:2:1: note: operand defined here
// VERIFY: Inputs/other-file.txt:2:1: error: unexpected note: operand defined here
// VERIFY-NOT: was not produced
func.func @g() -> i32 {
  // expected-error @+1 {{operand #0 does not dominate this use}}
  %0 = arith.addi %1, %1 : i32
  %1 = arith.constant 1 : i32 loc("Inputs/other-file.txt":2:1)
  return %0 : i32
}

// -----

// A call site at another file.
// CHECK: Inputs/other-file.txt:1:2: error: type of return operand 0
// VERIFY: error: unexpected error: type of return operand 0
func.func @h(%a: i32) -> i64 {
  return %a : i32 loc(callsite(unknown at "Inputs/other-file.txt":1:2))
}
