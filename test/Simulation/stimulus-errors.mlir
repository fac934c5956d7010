// Stimulus files that do not fit the pipeline: the error names the file, the
// line and the column.
// RUN: rm -rf %t && split-file %s %t
// RUN: not pipeline-sim %t/p.mlir --stimulus=%t/unknown.csv 2>&1 | FileCheck %s --check-prefix=UNKNOWN
// RUN: not pipeline-sim %t/p.mlir --stimulus=%t/twice.csv 2>&1 | FileCheck %s --check-prefix=TWICE
// RUN: not pipeline-sim %t/p.mlir --stimulus=%t/missing.csv 2>&1 | FileCheck %s --check-prefix=MISSING
// RUN: not pipeline-sim %t/p.mlir --stimulus=%t/wide.csv 2>&1 | FileCheck %s --check-prefix=WIDE
// RUN: not pipeline-sim %t/p.mlir --stimulus=%t/negative.csv 2>&1 | FileCheck %s --check-prefix=NEGATIVE
// RUN: not pipeline-sim %t/p.mlir --stimulus=%t/hex.csv 2>&1 | FileCheck %s --check-prefix=HEX
// RUN: not pipeline-sim %t/p.mlir --stimulus=%t/control.csv 2>&1 | FileCheck %s --check-prefix=CONTROL
// RUN: not pipeline-sim %t/p.mlir --stimulus=%t/fields.csv 2>&1 | FileCheck %s --check-prefix=FIELDS
// RUN: not pipeline-sim %t/p.mlir --stimulus=%t/text.csv 2>&1 | FileCheck %s --check-prefix=TEXT
// RUN: not pipeline-sim %t/p.mlir 2>&1 | FileCheck %s --check-prefix=NONE
// RUN: not pipeline-sim %t/p.mlir --stimulus=%t/edge.csv --random=3 2>&1 | FileCheck %s --check-prefix=NONE
// RUN: not pipeline-sim %t/p.mlir --random=3 --untimed --vcd=%t/x.vcd 2>&1 | FileCheck %s --check-prefix=VCD
// RUN: pipeline-sim %t/p.mlir --stimulus=%t/edge.csv | FileCheck %s --check-prefix=EDGE

// UNKNOWN: error: {{.*}}unknown.csv:1: unknown column 'b'
// TWICE: error: {{.*}}twice.csv:1: column 'a' appears twice
// MISSING: error: {{.*}}missing.csv:1: missing column 'ext0'
// WIDE: error: {{.*}}wide.csv:3: cycle 1, column 'a': '256' is not a value of 8 bits
// NEGATIVE: error: {{.*}}negative.csv:2: cycle 0, column 'a': '-129' is not a value of 8 bits
// HEX: error: {{.*}}hex.csv:2: cycle 0, column 'ext0': '0x100000000' is not a value of 32 bits
// CONTROL: error: {{.*}}control.csv:2: cycle 0, column 'go': '2' is not a value of 1 bit
// FIELDS: error: {{.*}}fields.csv:4: 2 fields where the header has 3
// TEXT: error: {{.*}}text.csv:2: cycle 0, column 'a': 'x1' is not a value of 8 bits
// NONE: error: give either --stimulus=FILE.csv or --random=CYCLES
// VCD: error: --vcd needs a timed simulation, not --untimed

// The extreme values fit; a missing stall column reads as 0; a reset column
// for a pipeline without reset has no effect.
// EDGE:      cycle,done,out
// EDGE-NEXT: 0,1,127
// EDGE-NEXT: 1,1,128
// EDGE-NEXT: 2,1,4294967295
// EDGE-NEXT: 3,0,

//--- p.mlir
func.func @p(%x: i8, %y: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %o, %d = pipeline.scheduled(%a = %x : i8) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %w = arith.extui %a : i8 to i32
    %r = arith.addi %w, %y : i32
    pipeline.return %r : i32
  }
  return %o : i32
}
//--- unknown.csv
go,a,b,ext0
//--- twice.csv
go,a,a,ext0
//--- missing.csv
go,a
//--- wide.csv
go,a,ext0
1,255,0
1,256,0
//--- negative.csv
go,a,ext0
1,-129,0
//--- hex.csv
go,a,ext0
1,0,0x100000000
//--- control.csv
go,a,ext0
2,0,0
//--- fields.csv
go,a,ext0
1,0,0

1,0
//--- text.csv
go,a,ext0
1,x1,0
//--- edge.csv
reset, go, a, ext0
0, 1, 127, 0
1, 1, -128, 0
0, 1, 0xff, 0xffffff00
0, 0, 0, 0
