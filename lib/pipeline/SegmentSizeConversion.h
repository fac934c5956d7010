//===- SegmentSizeConversion.h - Reading operand segment sizes --*- C++ -*-===//
//
// Included by the sources that hold the generated definitions of operations
// with operand segments, before those definitions.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_LIB_PIPELINE_SEGMENTSIZECONVERSION_H
#define QUARN_LIB_PIPELINE_SEGMENTSIZECONVERSION_H

#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/ODSSupport.h"

#include <array>

namespace quarn {
namespace pipeline {
/// Reads the segment sizes of a properties dictionary, naming the property in
/// front of any message of MLIR's conversion. The generated property setters
/// find this overload before MLIR's own.
template <size_t N>
static mlir::LogicalResult
convertFromAttribute(std::array<int32_t, N> &storage, mlir::Attribute attr,
                     llvm::function_ref<mlir::InFlightDiagnostic()> emitError) {
  return mlir::convertFromAttribute(
      llvm::MutableArrayRef<int32_t>(storage), attr, [&] {
        mlir::InFlightDiagnostic diag = emitError();
        diag << "for `operandSegmentSizes`: ";
        return diag;
      });
}
} // namespace pipeline
} // namespace quarn

#endif // QUARN_LIB_PIPELINE_SEGMENTSIZECONVERSION_H
