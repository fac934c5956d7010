// An output named through a symbolic link is written to the file the link
// leads to, and the link stays a link. A link to /proc/self/fd/1, as
// /dev/stdout is, names the standard output the process already has open:
// it is written where it is, even when standard output is a regular file
// (replacing it would replace the link, or a file the shell still writes).
// RUN: rm -rf %t && mkdir %t && cd %t
// RUN: echo old > real.mlir && ln -s real.mlir link.mlir && ln -s /proc/self/fd/1 out
// RUN: pipeline-opt %s -o link.mlir
// RUN: test -L link.mlir && FileCheck %s < real.mlir
// RUN: pipeline-opt %s -o out > captured.mlir
// RUN: test -L out && FileCheck %s < captured.mlir
// RUN: pipeline-sim %s --random=2 -o out > captured.csv
// RUN: test -L out && FileCheck %s --check-prefix=SIM < captured.csv
// RUN: pipeline-translate --export-verilog %s -o out > captured.sv
// RUN: test -L out && FileCheck %s --check-prefix=SV < captured.sv

// CHECK: pipeline.scheduled "add"
// SIM: cycle,done,sum
// SV: module add

func.func @f(%a: i8, %clk: !seq.clock, %go: i1, %rst: i1) -> i8 {
  %sum, %done = pipeline.scheduled "add"(%a0 = %a : i8) clock(%clk)
      reset(%rst) go(%go) entryEn(%s0_enable) -> (sum : i8) {
    %b = arith.addi %a0, %a0 : i8
    pipeline.return %b : i8
  }
  return %sum : i8
}
