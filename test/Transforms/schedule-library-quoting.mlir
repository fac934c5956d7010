// Keys and names of an operator library are quoted escaped and cut in the
// messages about them.
// RUN: rm -rf %t && mkdir %t
// RUN: printf '{"oper\177ations\303\251": {}}' > %t/control.json
// RUN: not pipeline-opt --pipeline-schedule=op-library=%t/control.json %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=CONTROL
// CONTROL: error: malformed operator library: unknown key "oper\7Fations\C3\A9" (expected "operations")
// RUN: printf '{"operations": {"arith.addi": {"d%%0200d": 1}}}' 0 > %t/long.json
// RUN: not pipeline-opt --pipeline-schedule=op-library=%t/long.json %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=LONG
// LONG: error: malformed operator library: unknown key "d{{0+}}...{{0+}}" (201 bytes) (expected "delay", "latency", "maxWidth" or "constantOperand")
//
// The line of the library under a message is an escaped excerpt around the
// column with a caret under it, however long the line: here a library of
// 118 KB written on one line, wrong in its middle, and one with a control
// byte.
// RUN: python3 -c "ops = ', '.join('\"op%%d\": {\"delay\": 1}' %% i for i in range(2500)); print('{\"operations\": {' + ops + ', \"arith.muli\": {\"delay\": -1}, ' + ops.replace('op', 'po') + '}}')" > %t/one-line.json
// RUN: not pipeline-opt --pipeline-schedule=op-library=%t/one-line.json %s -o /dev/null 2> %t/one-line.err
// RUN: FileCheck %s --check-prefix=ONELINE --match-full-lines --strict-whitespace < %t/one-line.err
// RUN: python3 -c "import sys; sys.exit(len(open(sys.argv[1], 'rb').read()) > 400)" %t/one-line.err
// ONELINE:{{.*}}one-line.json:1:58931: error: malformed operator library: "delay" must be a number of nanoseconds from 0 to 1000000
// ONELINE-NEXT:...'y": 1}, "arith.muli": {"delay": -1}, "po0": {"delay": 1}, "po1": {"delay": 1}, "po2": {"delay": '...
// ONELINE-NEXT:                                    ^
// RUN: printf '{"operations": {"arith.addi": {"delay": 1, "\033[2J": 2}}}' > %t/escape.json
// RUN: not pipeline-opt --pipeline-schedule=op-library=%t/escape.json %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=ESCAPE --match-full-lines --strict-whitespace
// ESCAPE:{{.*}}escape.json:1:45: error: malformed operator library: invalid JSON: Control character in string
// ESCAPE-NEXT:...'": {"arith.addi": {"delay": 1, "\1B[2J": 2}}}'
// ESCAPE-NEXT:                                    ^
func.func @f(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    pipeline.return %a : i32
  }
  return %out : i32
}
