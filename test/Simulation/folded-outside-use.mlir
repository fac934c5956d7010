// The extra inputs are those of the pipeline as written, whatever the
// preparation folds: `%a < 0` folds to false and leaves no use of %a, yet %a
// stays ext0 (a column nothing reads, a port nothing reads) and %b stays
// ext1, in the stimulus columns and in the exported ports alike.
// RUN: pipeline-sim %s --random=4 --seed=3 --stimulus-out=%t.stimulus.csv -o %t.csv
// RUN: FileCheck %s --check-prefix=STIMULUS < %t.stimulus.csv
// RUN: pipeline-sim %s --stimulus=%S/Inputs/folded-outside-use.csv | FileCheck %s --check-prefix=OUTPUT
// RUN: pipeline-translate --export-verilog %s | FileCheck %s --check-prefix=PORTS

// STIMULUS: go,x,ext0,ext1
// STIMULUS-COUNT-4: {{^[01],[0-9]+,[0-9]+,[0-9]+$}}

// The output adds ext1 to x, and the flag is 0 whatever ext0 holds.
// OUTPUT:      cycle,done,y,flag
// OUTPUT-NEXT: 0,1,13,0
// OUTPUT-NEXT: 1,1,25,0

// PORTS-LABEL: module folded (
// PORTS:         input  logic [7:0] x,
// PORTS-NEXT:    input  logic [7:0] ext0,
// PORTS-NEXT:    input  logic [7:0] ext1,
// PORTS-NEXT:    output logic [7:0] y,
// PORTS-NEXT:    output logic       flag,
// PORTS:         assign v0 = x + ext1;
// PORTS:         wire _unused = &{1'b0, clock, ext0};
func.func @f(%p: i8, %a: i8, %b: i8, %clk: !seq.clock, %go: i1) -> (i8, i1) {
  %y, %flag, %done = pipeline.scheduled "folded"(%x = %p : i8) clock(%clk)
      go(%go) entryEn(%s0) -> (y : i8, flag : i1) {
    %c0 = arith.constant 0 : i8
    %never = arith.cmpi ult, %a, %c0 : i8
    %s = arith.addi %x, %b : i8
    pipeline.return %s, %never : i8, i1
  }
  return %y, %flag : i8, i1
}
