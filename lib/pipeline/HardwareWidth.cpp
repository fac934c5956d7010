//===- HardwareWidth.cpp - Bits a value holds in hardware -----------------===//

#include "pipeline/HardwareWidth.h"

#include "mlir/IR/BuiltinTypes.h"

using namespace mlir;

unsigned quarn::pipeline::getHardwareWidth(Type type) {
  if (type.isIndex())
    return IndexType::kInternalStorageBitWidth;
  if (type.isSignlessInteger())
    return type.getIntOrFloatBitWidth();
  return 0;
}
