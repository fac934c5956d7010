// Icarus Verilog 11 divides unsigned values of 65 bits and more wrongly in
// a continuous assignment when the divisor is 1 and the dividend at least
// 2^64: it prints 00000000000000000 where the quotient is 2^64 + 1, which
// Verilator prints (10000000000000001). scripts/verilog-check.py runs this
// to learn whether the installed Icarus has the fault.
module icarus_wide_division;
  logic [64:0] a = 65'h1_0000_0000_0000_0001, b = 1, q;
  assign q = a / b;
  initial begin
    #1;
    $display("%h", q);
  end
endmodule
