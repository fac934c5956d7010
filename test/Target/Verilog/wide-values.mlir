// Constants, extensions and comparisons of 100,000 bits are written as
// concatenations of parts that Verilator and Yosys both read: Verilator
// refuses wider literals and warns of wider replications.
// REQUIRES: verilator-yosys
// RUN: rm -rf %t && mkdir %t
// RUN: pipeline-translate --export-verilog %S/Inputs/wide-values.mlir -o %t/wide.sv
// RUN: FileCheck %s --input-file=%t/wide.sv
// RUN: verilator --lint-only -Wall %t/wide.sv 2>&1 | count 0
// RUN: yosys -q -p "read_verilog -sv %t/wide.sv; hierarchy -check -top wide" 2>&1 | count 0
// CHECK: logic [99999:0] s1_reg0 = {4096'd0, 4096'd0,
// CHECK: {4096{a[7]}}, {4096{a[7]}},
// CHECK-NOT: 100000'
