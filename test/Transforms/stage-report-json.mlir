// The JSON stage report: one document listing every pipeline. Keys are
// sorted; unreachable blocks have neither a stage index nor a stall kind, an
// unnamed pipeline has no name, and an unscheduled one has no
// materialization flag and no ready stage for its latencies.
// RUN: pipeline-opt --pipeline-stage-report="json=true output=%t.json" %s -o /dev/null
// RUN: FileCheck %s --input-file=%t.json

// CHECK:      {
// CHECK-NEXT:   "pipelines": [
// CHECK-NEXT:     {
// CHECK-NEXT:       "id": 0,
// CHECK-NEXT:       "kind": "scheduled",
// CHECK-NEXT:       "location": "{{.*}}stage-report-json.mlir:[[@LINE+79]]:17",
// CHECK-NEXT:       "materialized": true,
// CHECK-NEXT:       "name": "mac",
// CHECK-NEXT:       "stages": [
// CHECK-NEXT:         {
// CHECK-NEXT:           "block": 0,
// CHECK-NEXT:           "criticalPath": [
// CHECK-NEXT:             {
// CHECK-NEXT:               "location": "{{.*}}stage-report-json.mlir:[[@LINE+74]]:12",
// CHECK-NEXT:               "op": "pipeline.latency"
// CHECK-NEXT:             }
// CHECK-NEXT:           ],
// CHECK-NEXT:           "delayPs": 3300,
// CHECK-NEXT:           "gatedRegisters": 1,
// CHECK-NEXT:           "index": 0,
// CHECK-NEXT:           "latencyOps": [
// CHECK-NEXT:             {
// CHECK-NEXT:               "latency": 1,
// CHECK-NEXT:               "readyStage": 1,
// CHECK-NEXT:               "resultBits": 40,
// CHECK-NEXT:               "results": 2
// CHECK-NEXT:             }
// CHECK-NEXT:           ],
// CHECK-NEXT:           "latencyRegisterBits": 40,
// CHECK-NEXT:           "operations": 2,
// CHECK-NEXT:           "passthroughs": 2,
// CHECK-NEXT:           "registerBits": 40,
// CHECK-NEXT:           "registers": 2,
// CHECK-NEXT:           "sources": 0,
// CHECK-NEXT:           "stallKind": "StallExempt"
// CHECK-NEXT:         },
// CHECK-NEXT:         {
// CHECK-NEXT:           "block": 1,
// CHECK-NEXT:           "criticalPath": [
// CHECK-NEXT:             {
// CHECK-NEXT:               "location": "{{.*}}stage-report-json.mlir:[[@LINE+54]]:10",
// CHECK-NEXT:               "op": "arith.addi"
// CHECK-NEXT:             }
// CHECK-NEXT:           ],
// CHECK-NEXT:           "delayPs": 1100,
// CHECK-NEXT:           "gatedRegisters": 0,
// CHECK-NEXT:           "index": 1,
// CHECK-NEXT:           "latencyOps": [],
// CHECK-NEXT:           "latencyRegisterBits": 0,
// CHECK-NEXT:           "operations": 1,
// CHECK-NEXT:           "passthroughs": 0,
// CHECK-NEXT:           "registerBits": 0,
// CHECK-NEXT:           "registers": 0,
// CHECK-NEXT:           "sources": 0,
// CHECK-NEXT:           "stallKind": "FollowsStall"
// CHECK-NEXT:         }
// CHECK-NEXT:       ],
// CHECK-NEXT:       "totals": {
// CHECK-NEXT:         "gatedRegisters": 1,
// CHECK-NEXT:         "latencyOps": 1,
// CHECK-NEXT:         "latencyRegisterBits": 40,
// CHECK-NEXT:         "operations": 3,
// CHECK-NEXT:         "passthroughs": 2,
// CHECK-NEXT:         "registerBits": 40,
// CHECK-NEXT:         "registers": 2,
// CHECK-NEXT:         "sources": 0,
// CHECK-NEXT:         "stages": 2
// CHECK-NEXT:       },
// CHECK-NEXT:       "unreachableBlocks": [
// CHECK-NEXT:         {
// CHECK-NEXT:           "block": 2,
// CHECK-NEXT:           "gatedRegisters": 0,
// CHECK-NEXT:           "latencyOps": [],
// CHECK-NEXT:           "latencyRegisterBits": 0,
// CHECK-NEXT:           "operations": 0,
// CHECK-NEXT:           "passthroughs": 0,
// CHECK-NEXT:           "registerBits": 0,
// CHECK-NEXT:           "registers": 0,
// CHECK-NEXT:           "sources": 0
// CHECK-NEXT:         }
// CHECK-NEXT:       ]
// CHECK-NEXT:     },
func.func @mac(%a: i32, %b: i8, %g: i1, %clk: !seq.clock, %go: i1,
               %stall: i1) -> i32 {
  %sum, %done = pipeline.scheduled "mac"(%a0 = %a : i32, %b0 = %b : i8)
      stall(%stall) clock(%clk) go(%go) entryEn(%s0_enable)
      {stallability = [false, true]} -> (sum : i32) {
    %l:2 = pipeline.latency 1 -> (i32, i8) {
      %product = arith.muli %a0, %a0 : i32
      pipeline.latency.return %product, %b0 : i32, i8
    }
    pipeline.stage ^bb1 regs(%a0 : i32 gated by [%g], %b0 : i8)
        pass(%l#0 : i32, %l#1 : i8)
  ^bb1(%x: i32, %y: i8, %p: i32, %q: i8, %s1_enable: i1):
    %r = arith.addi %x, %p : i32
    pipeline.return %r : i32
  ^bb2(%s2_enable: i1):
    pipeline.return %a : i32
  }
  return %sum : i32
}

// CHECK-NEXT:     {
// CHECK-NEXT:       "id": 1,
// CHECK-NEXT:       "kind": "unscheduled",
// CHECK-NEXT:       "location": "{{.*}}stage-report-json.mlir:[[@LINE+27]]:17",
// CHECK-NEXT:       "stages": [
// CHECK-NEXT:         {
// CHECK-NEXT:           "block": 0,
// CHECK-NEXT:           "gatedRegisters": 0,
// CHECK-NEXT:           "index": 0,
// CHECK-NEXT:           "latencyOps": [
// CHECK-NEXT:             {
// CHECK-NEXT:               "latency": 2,
// CHECK-NEXT:               "resultBits": 32,
// CHECK-NEXT:               "results": 1
// CHECK-NEXT:             }
// CHECK-NEXT:           ],
// CHECK-NEXT:           "latencyRegisterBits": 64,
// CHECK-NEXT:           "operations": 2,
// CHECK-NEXT:           "passthroughs": 0,
// CHECK-NEXT:           "registerBits": 0,
// CHECK-NEXT:           "registers": 0,
// CHECK-NEXT:           "sources": 0,
// CHECK-NEXT:           "stallKind": "NoStallSignal"
// CHECK-NEXT:         }
// CHECK-NEXT:       ],
// CHECK:      "unreachableBlocks": []
// CHECK-NEXT:     }
// CHECK-NEXT:   ]
// CHECK-NEXT: }
func.func @square(%a: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %out, %done = pipeline.unscheduled(%a0 = %a : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) -> (out : i32) {
    %sq = pipeline.latency 2 -> (i32) {
      %m = arith.muli %a0, %a0 : i32
      pipeline.latency.return %m : i32
    }
    pipeline.return %sq : i32
  }
  return %out : i32
}
