// Results recorded before the cycle loop was reorganized for speed (the
// instruction order and the code that executes instructions and registers):
// timed and untimed outputs on random stimulus, and one waveform, must stay
// exactly as they were. The inputs are the examples, generated pipelines
// (exempt stages, stall, reset, latency regions) and a pipeline with clock
// gates and values wider than 64 bits.
// RUN: pipeline-sim %S/Inputs/gated-wide.mlir --random=150 --seed=1 -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/gated-wide.csv
// RUN: pipeline-sim %S/Inputs/gated-wide.mlir --random=150 --seed=1 --untimed -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/gated-wide.untimed.csv
// RUN: pipeline-sim %S/Inputs/gated-wide.mlir --random=40 --seed=2 --vcd=%t.vcd -o /dev/null
// RUN: diff %t.vcd %S/Inputs/golden/gated-wide.vcd
// RUN: pipeline-sim %examples/multiply-accumulate.mlir --random=150 --seed=1 -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/multiply-accumulate.csv
// RUN: pipeline-sim %examples/multiply-accumulate.mlir --random=150 --seed=1 --untimed -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/multiply-accumulate.untimed.csv
// RUN: pipeline-sim %examples/stalling-pipeline.mlir --random=150 --seed=1 -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/stalling-pipeline.csv
// RUN: pipeline-sim %examples/stalling-pipeline.mlir --random=150 --seed=1 --untimed -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/stalling-pipeline.untimed.csv
// RUN: pipeline-sim %S/Inputs/generated-g101.mlir --random=150 --seed=1 -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/generated-g101.csv
// RUN: pipeline-sim %S/Inputs/generated-g101.mlir --random=150 --seed=1 --untimed -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/generated-g101.untimed.csv
// RUN: pipeline-sim %S/Inputs/generated-g139.mlir --random=150 --seed=1 -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/generated-g139.csv
// RUN: pipeline-sim %S/Inputs/generated-g139.mlir --random=150 --seed=1 --untimed -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/generated-g139.untimed.csv
// RUN: pipeline-sim %S/Inputs/generated-g184.mlir --random=150 --seed=1 -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/generated-g184.csv
// RUN: pipeline-sim %S/Inputs/generated-g184.mlir --random=150 --seed=1 --untimed -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/generated-g184.untimed.csv
// RUN: pipeline-sim %S/Inputs/generated-g221.mlir --random=150 --seed=1 -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/generated-g221.csv
// RUN: pipeline-sim %S/Inputs/generated-g221.mlir --random=150 --seed=1 --untimed -o %t.csv
// RUN: diff %t.csv %S/Inputs/golden/generated-g221.untimed.csv
