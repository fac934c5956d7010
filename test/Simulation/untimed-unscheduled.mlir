// The unscheduled example evaluated untimed: one row per accepted item, in
// the cycle it is accepted; a cycle without go accepts nothing.
// RUN: rm -rf %t && split-file %s %t
// RUN: pipeline-sim %examples/unscheduled-latency.mlir --stimulus=%t/stimulus.csv --untimed | FileCheck %s

// CHECK:      item,cycle,out
// CHECK-NEXT: 0,0,13
// CHECK-NEXT: 1,2,4294967295
// CHECK-NEXT: 2,3,0
// CHECK-EMPTY:

//--- stimulus.csv
go,a,b
1,3,4
0,5,5
1,0,-1
1,0x10000,0
