// Input text in comments is escaped like MLIR string literals, so that a
// file name with line breaks stays in its comment; the testbench's own
// names step aside for ports named like them.
// RUN: pipeline-sim %s --random=2 --stimulus-out=%t.csv -o /dev/null
// RUN: pipeline-translate --export-verilog-testbench --stimulus=%t.csv --testbench-output=%t.out %s | FileCheck %s

// CHECK: // Pipeline "p\0Aendmodule", y.mlir\0Aendmodule\0A//:2:2: 1 stage.
// CHECK: assign v0 = file + stimulus;  // x.mlir\0A  initial $display(\22pwned\22);\0A//:1:1
// CHECK-NOT: pwned
// CHECK: module tb_p_endmodule;
// CHECK: p_endmodule dut_1 (.clock(clock), .go(go), .file(file), .stimulus(stimulus), .out0(out0), .dut(dut), .done(done));
// CHECK: integer file_1, cycle;
// CHECK: {go, file, stimulus} = stimulus_1[cycle];
func.func @f(%x: i32, %y: i32, %clk: !seq.clock, %go: i1) -> (i32, i32) {
  %out:2, %done = pipeline.scheduled "p\0Aendmodule"(%file = %x : i32, %stimulus = %y : i32)
      clock(%clk) go(%go) entryEn(%s0_enable) -> (cycle : i32, dut : i32) {
    %s = arith.addi %file, %stimulus : i32 loc("x.mlir\0A  initial $display(\22pwned\22);\0A//":1:1)
    pipeline.return %s, %file : i32, i32
  } loc("y.mlir\0Aendmodule\0A//":2:2)
  return %out#0, %out#1 : i32, i32
}
