// Restoring integer square root as a hardware designer sizes it: the steps
// of isqrt.mlir unrolled, each in the widths its values can hold.
//
// Step k (1 to 16) brings down bits 33 - 2k and 32 - 2k of x. After it the
// root q has k bits: it is the square root of X, the top 2k bits of x, and
// the remainder X - q * q is at most 2q, as X < (q + 1)^2, so k + 1 bits
// hold it. Step k therefore works in k + 2 bits: its partial remainder
// 4r + (two bits of x) is at most 8q + 3 < 2^(k + 2) for the root q of
// k - 1 bits before it, and its trial 4q + 1 < 2^(k + 1). The new remainder,
// the difference where the trial fits and the partial remainder (less than
// the trial) where it does not, is at most twice the new root, below
// 2^(k + 1): the truncation of the selected k + 2 bits to k + 1 drops a bit
// that is zero. The root grows by the comparison's bit, step 16 needs only
// its comparison, and step 1, whose trial is the constant 1, fits when its
// two bits are not 0 and leaves them less 1: the high bit moved up when the
// low bit is set, else the high bit (two gates). Between steps k and k + 1
// a stage boundary holds the root (k bits), the remainder (k + 1) and the
// bits of x still to come (32 - 2k): 33 bits.
func.func @isqrt_sized(%x: i32 {llvm.name = "x"}) -> (i16 {llvm.name = "root"}) {
  // Step 1: the trial is 1.
  %at1 = arith.constant 30 : i32
  %x1 = arith.shrui %x, %at1 : i32
  %pair1 = arith.trunci %x1 : i32 to i2
  %zero1 = arith.constant 0 : i2
  %one1 = arith.constant 1 : i2
  %fits1 = arith.cmpi ne, %pair1, %zero1 : i2
  %high1 = arith.shrui %pair1, %one1 : i2
  %up1 = arith.shli %high1, %one1 : i2
  %low1 = arith.trunci %pair1 : i2 to i1
  %r1 = arith.select %low1, %up1, %high1 : i2
  // Step 2: 4 bits, the remainder in 3, the root in 2.
  %at2 = arith.constant 28 : i32
  %x2 = arith.shrui %x, %at2 : i32
  %pair2 = arith.trunci %x2 : i32 to i2
  %two2 = arith.constant 2 : i4
  %one2 = arith.constant 1 : i4
  %rw2 = arith.extui %r1 : i2 to i4
  %r42 = arith.shli %rw2, %two2 : i4
  %pw2 = arith.extui %pair2 : i2 to i4
  %partial2 = arith.ori %r42, %pw2 : i4
  %qw2 = arith.extui %fits1 : i1 to i4
  %q42 = arith.shli %qw2, %two2 : i4
  %trial2 = arith.ori %q42, %one2 : i4
  %fits2 = arith.cmpi uge, %partial2, %trial2 : i4
  %less2 = arith.subi %partial2, %trial2 : i4
  %kept2 = arith.select %fits2, %less2, %partial2 : i4
  %r2 = arith.trunci %kept2 : i4 to i3
  %qe2 = arith.extui %fits1 : i1 to i2
  %qone2 = arith.constant 1 : i2
  %q22 = arith.shli %qe2, %qone2 : i2
  %bit2 = arith.extui %fits2 : i1 to i2
  %q2 = arith.ori %q22, %bit2 : i2
  // Step 3: 5 bits, the remainder in 4, the root in 3.
  %at3 = arith.constant 26 : i32
  %x3 = arith.shrui %x, %at3 : i32
  %pair3 = arith.trunci %x3 : i32 to i2
  %two3 = arith.constant 2 : i5
  %one3 = arith.constant 1 : i5
  %rw3 = arith.extui %r2 : i3 to i5
  %r43 = arith.shli %rw3, %two3 : i5
  %pw3 = arith.extui %pair3 : i2 to i5
  %partial3 = arith.ori %r43, %pw3 : i5
  %qw3 = arith.extui %q2 : i2 to i5
  %q43 = arith.shli %qw3, %two3 : i5
  %trial3 = arith.ori %q43, %one3 : i5
  %fits3 = arith.cmpi uge, %partial3, %trial3 : i5
  %less3 = arith.subi %partial3, %trial3 : i5
  %kept3 = arith.select %fits3, %less3, %partial3 : i5
  %r3 = arith.trunci %kept3 : i5 to i4
  %qe3 = arith.extui %q2 : i2 to i3
  %qone3 = arith.constant 1 : i3
  %q23 = arith.shli %qe3, %qone3 : i3
  %bit3 = arith.extui %fits3 : i1 to i3
  %q3 = arith.ori %q23, %bit3 : i3
  // Step 4: 6 bits, the remainder in 5, the root in 4.
  %at4 = arith.constant 24 : i32
  %x4 = arith.shrui %x, %at4 : i32
  %pair4 = arith.trunci %x4 : i32 to i2
  %two4 = arith.constant 2 : i6
  %one4 = arith.constant 1 : i6
  %rw4 = arith.extui %r3 : i4 to i6
  %r44 = arith.shli %rw4, %two4 : i6
  %pw4 = arith.extui %pair4 : i2 to i6
  %partial4 = arith.ori %r44, %pw4 : i6
  %qw4 = arith.extui %q3 : i3 to i6
  %q44 = arith.shli %qw4, %two4 : i6
  %trial4 = arith.ori %q44, %one4 : i6
  %fits4 = arith.cmpi uge, %partial4, %trial4 : i6
  %less4 = arith.subi %partial4, %trial4 : i6
  %kept4 = arith.select %fits4, %less4, %partial4 : i6
  %r4 = arith.trunci %kept4 : i6 to i5
  %qe4 = arith.extui %q3 : i3 to i4
  %qone4 = arith.constant 1 : i4
  %q24 = arith.shli %qe4, %qone4 : i4
  %bit4 = arith.extui %fits4 : i1 to i4
  %q4 = arith.ori %q24, %bit4 : i4
  // Step 5: 7 bits, the remainder in 6, the root in 5.
  %at5 = arith.constant 22 : i32
  %x5 = arith.shrui %x, %at5 : i32
  %pair5 = arith.trunci %x5 : i32 to i2
  %two5 = arith.constant 2 : i7
  %one5 = arith.constant 1 : i7
  %rw5 = arith.extui %r4 : i5 to i7
  %r45 = arith.shli %rw5, %two5 : i7
  %pw5 = arith.extui %pair5 : i2 to i7
  %partial5 = arith.ori %r45, %pw5 : i7
  %qw5 = arith.extui %q4 : i4 to i7
  %q45 = arith.shli %qw5, %two5 : i7
  %trial5 = arith.ori %q45, %one5 : i7
  %fits5 = arith.cmpi uge, %partial5, %trial5 : i7
  %less5 = arith.subi %partial5, %trial5 : i7
  %kept5 = arith.select %fits5, %less5, %partial5 : i7
  %r5 = arith.trunci %kept5 : i7 to i6
  %qe5 = arith.extui %q4 : i4 to i5
  %qone5 = arith.constant 1 : i5
  %q25 = arith.shli %qe5, %qone5 : i5
  %bit5 = arith.extui %fits5 : i1 to i5
  %q5 = arith.ori %q25, %bit5 : i5
  // Step 6: 8 bits, the remainder in 7, the root in 6.
  %at6 = arith.constant 20 : i32
  %x6 = arith.shrui %x, %at6 : i32
  %pair6 = arith.trunci %x6 : i32 to i2
  %two6 = arith.constant 2 : i8
  %one6 = arith.constant 1 : i8
  %rw6 = arith.extui %r5 : i6 to i8
  %r46 = arith.shli %rw6, %two6 : i8
  %pw6 = arith.extui %pair6 : i2 to i8
  %partial6 = arith.ori %r46, %pw6 : i8
  %qw6 = arith.extui %q5 : i5 to i8
  %q46 = arith.shli %qw6, %two6 : i8
  %trial6 = arith.ori %q46, %one6 : i8
  %fits6 = arith.cmpi uge, %partial6, %trial6 : i8
  %less6 = arith.subi %partial6, %trial6 : i8
  %kept6 = arith.select %fits6, %less6, %partial6 : i8
  %r6 = arith.trunci %kept6 : i8 to i7
  %qe6 = arith.extui %q5 : i5 to i6
  %qone6 = arith.constant 1 : i6
  %q26 = arith.shli %qe6, %qone6 : i6
  %bit6 = arith.extui %fits6 : i1 to i6
  %q6 = arith.ori %q26, %bit6 : i6
  // Step 7: 9 bits, the remainder in 8, the root in 7.
  %at7 = arith.constant 18 : i32
  %x7 = arith.shrui %x, %at7 : i32
  %pair7 = arith.trunci %x7 : i32 to i2
  %two7 = arith.constant 2 : i9
  %one7 = arith.constant 1 : i9
  %rw7 = arith.extui %r6 : i7 to i9
  %r47 = arith.shli %rw7, %two7 : i9
  %pw7 = arith.extui %pair7 : i2 to i9
  %partial7 = arith.ori %r47, %pw7 : i9
  %qw7 = arith.extui %q6 : i6 to i9
  %q47 = arith.shli %qw7, %two7 : i9
  %trial7 = arith.ori %q47, %one7 : i9
  %fits7 = arith.cmpi uge, %partial7, %trial7 : i9
  %less7 = arith.subi %partial7, %trial7 : i9
  %kept7 = arith.select %fits7, %less7, %partial7 : i9
  %r7 = arith.trunci %kept7 : i9 to i8
  %qe7 = arith.extui %q6 : i6 to i7
  %qone7 = arith.constant 1 : i7
  %q27 = arith.shli %qe7, %qone7 : i7
  %bit7 = arith.extui %fits7 : i1 to i7
  %q7 = arith.ori %q27, %bit7 : i7
  // Step 8: 10 bits, the remainder in 9, the root in 8.
  %at8 = arith.constant 16 : i32
  %x8 = arith.shrui %x, %at8 : i32
  %pair8 = arith.trunci %x8 : i32 to i2
  %two8 = arith.constant 2 : i10
  %one8 = arith.constant 1 : i10
  %rw8 = arith.extui %r7 : i8 to i10
  %r48 = arith.shli %rw8, %two8 : i10
  %pw8 = arith.extui %pair8 : i2 to i10
  %partial8 = arith.ori %r48, %pw8 : i10
  %qw8 = arith.extui %q7 : i7 to i10
  %q48 = arith.shli %qw8, %two8 : i10
  %trial8 = arith.ori %q48, %one8 : i10
  %fits8 = arith.cmpi uge, %partial8, %trial8 : i10
  %less8 = arith.subi %partial8, %trial8 : i10
  %kept8 = arith.select %fits8, %less8, %partial8 : i10
  %r8 = arith.trunci %kept8 : i10 to i9
  %qe8 = arith.extui %q7 : i7 to i8
  %qone8 = arith.constant 1 : i8
  %q28 = arith.shli %qe8, %qone8 : i8
  %bit8 = arith.extui %fits8 : i1 to i8
  %q8 = arith.ori %q28, %bit8 : i8
  // Step 9: 11 bits, the remainder in 10, the root in 9.
  %at9 = arith.constant 14 : i32
  %x9 = arith.shrui %x, %at9 : i32
  %pair9 = arith.trunci %x9 : i32 to i2
  %two9 = arith.constant 2 : i11
  %one9 = arith.constant 1 : i11
  %rw9 = arith.extui %r8 : i9 to i11
  %r49 = arith.shli %rw9, %two9 : i11
  %pw9 = arith.extui %pair9 : i2 to i11
  %partial9 = arith.ori %r49, %pw9 : i11
  %qw9 = arith.extui %q8 : i8 to i11
  %q49 = arith.shli %qw9, %two9 : i11
  %trial9 = arith.ori %q49, %one9 : i11
  %fits9 = arith.cmpi uge, %partial9, %trial9 : i11
  %less9 = arith.subi %partial9, %trial9 : i11
  %kept9 = arith.select %fits9, %less9, %partial9 : i11
  %r9 = arith.trunci %kept9 : i11 to i10
  %qe9 = arith.extui %q8 : i8 to i9
  %qone9 = arith.constant 1 : i9
  %q29 = arith.shli %qe9, %qone9 : i9
  %bit9 = arith.extui %fits9 : i1 to i9
  %q9 = arith.ori %q29, %bit9 : i9
  // Step 10: 12 bits, the remainder in 11, the root in 10.
  %at10 = arith.constant 12 : i32
  %x10 = arith.shrui %x, %at10 : i32
  %pair10 = arith.trunci %x10 : i32 to i2
  %two10 = arith.constant 2 : i12
  %one10 = arith.constant 1 : i12
  %rw10 = arith.extui %r9 : i10 to i12
  %r410 = arith.shli %rw10, %two10 : i12
  %pw10 = arith.extui %pair10 : i2 to i12
  %partial10 = arith.ori %r410, %pw10 : i12
  %qw10 = arith.extui %q9 : i9 to i12
  %q410 = arith.shli %qw10, %two10 : i12
  %trial10 = arith.ori %q410, %one10 : i12
  %fits10 = arith.cmpi uge, %partial10, %trial10 : i12
  %less10 = arith.subi %partial10, %trial10 : i12
  %kept10 = arith.select %fits10, %less10, %partial10 : i12
  %r10 = arith.trunci %kept10 : i12 to i11
  %qe10 = arith.extui %q9 : i9 to i10
  %qone10 = arith.constant 1 : i10
  %q210 = arith.shli %qe10, %qone10 : i10
  %bit10 = arith.extui %fits10 : i1 to i10
  %q10 = arith.ori %q210, %bit10 : i10
  // Step 11: 13 bits, the remainder in 12, the root in 11.
  %at11 = arith.constant 10 : i32
  %x11 = arith.shrui %x, %at11 : i32
  %pair11 = arith.trunci %x11 : i32 to i2
  %two11 = arith.constant 2 : i13
  %one11 = arith.constant 1 : i13
  %rw11 = arith.extui %r10 : i11 to i13
  %r411 = arith.shli %rw11, %two11 : i13
  %pw11 = arith.extui %pair11 : i2 to i13
  %partial11 = arith.ori %r411, %pw11 : i13
  %qw11 = arith.extui %q10 : i10 to i13
  %q411 = arith.shli %qw11, %two11 : i13
  %trial11 = arith.ori %q411, %one11 : i13
  %fits11 = arith.cmpi uge, %partial11, %trial11 : i13
  %less11 = arith.subi %partial11, %trial11 : i13
  %kept11 = arith.select %fits11, %less11, %partial11 : i13
  %r11 = arith.trunci %kept11 : i13 to i12
  %qe11 = arith.extui %q10 : i10 to i11
  %qone11 = arith.constant 1 : i11
  %q211 = arith.shli %qe11, %qone11 : i11
  %bit11 = arith.extui %fits11 : i1 to i11
  %q11 = arith.ori %q211, %bit11 : i11
  // Step 12: 14 bits, the remainder in 13, the root in 12.
  %at12 = arith.constant 8 : i32
  %x12 = arith.shrui %x, %at12 : i32
  %pair12 = arith.trunci %x12 : i32 to i2
  %two12 = arith.constant 2 : i14
  %one12 = arith.constant 1 : i14
  %rw12 = arith.extui %r11 : i12 to i14
  %r412 = arith.shli %rw12, %two12 : i14
  %pw12 = arith.extui %pair12 : i2 to i14
  %partial12 = arith.ori %r412, %pw12 : i14
  %qw12 = arith.extui %q11 : i11 to i14
  %q412 = arith.shli %qw12, %two12 : i14
  %trial12 = arith.ori %q412, %one12 : i14
  %fits12 = arith.cmpi uge, %partial12, %trial12 : i14
  %less12 = arith.subi %partial12, %trial12 : i14
  %kept12 = arith.select %fits12, %less12, %partial12 : i14
  %r12 = arith.trunci %kept12 : i14 to i13
  %qe12 = arith.extui %q11 : i11 to i12
  %qone12 = arith.constant 1 : i12
  %q212 = arith.shli %qe12, %qone12 : i12
  %bit12 = arith.extui %fits12 : i1 to i12
  %q12 = arith.ori %q212, %bit12 : i12
  // Step 13: 15 bits, the remainder in 14, the root in 13.
  %at13 = arith.constant 6 : i32
  %x13 = arith.shrui %x, %at13 : i32
  %pair13 = arith.trunci %x13 : i32 to i2
  %two13 = arith.constant 2 : i15
  %one13 = arith.constant 1 : i15
  %rw13 = arith.extui %r12 : i13 to i15
  %r413 = arith.shli %rw13, %two13 : i15
  %pw13 = arith.extui %pair13 : i2 to i15
  %partial13 = arith.ori %r413, %pw13 : i15
  %qw13 = arith.extui %q12 : i12 to i15
  %q413 = arith.shli %qw13, %two13 : i15
  %trial13 = arith.ori %q413, %one13 : i15
  %fits13 = arith.cmpi uge, %partial13, %trial13 : i15
  %less13 = arith.subi %partial13, %trial13 : i15
  %kept13 = arith.select %fits13, %less13, %partial13 : i15
  %r13 = arith.trunci %kept13 : i15 to i14
  %qe13 = arith.extui %q12 : i12 to i13
  %qone13 = arith.constant 1 : i13
  %q213 = arith.shli %qe13, %qone13 : i13
  %bit13 = arith.extui %fits13 : i1 to i13
  %q13 = arith.ori %q213, %bit13 : i13
  // Step 14: 16 bits, the remainder in 15, the root in 14.
  %at14 = arith.constant 4 : i32
  %x14 = arith.shrui %x, %at14 : i32
  %pair14 = arith.trunci %x14 : i32 to i2
  %two14 = arith.constant 2 : i16
  %one14 = arith.constant 1 : i16
  %rw14 = arith.extui %r13 : i14 to i16
  %r414 = arith.shli %rw14, %two14 : i16
  %pw14 = arith.extui %pair14 : i2 to i16
  %partial14 = arith.ori %r414, %pw14 : i16
  %qw14 = arith.extui %q13 : i13 to i16
  %q414 = arith.shli %qw14, %two14 : i16
  %trial14 = arith.ori %q414, %one14 : i16
  %fits14 = arith.cmpi uge, %partial14, %trial14 : i16
  %less14 = arith.subi %partial14, %trial14 : i16
  %kept14 = arith.select %fits14, %less14, %partial14 : i16
  %r14 = arith.trunci %kept14 : i16 to i15
  %qe14 = arith.extui %q13 : i13 to i14
  %qone14 = arith.constant 1 : i14
  %q214 = arith.shli %qe14, %qone14 : i14
  %bit14 = arith.extui %fits14 : i1 to i14
  %q14 = arith.ori %q214, %bit14 : i14
  // Step 15: 17 bits, the remainder in 16, the root in 15.
  %at15 = arith.constant 2 : i32
  %x15 = arith.shrui %x, %at15 : i32
  %pair15 = arith.trunci %x15 : i32 to i2
  %two15 = arith.constant 2 : i17
  %one15 = arith.constant 1 : i17
  %rw15 = arith.extui %r14 : i15 to i17
  %r415 = arith.shli %rw15, %two15 : i17
  %pw15 = arith.extui %pair15 : i2 to i17
  %partial15 = arith.ori %r415, %pw15 : i17
  %qw15 = arith.extui %q14 : i14 to i17
  %q415 = arith.shli %qw15, %two15 : i17
  %trial15 = arith.ori %q415, %one15 : i17
  %fits15 = arith.cmpi uge, %partial15, %trial15 : i17
  %less15 = arith.subi %partial15, %trial15 : i17
  %kept15 = arith.select %fits15, %less15, %partial15 : i17
  %r15 = arith.trunci %kept15 : i17 to i16
  %qe15 = arith.extui %q14 : i14 to i15
  %qone15 = arith.constant 1 : i15
  %q215 = arith.shli %qe15, %qone15 : i15
  %bit15 = arith.extui %fits15 : i1 to i15
  %q15 = arith.ori %q215, %bit15 : i15
  // Step 16: 18 bits, the comparison only.
  %pair16 = arith.trunci %x : i32 to i2
  %two16 = arith.constant 2 : i18
  %one16 = arith.constant 1 : i18
  %rw16 = arith.extui %r15 : i16 to i18
  %r416 = arith.shli %rw16, %two16 : i18
  %pw16 = arith.extui %pair16 : i2 to i18
  %partial16 = arith.ori %r416, %pw16 : i18
  %qw16 = arith.extui %q15 : i15 to i18
  %q416 = arith.shli %qw16, %two16 : i18
  %trial16 = arith.ori %q416, %one16 : i18
  %fits16 = arith.cmpi uge, %partial16, %trial16 : i18
  %qe16 = arith.extui %q15 : i15 to i16
  %qone16 = arith.constant 1 : i16
  %q216 = arith.shli %qe16, %qone16 : i16
  %bit16 = arith.extui %fits16 : i1 to i16
  %q16 = arith.ori %q216, %bit16 : i16
  return %q16 : i16
}
