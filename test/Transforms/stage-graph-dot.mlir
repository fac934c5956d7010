// REQUIRES: dot
// Graphviz reads the stage graph without a warning and shows the labels as
// written: escaped quotes and backslashes come out as themselves and an
// escaped newline breaks the line. The shipped examples render too.
// RUN: pipeline-opt --pipeline-stage-graph=output=%t.dot %s -o /dev/null
// RUN: dot -Tsvg %t.dot -o %t.svg 2>&1 | count 0
// RUN: FileCheck %s --input-file=%t.svg
// RUN: for f in %examples/*.mlir; do pipeline-opt --pipeline-stage-graph=output=%t.example.dot "$f" -o /dev/null && dot -Tsvg %t.example.dot -o /dev/null 2>&1 | count 0 || exit 1; done

// CHECK: >pipeline #0 &quot;q&quot;uote\back</text>
// CHECK: >line&quot;</text>
// CHECK: >stage 0 (block 0)</text>
// CHECK: >stage 1 (block 1)</text>
// CHECK: >stage 2 (block 2)</text>
// CHECK: >r&quot;1\ : i32</text>
// CHECK: >{p|&lt;x&gt;} : i32</text>
// CHECK: >stage 5</text>
// CHECK: >(past the last stage)</text>
func.func @escaped(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled "q\"uote\\back\nline"(%a = %x : i32)
      clock(%clk) go(%go) entryEn(%s0_enable) -> (out : i32) {
    pipeline.stage ^bb1 regs("r\"1\\" = %a : i32) pass("{p|<x>}" = %a : i32)
  ^bb1(%r: i32, %p: i32, %s1_enable: i1):
    %l:2 = pipeline.latency 4 -> (i32, i32) {
      pipeline.latency.return %r, %p : i32, i32
    }
    pipeline.stage ^bb2 pass(%l#0 : i32)
  ^bb2(%q: i32, %s2_enable: i1):
    pipeline.return %q : i32
  }
  return %out : i32
}
