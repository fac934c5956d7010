// RUN: printf 'go,a\n1,5\n0, -1 \n1,0x7f\n' > %t.csv
// RUN: pipeline-translate --export-verilog-testbench --stimulus=%t.csv --testbench-output=rtl.csv %s | FileCheck %s
// RUN: printf 'go\n1\n' > %t.missing.csv
// RUN: not pipeline-translate --export-verilog-testbench --stimulus=%t.missing.csv %s 2>&1 | FileCheck %s --check-prefix=MISSING
// RUN: printf 'go,a,b\n1,5,1\n' > %t.extra.csv
// RUN: not pipeline-translate --export-verilog-testbench --stimulus=%t.extra.csv %s 2>&1 | FileCheck %s --check-prefix=UNKNOWN
// RUN: printf 'go,a\n1,256\n' > %t.wide.csv
// RUN: not pipeline-translate --export-verilog-testbench --stimulus=%t.wide.csv %s 2>&1 | FileCheck %s --check-prefix=WIDE
// RUN: printf 'go,a\n1,-129\n' > %t.negative.csv
// RUN: not pipeline-translate --export-verilog-testbench --stimulus=%t.negative.csv %s 2>&1 | FileCheck %s --check-prefix=NEGATIVE
// RUN: not pipeline-translate --export-verilog-testbench %s 2>&1 | FileCheck %s --check-prefix=NOSTIMULUS
// RUN: pipeline-translate --export-verilog-testbench --testbench-only --stimulus=%t.csv --testbench-state=state.csv --testbench-vectors=%t.hex %s | FileCheck %s --check-prefix=STATE
// RUN: FileCheck %s --check-prefix=VECTORS < %t.hex

// The testbench reads the stimulus as pipeline-sim does (a negative value
// is two's complement, blanks are ignored, a missing control column is 0),
// packs go, stall and the inputs into one vector per cycle and writes the
// timed output CSV: outputs only where done is 1.
// CHECK:       module tb_inc;
// CHECK:         inc dut (.clock(clock), .go(go), .stall(stall), .a(a), .y(y), .done(done));
// CHECK:         logic [9:0] stimulus [0:2];
// CHECK:         stimulus[0] = 10'h205;
// CHECK-NEXT:    stimulus[1] = 10'hff;
// CHECK-NEXT:    stimulus[2] = 10'h27f;
// CHECK-NEXT:    file = $fopen("rtl.csv", "w");
// CHECK-NEXT:    $fwrite(file, "%s\n", "cycle,done,y");
// CHECK:           {go, stall, a} = stimulus[cycle];
// CHECK:             $fwrite(file, "%0d,1,%0d\n", cycle, y);
// CHECK:             $fwrite(file, "%0d,0,\n", cycle);

// Without the module under test, with the state CSV (in the VCD's order:
// controls, each stage's enable and fire, registers, outputs, done) and the
// stimulus in a file of its own.
// STATE-NOT:   module inc (
// STATE:       module tb_inc;
// STATE:         $readmemh("{{.*}}.hex", stimulus);
// STATE:         state_file = $fopen("state.csv", "w");
// STATE-NEXT:    $fwrite(state_file, "%s\n", "cycle,go,stall,dut.s0_enable,dut.s0_fire,y,done");
// STATE:         $fwrite(state_file, "%0d,%0h,%0h,%0h,%0h,%0h,%0h\n", cycle, go, stall, dut.s0_enable, dut.s0_fire, y, done);
// STATE:         $fclose(state_file);
// VECTORS:      205
// VECTORS-NEXT: ff
// VECTORS-NEXT: 27f

// MISSING: error: {{.*}}.missing.csv:1: missing column 'a'
// UNKNOWN: error: {{.*}}.extra.csv:1: unknown column 'b'
// WIDE: error: {{.*}}.wide.csv:2: cycle 0, column 'a': '256' is not a value of 8 bits
// NEGATIVE: error: {{.*}}.negative.csv:2: cycle 0, column 'a': '-129' is not a value of 8 bits
// NOSTIMULUS: error: the testbench needs --stimulus=FILE.csv
func.func @inc(%x: i8, %clk: !seq.clock, %go: i1, %stall: i1) -> (i8, i1) {
  %o, %d = pipeline.scheduled "inc"(%a = %x : i8) stall(%stall) clock(%clk)
      go(%go) entryEn(%s0) -> (y : i8) {
    %c1 = arith.constant 1 : i8
    %r = arith.addi %a, %c1 : i8
    pipeline.return %r : i8
  }
  return %o, %d : i8, i1
}
