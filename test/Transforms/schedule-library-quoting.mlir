// Keys and names of an operator library are quoted escaped and cut in the
// messages about them.
// RUN: rm -rf %t && mkdir %t
// RUN: printf '{"oper\177ations\303\251": {}}' > %t/control.json
// RUN: not pipeline-opt --pipeline-schedule=op-library=%t/control.json %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=CONTROL
// CONTROL: error: malformed operator library: unknown key "oper\7Fations\C3\A9" (expected "operations")
// RUN: printf '{"operations": {"arith.addi": {"d%%0200d": 1}}}' 0 > %t/long.json
// RUN: not pipeline-opt --pipeline-schedule=op-library=%t/long.json %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=LONG
// LONG: error: malformed operator library: unknown key "d{{0+}}...{{0+}}" (201 bytes) (expected "delay", "latency", "maxWidth" or "constantOperand")
func.func @f(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    pipeline.return %a : i32
  }
  return %out : i32
}
