// A malformed operator library is reported at its file, line and column, and
// the pass fails before it looks at the IR.
// RUN: not pipeline-opt --pipeline-schedule="op-library=%S/Inputs/ops-bad-syntax.json" %s 2>&1 | FileCheck %s --check-prefix=SYNTAX
// RUN: not pipeline-opt --pipeline-schedule="op-library=%S/Inputs/ops-bad-delay.json" %s 2>&1 | FileCheck %s --check-prefix=DELAY
// RUN: not pipeline-opt --pipeline-schedule="op-library=%S/Inputs/ops-bad-key.json" %s 2>&1 | FileCheck %s --check-prefix=KEY
// RUN: not pipeline-opt --pipeline-schedule="op-library=%S/Inputs/ops-bad-latency.json" %s 2>&1 | FileCheck %s --check-prefix=LATENCY
// RUN: not pipeline-opt --pipeline-schedule="op-library=%S/Inputs/ops-no-delay.json" %s 2>&1 | FileCheck %s --check-prefix=NODELAY
// RUN: not pipeline-opt --pipeline-schedule="op-library=%S/Inputs/ops-not-object.json" %s 2>&1 | FileCheck %s --check-prefix=ROOT
// RUN: not pipeline-opt --pipeline-schedule="op-library=%S/Inputs/missing.json" %s 2>&1 | FileCheck %s --check-prefix=MISSING
// RUN: not pipeline-opt --pipeline-stage-report="op-library=%S/Inputs/ops-bad-key.json" %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=KEY
// RUN: not pipeline-opt --pipeline-schedule="clock-period=0" %s 2>&1 | FileCheck %s --check-prefix=PERIOD

// SYNTAX: ops-bad-syntax.json:3:33: error: malformed operator library: invalid JSON: Expected object key
// DELAY: ops-bad-delay.json:6:17: error: malformed operator library: "delay" must be a number of nanoseconds from 0 to 1000000
// KEY: ops-bad-key.json:3:44: error: malformed operator library: unknown key "cycles" (expected "delay", "latency", "maxWidth" or "constantOperand")
// LATENCY: ops-bad-latency.json:1:57: error: malformed operator library: "latency" must be an integer from 0 to 100000
// NODELAY: ops-no-delay.json:3:19: error: malformed operator library: the entry has no "delay"
// ROOT: ops-not-object.json:1:1: error: malformed operator library: the library must be an object with an "operations" object
// MISSING: error: cannot read operator library '{{.*}}missing.json': {{.*}}
// PERIOD: error: clock-period must be a number of nanoseconds from 0.001 to 1000000, got 0

func.func @f(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %m = arith.muli %a, %a : i32
    pipeline.return %m : i32
  }
  return %out : i32
}
