// Stimulus text in messages is quoted escaped and cut: control bytes, a NUL
// and invalid UTF-8 show as \XX, a huge field as its two ends and its size.
// A UTF-8 byte-order mark before the header is accepted, and so is a last
// line of blanks without a newline (which once read forever).
// RUN: rm -rf %t && mkdir %t
// RUN: printf 'go,a\r1,ext0\n' > %t/cr.csv
// RUN: not pipeline-sim %s --stimulus=%t/cr.csv 2>&1 | FileCheck %s --check-prefix=CR
// CR: cr.csv:1: unknown column 'a\0D1'{{$}}
// RUN: printf 'go,a,ext0\n1,\377\000x,2\n' > %t/nul.csv
// RUN: not pipeline-sim %s --stimulus=%t/nul.csv 2>&1 | FileCheck %s --check-prefix=NUL
// NUL: nul.csv:2: cycle 0, column 'a': '\FF\00x' is not a value of 8 bits{{$}}
// RUN: printf "go,a,ext0\n1,9%%099999d,2\n" 7 > %t/long.csv
// RUN: not pipeline-sim %s --stimulus=%t/long.csv 2>&1 | FileCheck %s --check-prefix=LONG
// LONG: long.csv:2: cycle 0, column 'a': '9{{0+}}...{{0+}}7' (100000 bytes) is not a value of 8 bits{{$}}
// RUN: printf "\357\273\277go,a,ext0\n1,3,4\n" > %t/bom.csv
// RUN: pipeline-sim %s --stimulus=%t/bom.csv | FileCheck %s --check-prefix=BOM
// BOM: 0,1,7
// RUN: printf "a,\357\273\277go,ext0\n" > %t/bom-inside.csv
// RUN: not pipeline-sim %s --stimulus=%t/bom-inside.csv 2>&1 | FileCheck %s --check-prefix=BOM-INSIDE
// BOM-INSIDE: unknown column '\EF\BB\BFgo'
// RUN: printf "go,a,ext0\n1,3,4\n \t" > %t/blank-end.csv
// RUN: timeout 60 pipeline-sim %s --stimulus=%t/blank-end.csv | FileCheck %s --check-prefix=BOM
func.func @p(%x: i8, %y: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %o, %d = pipeline.scheduled(%a = %x : i8) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %w = arith.extui %a : i8 to i32
    %r = arith.addi %w, %y : i32
    pipeline.return %r : i32
  }
  return %o : i32
}
