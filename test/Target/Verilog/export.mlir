// RUN: pipeline-translate --export-verilog %s | FileCheck %s

// A pipeline with every stage feature: stall with an exempt stage, reset,
// a clock-gated register, a passthrough, a latency region, an outside value
// and names that SystemVerilog does not accept as they are.
func.func @features(%x: i8, %w: i16, %clk: !seq.clock, %go: i1, %rst: i1,
                    %stall: i1, %ext: i16) -> (i16, i1) {
  %o, %d = pipeline.scheduled "module"(%wire = %x : i8, %a_b = %w : i16)
      stall(%stall) clock(%clk) reset(%rst) go(%go) entryEn(%s0)
      {stallability = [false, true]} -> ("out put" : i16) {
    %e = arith.extui %wire : i8 to i16
    %m = arith.muli %e, %ext : i16
    %q = pipeline.latency 2 -> (i16) {
      %s = arith.shrsi %m, %a_b : i16
      pipeline.latency.return %s : i16
    }
    %g = arith.cmpi ult, %e, %a_b : i16
    pipeline.stage ^bb1 regs("m" = %m : i16 gated by [%g], "g" = %g : i1) pass(%q : i16)
  ^bb1(%mr: i16, %gr: i1, %qp: i16, %s1: i1):
    pipeline.stage ^bb2 regs("m" = %mr : i16) pass("q" = %qp : i16)
  ^bb2(%mr2: i16, %qa: i16, %s2: i1):
    %r = arith.addi %mr2, %qa : i16
    %t = arith.trunci %r : i16 to i8
    %u = arith.extsi %t : i8 to i16
    pipeline.return %u : i16
  }
  return %o, %d : i16, i1
}

// The module takes the pipeline's name, made an identifier; the ports follow
// the declared order, the outside value last among the inputs.
// CHECK-LABEL: // Pipeline "module", {{.*}}export.mlir:8:12: 3 stages.
// CHECK-NEXT:  module module_ (
// CHECK-NEXT:    input  logic        clock,
// CHECK-NEXT:    input  logic        reset,
// CHECK-NEXT:    input  logic        go,
// CHECK-NEXT:    input  logic        stall,
// CHECK-NEXT:    input  logic [7:0]  wire_,  // column "wire"
// CHECK-NEXT:    input  logic [15:0] a_b,
// CHECK-NEXT:    input  logic [15:0] ext0,  // value from outside the pipeline, {{.*}}export.mlir:7:33
// CHECK-NEXT:    output logic [15:0] out_put,  // column "out put"
// CHECK-NEXT:    output logic        done
// CHECK-NEXT:  );

// Registers and valid bits start at 0 and carry the names the printed IR
// shows; each says where it comes from.
// CHECK:       // Stage 1 (follows the stall), {{.*}}export.mlir:19:37
// CHECK-NEXT:  logic s1_valid = 1'b0;  // valid bit
// CHECK:       logic [15:0] m = '0;  // register 0, {{.*}}export.mlir:19:8
// CHECK-NEXT:  logic g = 1'b0;  // register 1, {{.*}}export.mlir:19:18
// CHECK-NEXT:  logic [15:0] s1_pass0;  // passthrough 0
// CHECK:       // Stage 2 (follows the stall)
// CHECK:       logic [15:0] m_0 = '0;  // register 0
// CHECK-NEXT:  logic [15:0] q;  // passthrough 0

// Stage 0 is exempt from the stall; its logic is one assign per operation.
// A shift amount is kept below the width.
// CHECK:       assign s0_enable = go;
// CHECK-NEXT:  assign s0_fire = s0_enable;
// CHECK-NEXT:  assign v0 = {8'd0, wire_};  // {{.*}}export.mlir:11:10
// CHECK-NEXT:  assign v1 = v0 * ext0;
// CHECK-NEXT:  assign v7 = (a_b < 16'd15) ? a_b : 16'd15;
// CHECK-NEXT:  assign v8 = $unsigned($signed(v1) >>> v7);
// CHECK-NEXT:  assign v3 = v0 < a_b;

// Boundary 0 -> 1: reset clears the valid bit; the stall holds stage 1; the
// gated register loads only with its gate; the latency register advances
// with the item.
// CHECK:       // Stage 0 -> 1, {{.*}}export.mlir:18:5
// CHECK-NEXT:  always_ff @(posedge clock) begin
// CHECK-NEXT:    if (reset) begin
// CHECK-NEXT:      s1_valid <= 1'b0;
// CHECK-NEXT:    end else if (!stall) begin
// CHECK-NEXT:      s1_valid <= s0_fire;
// CHECK-NEXT:      if (s0_fire) begin
// CHECK-NEXT:        s0_latency0_result0_reg1 <= v8;  // latency register 1 of 2
// CHECK-NEXT:        if (v3) m <= v1;
// CHECK-NEXT:        g <= v3;
// CHECK-NEXT:      end
// CHECK-NEXT:    end
// CHECK-NEXT:  end

// RUN: pipeline-translate --export-verilog --verilog-reset-data %s | FileCheck %s --check-prefix=RESETDATA
// With --verilog-reset-data, reset clears every register of the boundary,
// gated and latency registers too, not only the valid bit.
// RESETDATA:       // Stage 0 -> 1,
// RESETDATA-NEXT:  always_ff @(posedge clock) begin
// RESETDATA-NEXT:    if (reset) begin
// RESETDATA-NEXT:      s1_valid <= 1'b0;
// RESETDATA-NEXT:      s0_latency0_result0_reg1 <= '0;
// RESETDATA-NEXT:      m <= '0;
// RESETDATA-NEXT:      g <= '0;
// RESETDATA-NEXT:    end else if (!stall) begin
// RESETDATA:       // Stage 1 -> 2,
// RESETDATA-NEXT:  always_ff @(posedge clock) begin
// RESETDATA-NEXT:    if (reset) begin
// RESETDATA-NEXT:      s2_valid <= 1'b0;
// RESETDATA-NEXT:      s0_latency0_result0_reg2 <= '0;
// RESETDATA-NEXT:      m_0 <= '0;
// RESETDATA-NEXT:    end else

// Stage 1 follows the stall and passes the latency result on as a wire.
// CHECK:       assign s1_fire = s1_enable & ~stall;
// CHECK-NEXT:  assign s1_pass0 = s0_latency0_result0_reg2;
// CHECK:       s0_latency0_result0_reg2 <= s0_latency0_result0_reg1;  // latency register 2 of 2
// CHECK-NEXT:  m_0 <= m;

// A truncation reads only the low bits: the wire is listed as deliberately
// unused, with the register that nothing reads.
// CHECK:       assign v5 = v4[7:0];
// CHECK-NEXT:  assign v6 = {{[{][{]}}8{v5[7]}}, v5};
// CHECK:       assign out_put = v6;
// CHECK-NEXT:  assign done = s2_fire;
// CHECK:       wire _unused = &{1'b0, g, v4};
// CHECK-NEXT:  endmodule
