// A diagnostic at a line of the input longer than 1024 bytes shows an
// escaped excerpt around the column instead of the whole line (and its
// caret line), as diagnostics at the other inputs of the run do; shorter
// lines show as MLIR shows them.
// RUN: rm -rf %t && mkdir %t && cd %t
// RUN: head -c 1000000 /dev/zero | tr '\0' x > pad
// RUN: (echo 'func.func @f(%%x: i32) -> i32 {'; echo -n '  %%0 = "arith.addi"(%%x) : (i32) -> i32 // '; cat pad; echo; echo '  return %%0 : i32'; echo '}') > verify.mlir
// RUN: (echo 'func.func @f() {'; echo -n '  %%1 = arith.bogus // '; cat pad; echo; echo '}') > parse.mlir
// RUN: not pipeline-opt verify.mlir --mlir-print-op-on-diagnostic=false 2>&1 | FileCheck %s --check-prefix=VERIFY --match-full-lines --strict-whitespace --implicit-check-not=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
// RUN: not pipeline-opt --mlir-print-op-on-diagnostic=false < verify.mlir 2>&1 | FileCheck %s --check-prefix=VERIFY --match-full-lines --strict-whitespace --implicit-check-not=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
// RUN: not pipeline-sim verify.mlir --random=1 2>&1 | FileCheck %s --check-prefix=VERIFY --match-full-lines --strict-whitespace --implicit-check-not=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
// RUN: not pipeline-translate verify.mlir --export-verilog 2>&1 | FileCheck %s --check-prefix=VERIFY --match-full-lines --strict-whitespace --implicit-check-not=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
// VERIFY:{{verify.mlir|<stdin>}}:2:8: error: 'arith.addi' op expected 2 operands, but found 1
// VERIFY-NEXT:'  %0 = "arith.addi"(%x) : (i32) -> i32 // xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'...
// VERIFY-NEXT:        ^
// RUN: not pipeline-sim parse.mlir --random=1 2>&1 | FileCheck %s --check-prefix=PARSE --match-full-lines --strict-whitespace --implicit-check-not=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
// RUN: not pipeline-translate parse.mlir --export-verilog 2>&1 | FileCheck %s --check-prefix=PARSE --match-full-lines --strict-whitespace --implicit-check-not=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
// PARSE:parse.mlir:2:8: error: custom op 'arith.bogus' is unknown
// PARSE-NEXT:'  %1 = arith.bogus // xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'...
// PARSE-NEXT:        ^
//
// Under -verify-diagnostics, an unexpected diagnostic there too.
// RUN: not pipeline-sim verify.mlir --random=1 -verify-diagnostics 2>&1 | FileCheck %s --check-prefix=UNEXPECTED --match-full-lines --strict-whitespace --implicit-check-not=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
// UNEXPECTED:verify.mlir:2:8: error: unexpected error: 'arith.addi' op expected 2 operands, but found 1
// UNEXPECTED-NEXT:'  %0 = "arith.addi"(%x) : (i32) -> i32 // xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'...
// UNEXPECTED-NEXT:        ^
//
// A line of 1024 bytes is shown whole, under its diagnostic and under
// MLIR's own handler alike.
// RUN: (echo 'func.func @f(%%x: i32) -> i32 {'; echo -n '  %%0 = "arith.addi"(%%x) : (i32) -> i32 // '; head -c 982 pad; echo; echo '  return %%0 : i32'; echo '}') > short.mlir
// RUN: not pipeline-opt short.mlir --mlir-print-op-on-diagnostic=false 2> opt.txt
// RUN: not pipeline-sim short.mlir --random=1 2> sim.txt
// RUN: not pipeline-translate short.mlir --export-verilog 2> translate.txt
// RUN: cmp opt.txt sim.txt && FileCheck %s --check-prefix=SHORT --match-full-lines --strict-whitespace < sim.txt
// RUN: sed -n 2p sim.txt | wc -c | FileCheck %s --check-prefix=BYTES
// SHORT:short.mlir:2:8: error: 'arith.addi' op expected 2 operands, but found 1
// SHORT-NEXT:  %0 = "arith.addi"(%x) : (i32) -> i32 // x{{x+}}
// SHORT-NEXT:       ^
// BYTES: 1025
