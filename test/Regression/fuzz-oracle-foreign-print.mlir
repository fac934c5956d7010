// Bytecode that MLIR reads and verifies although one `arith.constant` holds
// an `i0` value that MLIR prints as nothing: neither the custom nor the
// generic form of the module parses back. The round-trip oracle of the fuzz
// targets must not blame the pipeline printers for it.
// RUN: pipeline-opt --mlir-print-op-generic %S/Inputs/unprintable-constant.mlirbc \
// RUN:   | not pipeline-opt 2>&1 | FileCheck %s --check-prefix=GENERIC
// RUN: pipeline-fuzz-bytecode %S/Inputs/unprintable-constant.mlirbc

// GENERIC: error: expected attribute value
// GENERIC-NEXT: "arith.constant"() <{value =  : i0}>
