// A latency region whose body is longer than its stage leaves after its
// inputs arrive becomes one region of latency 1 per cycle, each holding what
// the delay model puts in that cycle; a multiplication is first written as
// partial products and carry-save adders. At 0.8 ns an 8-bit multiply (1.5
// ns) given 3 cycles splits into three; at 10 ns it fits its stage as it is.
// A divider (7.7 ns), which has no such form, keeps its region and is
// marked at 0.8 ns, and the exported module says that synthesis must retime
// its registers.
// RUN: pipeline-opt --pipeline-schedule="clock-period=0.8 op-library=%S/Inputs/ops-pipelined-units.json" %s | FileCheck %s --check-prefix=SPLIT
// RUN: pipeline-opt --pipeline-schedule="clock-period=10 op-library=%S/Inputs/ops-pipelined-units.json" %s | FileCheck %s --check-prefix=FITS
// RUN: pipeline-opt --pipeline-schedule="clock-period=0.8 op-library=%S/Inputs/ops-pipelined-units.json" %s | pipeline-translate --export-verilog | FileCheck %s --check-prefix=SV

// SPLIT-LABEL: pipeline.scheduled "mul"
// SPLIT-NOT:     arith.muli
// SPLIT:         %[[S0:.*]]:4 = pipeline.latency 1 -> (i8, i8, i8, i8) {
// SPLIT:           arith.select
// SPLIT:           arith.xori
// SPLIT:         pipeline.stage ^bb1
// SPLIT-NEXT:  ^bb1(
// SPLIT-NEXT:    %[[C0:.*]] = pipeline.src %[[S0]]#0 : i8
// SPLIT-NEXT:    %[[C1:.*]] = pipeline.src %[[S0]]#1 : i8
// SPLIT-NEXT:    %[[C2:.*]] = pipeline.src %[[S0]]#2 : i8
// SPLIT-NEXT:    %[[C3:.*]] = pipeline.src %[[S0]]#3 : i8
// SPLIT-NEXT:    %[[S1:.*]]:2 = pipeline.latency 1 -> (i8, i8) {
// SPLIT:         pipeline.stage ^bb2
// SPLIT-NEXT:  ^bb2(
// SPLIT-NEXT:    %[[D0:.*]] = pipeline.src %[[S1]]#0 : i8
// SPLIT-NEXT:    %[[D1:.*]] = pipeline.src %[[S1]]#1 : i8
// SPLIT-NEXT:    %[[S2:.*]] = pipeline.latency 1 -> (i8) {
// SPLIT-NEXT:      %[[P:.*]] = arith.addi %[[D0]], %[[D1]] : i8
// SPLIT-NEXT:      pipeline.latency.return %[[P]] : i8
// SPLIT-NEXT:    }
// SPLIT-NEXT:    pipeline.stage ^bb3
// SPLIT-NEXT:  ^bb3(
// SPLIT-NEXT:    %[[R:.*]] = pipeline.src %[[S2]] : i8
// SPLIT-NEXT:    %[[A:.*]] = pipeline.src %a : i8
// SPLIT-NEXT:    %[[Y:.*]] = arith.addi %[[R]], %[[A]] : i8
// SPLIT-NEXT:    pipeline.return %[[Y]] : i8

// FITS-LABEL: pipeline.scheduled "mul"
// FITS:         pipeline.latency 3 -> (i8) {
// FITS-NEXT:      %[[M:.*]] = arith.muli %a, %b : i8
// FITS-NEXT:      pipeline.latency.return %[[M]] : i8
// FITS-NEXT:    }
// FITS-NOT:     pipeline.retime
// FITS-LABEL: pipeline.scheduled "div"
// FITS-NOT:     pipeline.retime
// FITS:         pipeline.return
func.func @mul(%x: i8, %y: i8, %clk: !seq.clock, %go: i1) -> i8 {
  %out, %done = pipeline.unscheduled "mul"(%a = %x : i8, %b = %y : i8)
      clock(%clk) go(%go) entryEn(%e) -> (out : i8) {
    %m = arith.muli %a, %b : i8
    %s = arith.addi %m, %a : i8
    pipeline.return %s : i8
  }
  return %out : i8
}

// SPLIT-LABEL: pipeline.scheduled "div"
// SPLIT:         pipeline.latency 3 -> (i8) {
// SPLIT-NEXT:      arith.divui %a, %b : i8
// SPLIT-NEXT:      pipeline.latency.return
// SPLIT-NEXT:    } {pipeline.retime}

// SV:      module mul (
// SV:      // Pipeline "div", {{.*}}: 4 stages.
// SV-NEXT: // The 3 registers of the latency operation at {{.*}} follow all of its logic,
// SV-NEXT: // longer than the clock period allows: synthesis is meant to retime them into it.
// SV-NEXT: module div (
func.func @div(%x: i8, %y: i8, %clk: !seq.clock, %go: i1) -> i8 {
  %out, %done = pipeline.unscheduled "div"(%a = %x : i8, %b = %y : i8)
      clock(%clk) go(%go) entryEn(%e) -> (out : i8) {
    %q = arith.divui %a, %b : i8
    pipeline.return %q : i8
  }
  return %out : i8
}
