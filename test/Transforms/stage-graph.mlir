// The stage graph in Graphviz DOT: one digraph per pipeline, blocks as
// clusters chained left to right in stage order, registers and passthroughs
// as edges between consecutive stages, latency operations inside their stage
// with an arrow per result to the stage where it is ready. The pass leaves
// the IR as it was.
// RUN: pipeline-opt --pipeline-stage-graph %s -o /dev/null 2>&1 | FileCheck %s
// RUN: pipeline-opt %s -o %t.plain
// RUN: pipeline-opt --pipeline-stage-graph=output=%t.dot %s -o %t.after
// RUN: diff %t.plain %t.after

// Materialized form: given names and generated s{k}_reg{i} / s{k}_pass{i}
// names, a gated register (blue, naming its gate), passthroughs dashed, the
// stall-exempt stage shaded, and the unreachable block dashed and placed
// after the last stage.
// CHECK-LABEL: digraph "pipeline #0 \"m\"" {
// CHECK-NEXT:    label="pipeline #0 \"m\"\n(scheduled, materialized)\n{{.*}}stage-graph.mlir:[[@LINE+35]]:17";
// CHECK-NEXT:    labelloc=t;
// CHECK-NEXT:    rankdir=LR;
// CHECK-NEXT:    compound=true;
// CHECK:         subgraph cluster_b0 {
// CHECK-NEXT:      label="stage 0 (block 0)\nFollowsStall";
// CHECK-NEXT:      b0 [label="arith.addi"];
// CHECK-NEXT:      b0_lat0 [label="pipeline.latency 2\narith.muli", style=rounded, color=darkorange];
// CHECK-NEXT:    }
// CHECK-NEXT:    subgraph cluster_b1 {
// CHECK-NEXT:      label="stage 1 (block 1)\nStallExempt";
// CHECK-NEXT:      style=filled; fillcolor=gray85;
// CHECK-NEXT:      b1 [label="(no operations)"];
// CHECK-NEXT:    }
// CHECK-NEXT:    subgraph cluster_b2 {
// CHECK-NEXT:      label="stage 2 (block 2)\nBehindExempt";
// CHECK-NEXT:      b2 [label="(no operations)"];
// CHECK-NEXT:    }
// CHECK-NEXT:    subgraph cluster_b3 {
// CHECK-NEXT:      label="block 3 (unreachable)";
// CHECK-NEXT:      style=dashed; color=gray50; fontcolor=gray50;
// CHECK-NEXT:      b3 [label="arith.constant x2"];
// CHECK-NEXT:    }
// CHECK-NEXT:    b0 -> b1 [style=invis];
// CHECK-NEXT:    b1 -> b2 [style=invis];
// CHECK-NEXT:    b2 -> b3 [style=invis];
// CHECK-NEXT:    b0 -> b1 [ltail=cluster_b0, lhead=cluster_b1, label="sum : i32\ngated by %s0_enable", color=blue, fontcolor=blue, penwidth=2];
// CHECK-NEXT:    b0 -> b1 [ltail=cluster_b0, lhead=cluster_b1, label="s1_reg1 : i8"];
// CHECK-NEXT:    b0 -> b1 [ltail=cluster_b0, lhead=cluster_b1, label="s1_pass0 : i32", style=dashed];
// CHECK-NEXT:    b0_lat0 -> b2 [color=darkorange, fontcolor=darkorange, lhead=cluster_b2, label="[[W:%[0-9]+]] : i32"];
// CHECK-NEXT:    b1 -> b2 [ltail=cluster_b1, lhead=cluster_b2, label="late : i32", style=dashed];
// CHECK-NEXT:  }
// CHECK-EMPTY:
func.func @materialized(%x: i32, %y: i8, %clk: !seq.clock, %go: i1,
                        %stall: i1) -> i32 {
  %out, %done = pipeline.scheduled "m"(%a = %x : i32, %b = %y : i8)
      stall(%stall) clock(%clk) go(%go) entryEn(%s0_enable)
      {stallability = [true, false, true]} -> (out : i32) {
    %sum = arith.addi %a, %a : i32
    %w = pipeline.latency 2 -> (i32) {
      %m = arith.muli %a, %a : i32
      pipeline.latency.return %m : i32
    }
    pipeline.stage ^bb1 regs("sum" = %sum : i32 gated by [%s0_enable], %b : i8)
        pass(%w : i32)
  ^bb1(%s: i32, %bb: i8, %p: i32, %s1_enable: i1):
    pipeline.stage ^bb2 pass("late" = %p : i32)
  ^bb2(%q: i32, %s2_enable: i1):
    pipeline.return %q : i32
  ^bb3(%s3_enable: i1):
    %c0 = arith.constant 0 : i32
    %c1 = arith.constant 1 : i32
    pipeline.return %c0 : i32
  }
  return %out : i32
}

// Unmaterialized form: each pipeline.src crossing is a dotted edge from the
// stage defining its operand, or from the latency operation producing it, to
// the stage holding the source; a source of a value from outside the pipeline
// or of a stage-invariant value draws nothing. A latency ready past the last stage points at a note.
// CHECK-LABEL: digraph "pipeline #1" {
// CHECK-NEXT:    label="pipeline #1\n(scheduled, not materialized)\n{{.*}}";
// CHECK:         b0 -> b1 [style=invis];
// CHECK-NEXT:    b1 -> b2 [style=invis];
// CHECK-NEXT:    b0_lat0 -> b1 [color=darkorange, fontcolor=darkorange, lhead=cluster_b1, label="[[SQ:%[0-9]+]] : i32"];
// CHECK-NEXT:    b0_lat0 -> b1 [lhead=cluster_b1, label="[[SQ]] : i32", style=dotted];
// CHECK-NEXT:    b0 -> b2 [lhead=cluster_b2, label="%{{[0-9]+}} : i32", style=dotted, ltail=cluster_b0];
// CHECK-NEXT:    ready7 [shape=plaintext, label="stage 7\n(past the last stage)"];
// CHECK-NEXT:    b2_lat0 -> ready7 [color=darkorange, fontcolor=darkorange, label="[[L:%[0-9]+]]#0 : i32"];
// CHECK-NEXT:    b2_lat0 -> ready7 [color=darkorange, fontcolor=darkorange, label="[[L]]#1 : i1"];
// CHECK-NEXT:  }
func.func @unmaterialized(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %sq = pipeline.latency 1 -> (i32) {
      %m = arith.muli %a, %a : i32
      pipeline.latency.return %m : i32
    }
    %one = arith.addi %a, %a : i32
    %inv = arith.addi %x, %x : i32
    pipeline.stage ^bb1
  ^bb1(%s1_enable: i1):
    %v = pipeline.src %sq : i32
    pipeline.stage ^bb2
  ^bb2(%s2_enable: i1):
    %u = pipeline.src %one : i32
    %o = pipeline.src %x : i32
    %i = pipeline.src %inv : i32
    %r = arith.addi %u, %o : i32
    %l:2 = pipeline.latency 5 -> (i32, i1) {
      pipeline.latency.return %r, %s2_enable : i32, i1
    }
    pipeline.return %r : i32
  }
  return %out : i32
}

// An unscheduled pipeline is a single cluster; its latency has no stage to
// point at.
// CHECK-LABEL: digraph "pipeline #2 \"u\"" {
// CHECK:         subgraph cluster_b0 {
// CHECK-NEXT:      label="unscheduled (one stage)";
// CHECK-NEXT:      b0 [label="(no operations)"];
// CHECK-NEXT:      b0_lat0 [label="pipeline.latency 3\narith.muli", style=rounded, color=darkorange];
// CHECK-NEXT:    }
// CHECK-NEXT:  }
func.func @unscheduled(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled "u"(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %sq = pipeline.latency 3 -> (i32) {
      %m = arith.muli %a, %a : i32
      pipeline.latency.return %m : i32
    }
    pipeline.return %sq : i32
  }
  return %out : i32
}

// Names are escaped for DOT: quotes and backslashes get a backslash, and a
// newline becomes a line break.
// CHECK-LABEL: digraph "pipeline #3 \"q\"uote\\back\nline\"" {
// CHECK:         b0 -> b1 [ltail=cluster_b0, lhead=cluster_b1, label="r\"1\\ : i32"];
// CHECK-NEXT:    b0 -> b1 [ltail=cluster_b0, lhead=cluster_b1, label="{p|<x>} : i32", style=dashed];
func.func @escaped(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled "q\"uote\\back\nline"(%a = %x : i32)
      clock(%clk) go(%go) entryEn(%s0_enable) -> (out : i32) {
    pipeline.stage ^bb1 regs("r\"1\\" = %a : i32) pass("{p|<x>}" = %a : i32)
  ^bb1(%r: i32, %p: i32, %s1_enable: i1):
    pipeline.return %r : i32
  }
  return %out : i32
}
