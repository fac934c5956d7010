//===- SeqDialect.h - Sequential logic dialect ------------------*- C++ -*-===//
//
// Declares the `seq` dialect and its clock type.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_SEQ_SEQDIALECT_H
#define QUARN_SEQ_SEQDIALECT_H

#include "mlir/IR/Dialect.h"
#include "mlir/IR/Types.h"

#include "seq/SeqDialect.h.inc"

#define GET_TYPEDEF_CLASSES
#include "seq/SeqTypes.h.inc"

#endif // QUARN_SEQ_SEQDIALECT_H
