// Picking a pipeline: by name, by FUNC where the function has one pipeline,
// by FUNC#i; an unknown or ambiguous name is an error.
// RUN: pipeline-sim %s --pipeline=named --random=1 | FileCheck %s --check-prefix=NAMED
// RUN: pipeline-sim %s --pipeline=single --random=1 --untimed | FileCheck %s --check-prefix=SINGLE
// RUN: pipeline-sim %s --pipeline=two#1 --random=1 | FileCheck %s --check-prefix=SECOND
// RUN: pipeline-sim %s --pipeline=two#0 --random=1 | FileCheck %s --check-prefix=NAMED
// RUN: not pipeline-sim %s --pipeline=nope --random=1 2>&1 | FileCheck %s --check-prefix=UNKNOWN
// RUN: not pipeline-sim %s --pipeline=two --random=1 2>&1 | FileCheck %s --check-prefix=SEVERAL
// RUN: not pipeline-sim %s --random=1 2>&1 | FileCheck %s --check-prefix=PICK

// NAMED: cycle,done,first
// SINGLE: item,cycle,only
// SECOND: cycle,done,second
// UNKNOWN: error: unknown pipeline 'nope'; the file holds: named two#1 single#0
// SEVERAL: error: 'two' names several pipelines; the file holds: named two#1 single#0
// PICK: error: the file holds 3 pipelines; pick one with --pipeline: named two#1 single#0

func.func @two(%x: i8, %clk: !seq.clock, %go: i1) -> (i8, i8) {
  %o, %d = pipeline.scheduled "named"(%a = %x : i8) clock(%clk) go(%go) entryEn(%e) -> (first : i8) {
    pipeline.return %a : i8
  }
  %o2, %d2 = pipeline.scheduled(%a = %x : i8) clock(%clk) go(%go) entryEn(%e) -> (second : i8) {
    pipeline.return %a : i8
  }
  return %o, %o2 : i8, i8
}

func.func @single(%x: i8, %clk: !seq.clock, %go: i1) -> i8 {
  %o, %d = pipeline.unscheduled(%a = %x : i8) clock(%clk) go(%go) entryEn(%e) -> (only : i8) {
    pipeline.return %a : i8
  }
  return %o : i8
}
