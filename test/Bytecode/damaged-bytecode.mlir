// Cut or damaged bytecode of a pipeline is refused with a diagnostic from the
// reader, never a crash.
//
// RUN: pipeline-opt %s --emit-bytecode -o %t.mlirbc
//
// Cut anywhere, from inside the magic number to the last byte.
// RUN: size=$(wc -c < %t.mlirbc); \
// RUN: for n in 1 4 5 16 48 $((size / 2)) $((size - 6)) $((size - 1)); do \
// RUN:   head -c $n %t.mlirbc > %t.cut; \
// RUN:   not pipeline-opt %t.cut 2>&1 | FileCheck %s --check-prefix=CUT || exit 1; \
// RUN: done
// CUT: error:
//
// A damaged magic number leaves text, which does not parse.
// RUN: cp %t.mlirbc %t.magic && printf 'X' | dd of=%t.magic bs=1 seek=0 conv=notrunc 2>/dev/null
// RUN: not pipeline-opt %t.magic 2>&1 | FileCheck %s --check-prefix=MAGIC
// MAGIC: error: unexpected character
//
// A version from the future.
// RUN: cp %t.mlirbc %t.version && printf '\177' | dd of=%t.version bs=1 seek=4 conv=notrunc 2>/dev/null
// RUN: not pipeline-opt %t.version 2>&1 | FileCheck %s --check-prefix=VERSION
// VERSION: error: bytecode version 63 is newer than the current version
//
// The file ends with the record of the pipeline, and the record ends with
// its segment sizes (0, 1, 1, 0, 1) as a dense sparse array: the count 5,
// then one value per segment, each a one-byte varint.
// RUN: tail -c 6 %t.mlirbc | od -An -tx1 | FileCheck %s --check-prefix=TAIL
// TAIL: 15 01 03 03 01 03
//
// More sizes than the pipeline has segments.
// RUN: size=$(wc -c < %t.mlirbc); cp %t.mlirbc %t.count && printf '\031' | dd of=%t.count bs=1 seek=$((size - 6)) conv=notrunc 2>/dev/null
// RUN: not pipeline-opt %t.count 2>&1 | FileCheck %s --check-prefix=COUNT
// COUNT: error: trying to read an array of 6 but only 5 storage available.
//
// A sparse entry for a sixth segment.
// RUN: size=$(wc -c < %t.mlirbc); cp %t.mlirbc %t.index && printf '\007\007\033' | dd of=%t.index bs=1 seek=$((size - 6)) conv=notrunc 2>/dev/null
// RUN: not pipeline-opt %t.index 2>&1 | FileCheck %s --check-prefix=INDEX
// INDEX: error: reading a sparse array found index 5 but only 5 storage available.
//
// No sizes at all: the record reads, and the verifier rejects the pipeline.
// RUN: size=$(wc -c < %t.mlirbc); cp %t.mlirbc %t.empty && printf '\003' | dd of=%t.empty bs=1 seek=$((size - 6)) conv=notrunc 2>/dev/null
// RUN: not pipeline-opt %t.empty 2>&1 | FileCheck %s --check-prefix=EMPTY
// EMPTY: error: 'pipeline.unscheduled' op operand count (3) does not match with the total size (0) specified in attribute 'operandSegmentSizes'

func.func @f(%clk: !seq.clock, %go: i1, %stall: i1) {
  %d = pipeline.unscheduled() stall(%stall) clock(%clk) go(%go) entryEn(%e) -> () {
    pipeline.return
  }
  return
}
