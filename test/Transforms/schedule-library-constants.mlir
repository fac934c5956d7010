// Operator library entries for operations with, or without, a constant
// operand: the multiply by a constant takes 0.25 ns, the one of two
// variables 3 ns, which does not fit the 1 ns clock.
// RUN: pipeline-opt --pipeline-schedule="clock-period=1 op-library=%S/Inputs/ops-constant-operand.json" %s -verify-diagnostics -o /dev/null
// RUN: echo '{"operations": {"arith.muli": {"constantOperand": 1, "delay": 1}}}' > %t.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t.json" %s 2>&1 | FileCheck %s --check-prefix=FLAG
// FLAG: :1:51: error: malformed operator library: "constantOperand" must be true or false

func.func @f(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %c = arith.constant 7 : i32
    %k = arith.muli %a, %c : i32
    // expected-error @below {{'arith.muli' op takes 3 ns, longer than the clock period of 1 ns (it has no latency); the smallest clock period that fits every operation is 3 ns}}
    %m = arith.muli %k, %a : i32
    pipeline.return %m : i32
  }
  return %out : i32
}
