// Deeply nested pipelines: the verifiers and the stage-isolation walk climb
// and descend the nesting without a crash, the text round-trips, and the
// same nesting cut short fails with a diagnostic.
// RUN: python3 %S/Inputs/deep_nesting.py unscheduled 300 > %t.mlir
// RUN: pipeline-opt %t.mlir | pipeline-opt | FileCheck %s
// RUN: head -c 20000 %t.mlir > %t.cut.mlir
// RUN: not pipeline-opt %t.cut.mlir 2>&1 | FileCheck %s --check-prefix=CUT
// RUN: python3 %S/Inputs/deep_nesting.py scheduled 200 > %t.scheduled.mlir
// RUN: pipeline-opt %t.scheduled.mlir | pipeline-opt \
// RUN:   | FileCheck %s --check-prefix=SCHEDULED

// CHECK-COUNT-300: pipeline.unscheduled()
// CHECK-NOT: pipeline.unscheduled
// CUT: error: expected
// SCHEDULED: pipeline.scheduled()
// SCHEDULED-COUNT-200: pipeline.unscheduled()
