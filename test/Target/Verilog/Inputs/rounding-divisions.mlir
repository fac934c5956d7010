// The rounding divisions and the index casts at a narrow width (so that zero
// divisors, the minimum divided by -1 and every sign combination come up in
// random stimulus) and at one bit, which the fuzz generator's rounding
// divisions never have. Co-simulated by the verilog-cosim test.
func.func @rounding(%a: i8, %b: i8, %p: i1, %q: i1, %clk: !seq.clock, %go: i1)
    -> (i8, i8, i8, i1, i1, i1, i8, i8, i1) {
  %o:8, %d = pipeline.scheduled "rounding"(%x = %a : i8, %y = %b : i8, %u = %p : i1, %v = %q : i1)
      clock(%clk) go(%go) entryEn(%s0)
      -> (cu : i8, cs : i8, fs : i8, cu1 : i1, cs1 : i1, fs1 : i1, sx : i8, zx : i8) {
    %cu = arith.ceildivui %x, %y : i8
    %cs = arith.ceildivsi %x, %y : i8
    %fs = arith.floordivsi %x, %y : i8
    %cu1 = arith.ceildivui %u, %v : i1
    %cs1 = arith.ceildivsi %u, %v : i1
    %fs1 = arith.floordivsi %u, %v : i1
    %i = arith.index_cast %x : i8 to index
    %j = arith.index_castui %y : i8 to index
    %k = arith.addi %i, %j : index
    // An `index` register and an `index` latency result: 64 bits each, in the
    // stage report as in the RTL, which the synthesis check compares.
    %l = pipeline.latency 1 -> (index) {
      %m = arith.subi %i, %j : index
      pipeline.latency.return %m : index
    }
    pipeline.stage ^bb1 regs(%cu : i8, %cs : i8, %fs : i8, %cu1 : i1, %cs1 : i1, %fs1 : i1, %k : index) pass(%l : index)
  ^bb1(%r0: i8, %r1: i8, %r2: i8, %r3: i1, %r4: i1, %r5: i1, %rk: index, %rl: index, %s1: i1):
    %kl = arith.xori %rk, %rl : index
    %sx = arith.index_cast %kl : index to i8
    %zx = arith.index_castui %rk : index to i8
    pipeline.return %r0, %r1, %r2, %r3, %r4, %r5, %sx, %zx : i8, i8, i8, i1, i1, i1, i8, i8
  }
  return %o#0, %o#1, %o#2, %o#3, %o#4, %o#5, %o#6, %o#7, %d : i8, i8, i8, i1, i1, i1, i8, i8, i1
}
