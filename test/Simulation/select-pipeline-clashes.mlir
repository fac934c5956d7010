// Every pipeline has a selector that works and is listed once, quoted where
// needed: two pipelines of one name in @f beside a function @"f#1", whose
// FUNC#i reading of "f#1" must not hide @f's second pipeline.
// RUN: not pipeline-sim %s --random=1 2>&1 | FileCheck %s --check-prefix=LIST
// LIST: error: the file holds 4 pipelines; pick one with --pipeline: f#0 f#1 'a b' f#1#1{{$}}
// RUN: pipeline-sim %s --pipeline=f#0 --random=1 | FileCheck %s --check-prefix=FIRST
// FIRST: cycle,done,first
// RUN: pipeline-sim %s --pipeline=f#1 --random=1 | FileCheck %s --check-prefix=SECOND
// SECOND: cycle,done,second
// RUN: pipeline-sim %s --pipeline=f#1#0 --random=1 | FileCheck %s --check-prefix=OTHER
// RUN: pipeline-sim %s '--pipeline=a b' --random=1 | FileCheck %s --check-prefix=OTHER
// OTHER: cycle,done,third
// RUN: not pipeline-sim %s --pipeline=x --random=1 2>&1 | FileCheck %s --check-prefix=SEVERAL
// SEVERAL: error: 'x' names several pipelines; the file holds: f#0 f#1 'a b' f#1#1{{$}}

func.func @f(%x: i8, %clk: !seq.clock, %go: i1) -> (i8, i8) {
  %o, %d = pipeline.scheduled "x"(%a = %x : i8) clock(%clk) go(%go) entryEn(%e) -> (first : i8) {
    pipeline.return %a : i8
  }
  %o2, %d2 = pipeline.scheduled "x"(%a = %x : i8) clock(%clk) go(%go) entryEn(%e) -> (second : i8) {
    pipeline.return %a : i8
  }
  return %o, %o2 : i8, i8
}

func.func @"f#1"(%x: i8, %clk: !seq.clock, %go: i1) -> (i8, i8) {
  %o, %d = pipeline.scheduled "a b"(%a = %x : i8) clock(%clk) go(%go) entryEn(%e) -> (third : i8) {
    pipeline.return %a : i8
  }
  %o2, %d2 = pipeline.scheduled "x"(%a = %x : i8) clock(%clk) go(%go) entryEn(%e) -> (fourth : i8) {
    pipeline.return %a : i8
  }
  return %o, %o2 : i8, i8
}
