// A file without a scheduled pipeline exports nothing: an error, not a file
// that holds only the header.
// RUN: not pipeline-translate --export-verilog %s -o %t.sv 2>&1 | FileCheck %s
// RUN: not ls %t.sv
// CHECK: no-pipeline.mlir:0:0: error: no scheduled pipeline to export
func.func @no_pipeline(%x: i32) -> i32 {
  return %x : i32
}
