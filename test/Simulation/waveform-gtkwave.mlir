// GTKWave reads the waveform: converted to its FST format and back, the
// signals keep their names and values.
// REQUIRES: gtkwave
// RUN: rm -rf %t && split-file %s %t
// RUN: pipeline-sim %examples/multiply-accumulate.mlir --stimulus=%t/stimulus.csv --vcd=%t/mac.vcd -o /dev/null
// RUN: vcd2fst %t/mac.vcd %t/mac.fst
// RUN: fst2vcd %t/mac.fst | FileCheck %s

// CHECK: $var wire 1 ! clk $end
// CHECK: $var wire 32 ( product $end
// CHECK: $var wire 32 ) acc $end
// CHECK: $var wire 32 * sum $end
// CHECK: $var wire 1 + done $end
// CHECK: #10
// CHECK-DAG: 1+
// CHECK-DAG: b{{0*}}10001 *
// CHECK-DAG: b{{0*}}1100 (
// CHECK-DAG: b{{0*}}101 )
// CHECK-DAG: 1!
// CHECK: #15
// CHECK-NEXT: 0!
// CHECK: #20
// CHECK-DAG: 0+

//--- stimulus.csv
go,a0,b0,c0
1,3,4,5
0,0,0,0
0,0,0,0
