//===- TokenDialect.cpp - Token type dialect ------------------------------===//

#include "token/TokenDialect.h"

#include "mlir/IR/Builders.h"
#include "mlir/IR/DialectImplementation.h"
#include "llvm/ADT/TypeSwitch.h"

using namespace mlir;
using namespace quarn::token;

#include "token/TokenDialect.cpp.inc"

#define GET_TYPEDEF_CLASSES
#include "token/TokenTypes.cpp.inc"

// Registers this dialect's generated types, listed by the include inside addTypes, whose template
// arguments must already be defined by the earlier include.
void TokenDialect::initialize() {
  addTypes<
#define GET_TYPEDEF_LIST
#include "token/TokenTypes.cpp.inc"
      >();
}
