// The multiply-accumulate example on a stimulus with a reset: an item
// accepted in the reset cycle is flushed, the one ahead of it is delivered.
// RUN: rm -rf %t && split-file %s %t
// RUN: pipeline-sim %examples/multiply-accumulate.mlir --stimulus=%t/stimulus.csv --report-items 2>%t/err | FileCheck %s
// RUN: FileCheck %s --check-prefix=REPORT < %t/err
// RUN: pipeline-sim %examples/multiply-accumulate.mlir --stimulus=%t/stimulus.csv 2>&1 >/dev/null | FileCheck %s --check-prefix=SUMMARY
// RUN: pipeline-sim %examples/multiply-accumulate.mlir --stimulus=%t/stimulus.csv --hex | FileCheck %s --check-prefix=HEX
// RUN: pipeline-sim %examples/multiply-accumulate.mlir --stimulus=%t/stimulus.csv --untimed | FileCheck %s --check-prefix=UNTIMED

// CHECK:      cycle,done,sum
// CHECK-NEXT: 0,0,
// CHECK-NEXT: 1,1,17
// CHECK-NEXT: 2,1,4294967294
// CHECK-NEXT: 3,0,
// CHECK-NEXT: 4,1,6
// CHECK-EMPTY:

// REPORT: item 2 flushed by reset: in stage 0 in cycle 2
// REPORT: pipeline-sim: 5 cycles: accepted 4, delivered 3, lost 0, flushed by reset 1, in flight 0

// Without --report-items only the summary counts the flushed item.
// SUMMARY-NOT: item
// SUMMARY: pipeline-sim: 5 cycles: accepted 4, delivered 3, lost 0, flushed by reset 1, in flight 0

// HEX:      cycle,done,sum
// HEX-NEXT: 0,0,
// HEX-NEXT: 1,1,0x11
// HEX-NEXT: 2,1,0xfffffffe
// HEX-NEXT: 3,0,
// HEX-NEXT: 4,1,0x6

// UNTIMED:      item,cycle,sum
// UNTIMED-NEXT: 0,0,17
// UNTIMED-NEXT: 1,1,4294967294
// UNTIMED-NEXT: 2,2,2
// UNTIMED-NEXT: 3,3,6
// UNTIMED-EMPTY:

//--- stimulus.csv
go, reset, a0, b0, c0
1, 0, 3, 4, 5
1, 0, -1, 2, 0
1, 1, 1, 1, 1
1, 0, 0x2, 0x3, 0
0, 0, 0, 0, 0
