(* techmap_celltype = "$lcu" *)
module _80_lcu_kogge_stone (P, G, CI, CO);
  parameter WIDTH = 2;
  (* force_downto *) input [WIDTH-1:0] P, G;
  input CI;
  (* force_downto *) output [WIDTH-1:0] CO;
  wire [1023:0] _TECHMAP_DO_ = "proc; opt -fast";
  integer i, d;
  (* force_downto *) reg [WIDTH-1:0] p, g, pn, gn;
  always @* begin
    p = P;
    g = G;
    g[0] = g[0] | (p[0] & CI);
    for (d = 1; d < WIDTH; d = d * 2) begin
      pn = p;
      gn = g;
      for (i = d; i < WIDTH; i = i + 1) begin
        gn[i] = g[i] | (p[i] & g[i - d]);
        pn[i] = p[i] & p[i - d];
      end
      p = pn;
      g = gn;
    end
  end
  assign CO = g;
endmodule
