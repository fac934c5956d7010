// RUN: pipeline-sim %s -split-input-file -verify-diagnostics --random=4 --untimed -o /dev/null

func.func @cycle(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %o, %d = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %p = arith.addi %a, %q : i32
    // expected-error @+1 {{cannot evaluate 'arith.muli': it depends on its own result through a cycle}}
    %q = arith.muli %p, %p : i32
    %r = arith.addi %q, %a : i32
    pipeline.return %r : i32
  }
  return %o : i32
}

// -----

func.func @cycle_through_latency(%x: i32, %clk: !seq.clock, %go: i1) -> i32 {
  %o, %d = pipeline.unscheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%e) -> (out : i32) {
    %l = pipeline.latency 1 -> (i32) {
      // expected-error @+1 {{cannot evaluate 'arith.addi'}}
      %s = arith.addi %l, %a : i32
      pipeline.latency.return %s : i32
    }
    pipeline.return %l : i32
  }
  return %o : i32
}
