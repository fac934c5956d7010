//===- SeqDialect.cpp - Sequential logic dialect --------------------------===//

#include "seq/SeqDialect.h"

#include "mlir/IR/Builders.h"
#include "mlir/IR/DialectImplementation.h"
#include "llvm/ADT/TypeSwitch.h"

using namespace mlir;
using namespace quarn::seq;

#include "seq/SeqDialect.cpp.inc"

#define GET_TYPEDEF_CLASSES
#include "seq/SeqTypes.cpp.inc"

// Registers the dialect's generated types. The definitions are included above because addTypes
// needs complete classes; the second include expands to their list.
void SeqDialect::initialize() {
  addTypes<
#define GET_TYPEDEF_LIST
#include "seq/SeqTypes.cpp.inc"
      >();
}
