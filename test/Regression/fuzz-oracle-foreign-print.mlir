// Bytecode that MLIR reads and verifies but whose text does not parse back
// because of what other dialects print: the round-trip oracle of the fuzz
// targets must not blame the pipeline printers for it.

// An `arith.constant` holding an `i0` value that prints as nothing: not even
// the generic form parses.
// RUN: pipeline-opt --mlir-print-op-generic %S/Inputs/unprintable-constant.mlirbc \
// RUN:   | not pipeline-opt 2>&1 | FileCheck %s --check-prefix=CONSTANT
// RUN: pipeline-fuzz-bytecode %S/Inputs/unprintable-constant.mlirbc

// CONSTANT: error: expected attribute value
// CONSTANT-NEXT: "arith.constant"() <{value =  : i0}>

// A `func.func` with an empty symbol name, which its custom form prints as
// text that does not parse; the generic form parses.
// RUN: pipeline-opt %S/Inputs/empty-symbol-name.mlirbc \
// RUN:   | not pipeline-opt 2>&1 | FileCheck %s --check-prefix=SYMBOL
// RUN: pipeline-opt --mlir-print-op-generic %S/Inputs/empty-symbol-name.mlirbc \
// RUN:   | pipeline-opt | FileCheck %s --check-prefix=PIPELINES
// RUN: pipeline-fuzz-bytecode %S/Inputs/empty-symbol-name.mlirbc

// SYMBOL: error: @ identifier expected to start with letter or '_'
// SYMBOL-NEXT: func.func @<<INVALID EMPTY SYMBOL>>
// PIPELINES: pipeline.unscheduled(%a = %arg0 : i32, %b = %arg1 : i8)
