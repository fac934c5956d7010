// The tools' rule for the files they write, on every output option:
// an output that names an input or another output of the run is refused
// before anything is opened; a failing run leaves existing files as they
// were; a run that succeeds replaces the file once complete, leaving no
// temporary file; special files keep working and stay what they are.
// RUN: rm -rf %t && mkdir %t && cp %s %t/in.mlir && cd %t
// RUN: pipeline-sim in.mlir --random=3 --stimulus-out=st.csv -o sim.csv
// RUN: cp in.mlir in.orig && cp st.csv st.orig && cp sim.csv sim.orig

// Outputs that name an input.
// RUN: not pipeline-sim in.mlir --stimulus=st.csv -o st.csv 2>&1 | FileCheck %s --check-prefix=SIM-STIM
// SIM-STIM: error: -o 'st.csv' is the file --stimulus reads; give another file
// RUN: not pipeline-sim in.mlir --random=3 -o ./in.mlir 2>&1 | FileCheck %s --check-prefix=SIM-IN
// SIM-IN: error: -o './in.mlir' is the input file; give another file
// RUN: not pipeline-sim in.mlir --random=3 --vcd=in.mlir 2>&1 | FileCheck %s --check-prefix=VCD-IN
// VCD-IN: error: --vcd 'in.mlir' is the input file
// RUN: not pipeline-sim in.mlir --random=3 --stimulus-out=%t/in.mlir 2>&1 | FileCheck %s --check-prefix=STIMOUT-IN
// STIMOUT-IN: error: --stimulus-out '{{.*}}in.mlir' is the input file
// RUN: not pipeline-translate --export-verilog in.mlir -o in.mlir 2>&1 | FileCheck %s --check-prefix=SV-IN
// SV-IN: error: -o 'in.mlir' is the input file
// RUN: not pipeline-translate --export-verilog-testbench --stimulus=st.csv --testbench-output=st.csv in.mlir -o tb.sv 2>&1 | FileCheck %s --check-prefix=TB-STIM
// TB-STIM: error: --testbench-output 'st.csv' is the file --stimulus reads
// RUN: not pipeline-opt in.mlir -o in.mlir 2>&1 | FileCheck %s --check-prefix=OPT-IN
// OPT-IN: error: -o 'in.mlir' is the input file
// RUN: not pipeline-opt --pipeline-stage-report=output=in.mlir in.mlir -o /dev/null 2>&1 | FileCheck %s --check-prefix=REPORT-IN
// REPORT-IN: error: pipeline-stage-report output= 'in.mlir' is the input file
// RUN: not pipeline-opt --pipeline-stage-graph=output=in.mlir in.mlir -o /dev/null 2>&1 | FileCheck %s --check-prefix=GRAPH-IN
// GRAPH-IN: error: pipeline-stage-graph output= 'in.mlir' is the input file
// RUN: not pipeline-opt --pipeline-flow=op-library=st.csv --pipeline-stage-report=output=./st.csv in.mlir -o /dev/null 2>&1 | FileCheck %s --check-prefix=REPORT-LIBRARY
// REPORT-LIBRARY: error: pipeline-stage-report output= './st.csv' is the file pipeline-schedule op-library= reads

// Outputs that name another output, existing or not.
// RUN: not pipeline-sim in.mlir --random=3 --vcd=sim.csv -o sim.csv 2>&1 | FileCheck %s --check-prefix=VCD-OUT
// VCD-OUT: error: --vcd 'sim.csv' is the file -o writes
// RUN: not pipeline-sim in.mlir --random=3 --stimulus-out=new.csv -o ./new.csv 2>&1 | FileCheck %s --check-prefix=STIMOUT-OUT
// STIMOUT-OUT: error: --stimulus-out 'new.csv' is the file -o writes
// RUN: not pipeline-translate --export-verilog-testbench --stimulus=st.csv --testbench-output=tb.sv in.mlir -o tb.sv 2>&1 | FileCheck %s --check-prefix=TB-OUT
// TB-OUT: error: -o 'tb.sv' is the file --testbench-output writes
// RUN: not pipeline-opt --pipeline-stage-report=output=out.mlir in.mlir -o out.mlir 2>&1 | FileCheck %s --check-prefix=REPORT-OUT
// REPORT-OUT: error: pipeline-stage-report output= 'out.mlir' is the file -o writes
// RUN: not pipeline-opt --pipeline-stage-report=output=x.txt --pipeline-stage-graph=output=./x.txt in.mlir -o /dev/null 2>&1 | FileCheck %s --check-prefix=GRAPH-REPORT
// GRAPH-REPORT: error: pipeline-stage-graph output= './x.txt' is the file pipeline-stage-report output= writes
// RUN: not pipeline-opt --pass-pipeline='builtin.module(func.func(pipeline-stage-graph{output=new.dot}))' in.mlir -o new.dot 2>&1 | FileCheck %s --check-prefix=NESTED
// NESTED: error: pipeline-stage-graph output= 'new.dot' is the file -o writes
// RUN: not ls new.csv tb.sv out.mlir x.txt new.dot

// Failing runs leave every existing output as it was.
// RUN: cp sim.csv vcd.out && cp sim.csv stimout.csv
// RUN: not pipeline-sim in.mlir --stimulus=missing.csv -o sim.csv --vcd=vcd.out --stimulus-out=stimout.csv
// RUN: not pipeline-translate --export-verilog %S/Inputs/unscheduled.mlir -o sim.csv
// RUN: not pipeline-opt %S/Inputs/unscheduled.mlir --pipeline-schedule -o sim.csv
// RUN: cmp sim.csv sim.orig && cmp vcd.out sim.orig && cmp stimout.csv sim.orig
// The files the passes write wait for the whole run: a report whose pass
// succeeded before a later pass failed, or before a later input chunk
// failed, and the testbench's vectors before a later chunk failed.
// RUN: cp sim.csv report.txt && cp sim.csv graph.dot && cp sim.csv vectors.hex
// RUN: not pipeline-opt %S/Inputs/unscheduled.mlir --pipeline-stage-report=output=report.txt --pipeline-stage-graph=output=graph.dot --pipeline-schedule -o sim.csv
// RUN: (cat in.mlir && echo "// ---""--" && cat %S/Inputs/unscheduled.mlir) > chunks.mlir
// RUN: not pipeline-opt -split-input-file chunks.mlir --pipeline-stage-report=output=report.txt --pipeline-schedule -o sim.csv
// RUN: not pipeline-translate -split-input-file --export-verilog-testbench --stimulus=st.csv --testbench-output=tb.csv --testbench-vectors=vectors.hex chunks.mlir -o sim.csv
// RUN: cmp report.txt sim.orig && cmp graph.dot sim.orig && cmp vectors.hex sim.orig
// RUN: cmp in.mlir in.orig && cmp st.csv st.orig

// A run that succeeds replaces the file and leaves no temporary one.
// RUN: pipeline-sim in.mlir --stimulus=st.csv -o sim.csv --vcd=vcd.out --stimulus-out=stimout.csv
// RUN: cmp sim.csv sim.orig && cmp stimout.csv st.orig && head -1 vcd.out | FileCheck %s --check-prefix=VCD
// VCD: $version pipeline-sim $end
// RUN: pipeline-opt --pipeline-stage-report=output=report.txt --pipeline-stage-graph=output=graph.dot in.mlir -o out.mlir
// RUN: FileCheck %s --check-prefix=REPORT < report.txt && FileCheck %s --check-prefix=GRAPH < graph.dot
// An option's file name that reads like another pass's option is just a name.
// RUN: pipeline-opt '--pipeline-stage-report=output={r pipeline-stage-graph{output=in.mlir}}' in.mlir -o /dev/null
// RUN: FileCheck %s --check-prefix=REPORT < 'r pipeline-stage-graph{output=in.mlir}'
// GRAPH: digraph "pipeline #0 \"p\""
// RUN: pipeline-translate --export-verilog-testbench --stimulus=st.csv --testbench-output=tb.csv --testbench-vectors=vectors.hex in.mlir -o tb.sv
// RUN: grep -c . vectors.hex | FileCheck %s --check-prefix=VECTORS
// VECTORS: 3
// RUN: ls -A | FileCheck %s --check-prefix=FILES --implicit-check-not=tmp
// FILES: in.mlir

// Special files are written, never replaced or removed.
// RUN: pipeline-sim in.mlir --stimulus=st.csv -o /dev/null --vcd=/dev/null --stimulus-out=/dev/null
// RUN: not pipeline-sim in.mlir --stimulus=missing.csv -o /dev/null
// RUN: pipeline-sim in.mlir --stimulus=st.csv -o /dev/stdout | cmp - sim.orig
// RUN: pipeline-translate --export-verilog in.mlir -o /dev/stdout | FileCheck %s --check-prefix=PIPE
// PIPE: module p (
// RUN: pipeline-opt --pipeline-stage-report=output=/dev/stdout in.mlir -o /dev/null | FileCheck %s --check-prefix=REPORT
// REPORT: pipeline #0 "p"
// RUN: test -c /dev/null && test -c /dev/stdout -o -p /dev/stdout
func.func @f(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.scheduled "p"(%a = %x : i32) clock(%clk) go(%go)
      entryEn(%e) -> (out : i32) {
    pipeline.stage ^bb1 regs(%a : i32)
  ^bb1(%r: i32, %e1: i1):
    pipeline.return %r : i32
  }
  return %out : i32
}
