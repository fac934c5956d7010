//===- TokenDialect.h - Token type dialect ----------------------*- C++ -*-===//
//
// Declares the `token` dialect and its parameterless `TokenType`.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_TOKEN_TOKENDIALECT_H
#define QUARN_TOKEN_TOKENDIALECT_H

#include "mlir/IR/Dialect.h"
#include "mlir/IR/Types.h"

#include "token/TokenDialect.h.inc"

#define GET_TYPEDEF_CLASSES
#include "token/TokenTypes.h.inc"

#endif // QUARN_TOKEN_TOKENDIALECT_H
