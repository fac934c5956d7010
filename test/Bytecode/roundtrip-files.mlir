// Every example and every round-trip test of the dialect, written as bytecode
// at version 5 and at the current version, reads back to the IR that the
// text gives: the same custom form, and the same generic form with
// locations. Files with split markers are compared one split at a time. A
// split that does not parse as text is left to its own test; each file
// reports how many of its splits were compared, and must reach a minimum.
//
// RUN: rm -rf %t && mkdir -p %t
// RUN: for f in %examples/*.mlir %S/../Dialect/*roundtrip*.mlir; do \
// RUN:   [ -e "$f" ] || continue; \
// RUN:   rm -f %t/split-*.mlir; \
// RUN:   awk -v out=%t/split- '/^\/\/ -----/ { n++; next } { print > (out n+0 ".mlir") }' "$f" || exit 1; \
// RUN:   compared=0; \
// RUN:   for s in %t/split-*.mlir; do \
// RUN:     for print in "" "--mlir-print-op-generic --mlir-print-debuginfo"; do \
// RUN:       pipeline-opt --allow-unregistered-dialect $print "$s" > %t/text.out || continue 2; \
// RUN:       for version in "--emit-bytecode-version=5" ""; do \
// RUN:         pipeline-opt --allow-unregistered-dialect --emit-bytecode $version "$s" -o %t/file.mlirbc || exit 1; \
// RUN:         pipeline-opt --allow-unregistered-dialect $print %t/file.mlirbc > %t/bytecode.out || exit 1; \
// RUN:         diff -u %t/text.out %t/bytecode.out >&2 || { echo "differs: $f ($s) $version $print" >&2; exit 1; }; \
// RUN:       done; \
// RUN:     done; \
// RUN:     compared=$((compared + 1)); \
// RUN:   done; \
// RUN:   echo "same: $(basename "$f"): splits compared: $compared"; \
// RUN: done | FileCheck %s

// Every file is there, with at least as many splits compared as it had
// when this test was written.
// CHECK-DAG: same: multiply-accumulate.mlir: splits compared: {{[1-9][0-9]*$}}
// CHECK-DAG: same: stalling-pipeline.mlir: splits compared: {{[1-9][0-9]*$}}
// CHECK-DAG: same: unscheduled-latency.mlir: splits compared: {{[1-9][0-9]*$}}
// CHECK-DAG: same: latency-roundtrip.mlir: splits compared: {{([3-9]|[1-9][0-9]+)$}}
// CHECK-DAG: same: pipeline-roundtrip.mlir: splits compared: {{[1-9][0-9]*$}}
// CHECK-DAG: same: stage-roundtrip.mlir: splits compared: {{[1-9][0-9]*$}}
