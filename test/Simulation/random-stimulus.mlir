// The stimulus --random draws, written out and read back, gives the same run;
// the waveform and the occupancy table describe it.
// RUN: pipeline-sim %examples/stalling-pipeline.mlir --random=50 --seed=9 --stimulus-out=%t.csv --vcd=%t.vcd -o %t.out
// RUN: pipeline-sim %examples/stalling-pipeline.mlir --stimulus=%t.csv -o %t.again
// RUN: diff %t.out %t.again
// RUN: FileCheck %s --check-prefix=STIMULUS < %t.csv
// RUN: FileCheck %s --check-prefix=VCD < %t.vcd
// RUN: pipeline-sim %examples/stalling-pipeline.mlir --stimulus=%t.csv --table -o /dev/null | FileCheck %s --check-prefix=TABLE
// RUN: pipeline-sim %examples/stalling-pipeline.mlir --stimulus=%t.csv --vcd=%t.wires.vcd --vcd-wires -o /dev/null
// RUN: FileCheck %s --check-prefix=WIRES < %t.wires.vcd

// STIMULUS: go,stall,a
// STIMULUS-COUNT-50: {{^[01],[01],[0-9]+$}}

// VCD:      $timescale 1ns $end
// VCD:      $var wire 1 ! clk $end
// VCD-NEXT: $var wire 1 " go $end
// VCD-NEXT: $var wire 1 # stall $end
// VCD-NEXT: $var wire 1 $ s0_valid $end
// VCD-NEXT: $var wire 1 % s0_fire $end
// VCD:      $var wire 1 ) s2_fire $end
// VCD-NEXT: $var wire 32 * s0_latency0_result0_reg1 $end
// VCD-NEXT: $var wire 32 + s0_latency0_result0_reg2 $end
// VCD-NEXT: $var wire 32 , out $end
// VCD-NEXT: $var wire 1 - done $end
// VCD:      $enddefinitions $end
// VCD-NEXT: #0
// VCD-NEXT: $dumpvars
// VCD:      #495

// With --vcd-wires the operation results follow the registers, named as the
// exported module names them.
// WIRES:      $var wire 32 + s0_latency0_result0_reg2 $end
// WIRES-NEXT: $var wire 32 , v{{[0-9]+}} $end
// WIRES:      $var wire 32 {{.*}} out $end

// A held stage shows its item with a star; stage 1 does not stall and
// leaves a bubble behind the held stage 0.
// TABLE: cycle  go stall |   s0   s1   s2 | done out
// TABLE: {{^ +[0-9]+ +1 +1 \| +[0-9]+\* }}
