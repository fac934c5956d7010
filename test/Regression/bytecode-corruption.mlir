// Bytecode of a scheduled pipeline with single bytes flipped, and cut short:
// each corruption that reaches the pipeline operations' properties, operands
// or blocks ends in that operation's diagnostic and a failing exit. The
// offsets are those of MLIR 22's bytecode version 6 for the input file,
// written with a location path of its bare name.
// RUN: cd %S/Inputs && pipeline-opt bytecode-pipeline.mlir --emit-bytecode \
// RUN:   --emit-bytecode-version=6 -o %t.bc
// RUN: pipeline-opt %t.bc | FileCheck %s --check-prefix=INTACT

// RUN: python3 %S/Inputs/flip_byte.py %t.bc %t.1.bc 119 2
// RUN: not pipeline-opt %t.1.bc 2>&1 | FileCheck %s --check-prefix=INPUT-NAMES
// RUN: python3 %S/Inputs/flip_byte.py %t.bc %t.2.bc 145 2
// RUN: not pipeline-opt %t.2.bc 2>&1 | FileCheck %s --check-prefix=GATE-COUNT-TYPE
// RUN: python3 %S/Inputs/flip_byte.py %t.bc %t.3.bc 148 2
// RUN: not pipeline-opt %t.3.bc 2>&1 | FileCheck %s --check-prefix=GATE-COUNT
// RUN: python3 %S/Inputs/flip_byte.py %t.bc %t.4.bc 167 2
// RUN: not pipeline-opt %t.4.bc 2>&1 | FileCheck %s --check-prefix=LATENCY
// RUN: python3 %S/Inputs/flip_byte.py %t.bc %t.6.bc 281 1
// RUN: not pipeline-opt %t.6.bc 2>&1 | FileCheck %s --check-prefix=PROPERTIES
// RUN: python3 %S/Inputs/flip_byte.py %t.bc %t.7.bc 286 2
// RUN: not pipeline-opt %t.7.bc 2>&1 | FileCheck %s --check-prefix=CYCLE
// RUN: python3 %S/Inputs/flip_byte.py %t.bc %t.8.bc 502 2
// RUN: not pipeline-opt %t.8.bc 2>&1 | FileCheck %s --check-prefix=SEGMENTS
// RUN: head -c 300 %t.bc > %t.cut.bc
// RUN: not pipeline-opt %t.cut.bc 2>&1 | FileCheck %s --check-prefix=CUT

// INTACT: pipeline.stage ^bb1 regs("r" = %a : i32 gated by [%s0_enable])
// INPUT-NAMES: error: 'pipeline.scheduled' op attribute 'inputNames' failed to satisfy constraint: string array attribute
// GATE-COUNT-TYPE: error: 'pipeline.stage' op attribute 'clockGatesPerRegister' failed to satisfy constraint: 64-bit integer array attribute
// GATE-COUNT: error: 'pipeline.stage' op expected the entries of clockGatesPerRegister to be non-negative and to add up to the number of clock gates.
// LATENCY: error: 'pipeline.latency' op attribute 'latency' failed to satisfy constraint: 32-bit signless integer attribute whose minimum value is 1
// PROPERTIES: error: Properties idx out-of-bound for pipeline.stage
// CYCLE: error: 'pipeline.scheduled' op pipeline contains a cycle.
// SEGMENTS: error: 'pipeline.stage' op operand count (2) does not match with the total size (1) specified in attribute 'operandSegmentSizes'
// CUT: error:
