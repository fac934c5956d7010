//===- HardwareWidth.h - Bits a value holds in hardware ---------*- C++ -*-===//

#ifndef QUARN_PIPELINE_HARDWAREWIDTH_H
#define QUARN_PIPELINE_HARDWAREWIDTH_H

#include "mlir/IR/Types.h"

namespace quarn {
namespace pipeline {

/// Returns the number of bits a value of `type` holds in hardware: the width
/// of a signless integer, 64 for `index` (its storage width), and 0 for every
/// other type, which has no hardware form. The simulator, the exporter, the
/// scheduler's register cost and the stage report all count bits this way.
unsigned getHardwareWidth(mlir::Type type);

/// Says why `type`, of hardware width 0, has no hardware form, for messages
/// of the form "cannot ... a value of type T: <reason>".
llvm::StringRef getNoHardwareFormReason(mlir::Type type);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_HARDWAREWIDTH_H
