// Stages in another order than their blocks, and a block that is no stage:
// entry k of `stallability` classifies stage k of the stage order, so stage
// 1 (block ^bb2) is exempt and stage 2 (block ^bb1) behind it. Read by
// block, stage 1 would hold with the stall and stage 2 would not, which
// changes `done` and the outputs below. Every tool reads it the same way.
// RUN: pipeline-opt --pipeline-stage-report %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REPORT
// RUN: printf 'go,stall,a\n1,0,1\n1,0,2\n1,1,3\n1,1,3\n0,0,3\n' > %t.csv
// RUN: pipeline-sim %s --stimulus=%t.csv --table -o %t.out.csv | FileCheck %s --check-prefix=TABLE
// RUN: FileCheck %s --check-prefix=OUT < %t.out.csv
// RUN: pipeline-translate --export-verilog %s | FileCheck %s --check-prefix=RTL

// REPORT:      stage  block  stall
// REPORT-NEXT: 0      0      FollowsStall
// REPORT-NEXT: 1      2      StallExempt
// REPORT-NEXT: 2      1      BehindExempt
// REPORT-NEXT: -      3      -            {{.*}}unreachable

// In cycles 2 and 3 the stall holds stage 0 only; stages 1 and 2 move on.
// TABLE:       2   1     1 |   2*    1    0 |    1 4
// TABLE-NEXT:  3   1     1 |   2*    .    1 |    1 6
// OUT:      2,1,4
// OUT-NEXT: 3,1,6

// The enables are named as the printed IR names the block arguments.
// RTL:      // Stage 1 (stall exempt)
// RTL:      // Stage 2 (behind an exempt stage)
// RTL:      assign s0_fire = s0_enable & ~stall;
// RTL:      assign s2_enable = s1_valid;
// RTL-NEXT: assign s1_fire = s2_enable;
// RTL:      assign s1_enable = s2_valid;
// RTL-NEXT: assign s2_fire = s1_enable;
// RTL:      assign done = s2_fire;
func.func @ooo(%x: i8, %clk: !seq.clock, %go: i1, %stall: i1) -> (i8, i1) {
  %o, %d = pipeline.scheduled "ooo"(%a = %x : i8) stall(%stall) clock(%clk)
      go(%go) entryEn(%s0) {stallability = [true, false, true]} -> (y : i8) {
    %c1 = arith.constant 1 : i8
    %r = arith.addi %a, %c1 : i8
    pipeline.stage ^bb2 regs("p" = %r : i8)
  ^bb1(%q: i8, %s2: i1):
    pipeline.return %q : i8
  ^bb2(%p: i8, %s1: i1):
    %t = arith.addi %p, %p : i8
    pipeline.stage ^bb1 regs("q" = %t : i8)
  ^bb3(%s3: i1):
    pipeline.stage ^bb1 regs("q" = %c1 : i8)
  }
  return %o, %d : i8, i1
}
