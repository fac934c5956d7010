// CRC-32 (IEEE 802.3, reflected) over a 32-bit word, its bytes taken least
// significant first: four byte steps of eight bit steps each.
func.func @crc32_word(%crc: i32 {llvm.name = "crc"},
                      %data: i32 {llvm.name = "data"})
    -> (i32 {llvm.name = "next"}) {
  %start = arith.xori %crc, %data : i32
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c32 = arith.constant 32 : index
  %result = scf.for %i = %c0 to %c32 step %c1 iter_args(%r = %start) -> (i32) {
    %next = func.call @crc32_bit(%r) : (i32) -> i32
    scf.yield %next : i32
  }
  return %result : i32
}

// One bit step: shift right, and subtract (xor) the polynomial when the bit
// shifted out is set.
func.func private @crc32_bit(%r: i32) -> i32 {
  %one = arith.constant 1 : i32
  %poly = arith.constant 0xEDB88320 : i32
  %lsb = arith.andi %r, %one : i32
  %shifted = arith.shrui %r, %one : i32
  %set = arith.cmpi ne, %lsb, %one : i32
  %reduced = arith.xori %shifted, %poly : i32
  %next = arith.select %set, %shifted, %reduced : i32
  return %next : i32
}
