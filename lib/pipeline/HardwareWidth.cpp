//===- HardwareWidth.cpp - Bits a value holds in hardware -----------------===//

#include "pipeline/HardwareWidth.h"

#include "mlir/IR/BuiltinTypes.h"

using namespace mlir;

// Gives 0 for unsupported types such as `f32` or `si8`, and also for `i0`, whose own width is 0.
unsigned quarn::pipeline::getHardwareWidth(Type type) {
  if (type.isIndex())
    return IndexType::kInternalStorageBitWidth;
  if (type.isSignlessInteger())
    return type.getIntOrFloatBitWidth();
  return 0;
}

llvm::StringRef quarn::pipeline::getNoHardwareFormReason(Type type) {
  // `i0` is itself a signless integer, so the general message below would not explain its
  // rejection.
  if (type.isSignlessInteger(0))
    return "an integer of width 0 carries no bits; give it a width of at "
           "least 1";
  return "only signless integers and index are supported";
}
