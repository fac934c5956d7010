// Extra inputs that change while items are in flight (--outside-rate): the
// recorded stimulus, and the outputs it gives, which the exported RTL
// matched under Verilator and Icarus Verilog when they were recorded. A
// simulator that read an extra input once, or at another stage's cycle,
// gives other outputs.
// RUN: pipeline-sim %S/Inputs/outside-values.mlir --random=60 --seed=5 --outside-rate=0.3 --stimulus-out=%t.stimulus.csv -o %t.csv
// RUN: diff %t.stimulus.csv %S/Inputs/golden/outside-values.stimulus.csv
// RUN: diff %t.csv %S/Inputs/golden/outside-values.csv
// RUN: pipeline-sim %S/Inputs/outside-values.mlir --stimulus=%S/Inputs/golden/outside-values.stimulus.csv -o %t.again.csv
// RUN: diff %t.again.csv %S/Inputs/golden/outside-values.csv
// The extra columns change, and by default they hold.
// RUN: FileCheck %s --check-prefix=CHANGES < %t.stimulus.csv
// RUN: pipeline-sim %S/Inputs/outside-values.mlir --random=60 --seed=5 --stimulus-out=%t.held.csv -o /dev/null
// RUN: FileCheck %s --check-prefix=HELD < %t.held.csv
// RUN: not pipeline-sim %S/Inputs/outside-values.mlir --random=60 --outside-rate=1.5 2>&1 | FileCheck %s --check-prefix=RATE

// CHANGES:      go,stall,x,ext0,ext1
// CHANGES-NEXT: {{^[01],[01],[0-9]+}},182,15456
// CHANGES:      {{^[01],[01],[0-9]+}},182,12906
// CHANGES:      {{^[01],[01],[0-9]+}},200,12906

// HELD:          go,stall,x,ext0,ext1
// HELD-COUNT-60: {{^[01],[01],[0-9]+}},182,15456{{$}}
// HELD-NOT:      ,

// RATE: pipeline-sim: error: --outside-rate must be between 0 and 1
