// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320): the register after
// one more byte. The message's CRC is the complement of the register after
// its last byte, starting from 0xFFFFFFFF.
func.func @crc32_byte(%crc: i32 {llvm.name = "crc"},
                      %data: i8 {llvm.name = "data"})
    -> (i32 {llvm.name = "next"}) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c8 = arith.constant 8 : index
  %one = arith.constant 1 : i32
  %zero = arith.constant 0 : i32
  %poly = arith.constant 0xEDB88320 : i32
  %byte = arith.extui %data : i8 to i32
  %start = arith.xori %crc, %byte : i32
  %result = scf.for %i = %c0 to %c8 step %c1 iter_args(%r = %start) -> (i32) {
    %lsb = arith.andi %r, %one : i32
    %mask = arith.subi %zero, %lsb : i32
    %shifted = arith.shrui %r, %one : i32
    %tap = arith.andi %poly, %mask : i32
    %next = arith.xori %shifted, %tap : i32
    scf.yield %next : i32
  }
  return %result : i32
}
