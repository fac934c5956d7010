// Register materialization nested on func.func runs the functions of a
// module on MLIR's thread pool, and gives what the module-level run gives;
// here on 64 renamed copies of the functions of the materialization test.
// RUN: for i in $(seq 64); do sed "s/^func.func @\([a-z_0-9]*\)/func.func @\1_$i/" %S/../Transforms/materialize-registers.mlir; done > %t.mlir
// RUN: pipeline-opt %t.mlir -pipeline-materialize-registers -mlir-print-op-generic -o %t.module
// RUN: pipeline-opt %t.mlir --pass-pipeline='builtin.module(func.func(pipeline-materialize-registers))' -mlir-print-op-generic -o %t.functions
// RUN: diff %t.module %t.functions

// The timing report has a user-time column only when passes ran on pool
// threads besides the main one.
// RUN: pipeline-opt %S/../Transforms/materialize-registers.mlir --pass-pipeline='builtin.module(func.func(pipeline-materialize-registers))' --mlir-timing -o /dev/null 2>&1 | FileCheck %s
// CHECK: User Time
// CHECK: 'func.func' Pipeline
// CHECK-NEXT: MaterializeRegisters

// Without splitting, the five failing pipelines of the error test share one
// module: each fails in its own function, whichever thread runs it, with the
// diagnostics the module-level run reports.
// RUN: pipeline-opt %S/../Transforms/materialize-registers-errors.mlir -verify-diagnostics -mlir-very-unsafe-disable-verifier-on-parsing --pass-pipeline='builtin.module(func.func(pipeline-materialize-registers))' -o /dev/null
