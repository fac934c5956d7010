// Operator libraries and clock periods outside the ranges that the delay
// arithmetic holds are refused with the range, and so are files that are not
// regular, too large or too deeply nested, and keys given twice.
// RUN: echo '{"operations": {"arith.muli": {"delay": 1e20}}}' > %t-1e20.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t-1e20.json" %s 2>&1 | FileCheck %s --check-prefix=DELAY
// RUN: echo '{"operations": {"arith.muli": {"delay": 9.3e15}}}' > %t-9e15.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t-9e15.json" %s 2>&1 | FileCheck %s --check-prefix=DELAY
// RUN: echo '{"operations": {"arith.muli": {"delay": 1e308}}}' > %t-1e308.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t-1e308.json" %s 2>&1 | FileCheck %s --check-prefix=DELAY
// DELAY: :1:41: error: malformed operator library: "delay" must be a number of nanoseconds from 0 to 1000000
//
// The largest delay is accepted, and a chain of them (stage-invariant, so in
// one stage) sums without overflow.
// RUN: echo '{"operations": {"arith.muli": {"delay": 1000000}}}' > %t-max.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t-max.json clock-period=1000000" %s 2>&1 | FileCheck %s --check-prefix=SUM
// SUM: 'arith.muli' op takes 1000000 ns after stage-invariant operands that arrive at 1000000 ns, a path of 2000000 ns, longer than the clock period of 1000000 ns (it has no latency); the smallest clock period that fits every operation is {{[0-9.]+}} ns
//
// RUN: echo '{"operations": {"arith.muli": {"delay": 1, "latency": 3000000000}}}' > %t-latency.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t-latency.json" %s 2>&1 | FileCheck %s --check-prefix=LATENCY
// LATENCY: :1:55: error: malformed operator library: "latency" must be an integer from 0 to 100000{{$}}
// RUN: echo '{"operations": {"arith.muli": {"delay": 1, "maxWidth": 0}}}' > %t-width.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t-width.json" %s 2>&1 | FileCheck %s --check-prefix=WIDTH
// WIDTH: :1:56: error: malformed operator library: "maxWidth" must be an integer from 1 to 16777215
//
// RUN: printf '{"operations": {\n  "arith.muli": {"delay": 1},\n  "arith.muli": {"delay": 2}}}' > %t-dup-op.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t-dup-op.json" %s 2>&1 | FileCheck %s --check-prefix=DUPOP
// DUPOP: dup-op.json:3:3: error: malformed operator library: duplicate key "arith.muli"
// DUPOP: dup-op.json:2:3: note: first given here
// RUN: echo '{"operations": {"arith.muli": {"delay": 1, "delay": 2}}}' > %t-dup-delay.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t-dup-delay.json" %s 2>&1 | FileCheck %s --check-prefix=DUPDELAY
// DUPDELAY: dup-delay.json:1:44: error: malformed operator library: duplicate key "delay"
// DUPDELAY: dup-delay.json:1:32: note: first given here
//
// RUN: python3 -c "print('{\"operations\": ' + '[' * 50000)" > %t-deep.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t-deep.json" %s 2>&1 | FileCheck %s --check-prefix=DEEP
// DEEP: deep.json:1:79: error: malformed operator library: nested deeper than 64 levels
// RUN: not pipeline-opt --pipeline-schedule="op-library=/dev/zero" %s 2>&1 | FileCheck %s --check-prefix=SPECIAL
// SPECIAL: error: cannot read operator library '/dev/zero': not a regular file
// RUN: rm -f %t-big.json && truncate -s 2M %t-big.json
// RUN: not pipeline-opt --pipeline-schedule="op-library=%t-big.json" %s 2>&1 | FileCheck %s --check-prefix=BIG
// BIG: error: cannot read operator library '{{.*}}big.json': larger than the limit of 1048576 bytes
//
// Clock periods: the range is stated, and a period that would round to 0 ps
// is refused before it is used.
// RUN: not pipeline-opt --pipeline-schedule="clock-period=0.0001" %s 2>&1 | FileCheck %s --check-prefix=PERIOD
// RUN: not pipeline-opt --pipeline-schedule="clock-period=1e12" %s 2>&1 | FileCheck %s --check-prefix=PERIOD
// RUN: not pipeline-opt --pipeline-schedule="clock-period=-3" %s 2>&1 | FileCheck %s --check-prefix=PERIOD
// PERIOD: error: clock-period must be a number of nanoseconds from 0.001 to 1000000, got {{0.0001|1e\+12|-3}}{{$}}
// RUN: not pipeline-opt --pipeline-schedule="clock-period=0.001 op-library=%t-max.json" %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=TINY
// TINY: 'arith.muli' op takes 1000000 ns{{.*}}clock period of 0.001 ns

func.func @f(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    %m = arith.muli %x, %x : i32
    %n = arith.muli %m, %x : i32
    %r = arith.addi %n, %a : i32
    pipeline.return %r : i32
  }
  return %out : i32
}
