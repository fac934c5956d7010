//===- PipelineOps.h - Pipeline operations ----------------------*- C++ -*-===//
//
// The public API of the `pipeline` dialect: the dialect, its seven operations
// and the queries over stages.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_PIPELINEOPS_H
#define QUARN_PIPELINE_PIPELINEOPS_H

#include "pipeline/PipelineDialect.h"
#include "pipeline/PipelineOpInterface.h"
#include "pipeline/StageStallKind.h"
#include "pipeline/TokenType.h"
#include "seq/SeqDialect.h"

#include "mlir/Bytecode/BytecodeOpInterface.h"
#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinAttributes.h"
#include "mlir/IR/BuiltinTypes.h"
#include "mlir/IR/ImplicitLocOpBuilder.h"
#include "mlir/IR/OpDefinition.h"
#include "mlir/IR/OpImplementation.h"
#include "mlir/IR/RegionKindInterface.h"
#include "mlir/Interfaces/InferTypeOpInterface.h"
#include "mlir/Interfaces/SideEffectInterfaces.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"

namespace quarn {
namespace pipeline {

/// Builds either pipeline operation: adds the operands (inputs, then stall,
/// clock, reset and go), the properties and segment sizes, the body region
/// and its entry block with one argument per input followed by the `i1`
/// entry enable. `reset`, `stall`, `name` and `stallability` may be null.
void buildPipelineLikeOp(mlir::OpBuilder &builder, mlir::OperationState &state,
                         mlir::TypeRange outputs, mlir::ValueRange inputs,
                         mlir::ArrayAttr inputNames,
                         mlir::ArrayAttr outputNames, mlir::Value clock,
                         mlir::Value go, mlir::Value reset, mlir::Value stall,
                         mlir::StringAttr name, mlir::ArrayAttr stallability);

} // namespace pipeline
} // namespace quarn

#define GET_OP_CLASSES
#include "pipeline/PipelineOps.h.inc"

// The properties of the operations that have any carry type identifiers of
// their own, like the operations themselves.
MLIR_DECLARE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::LatencyOpGenericAdaptorBase::Properties)
MLIR_DECLARE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::ScheduledPipelineOpGenericAdaptorBase::
        Properties)
MLIR_DECLARE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::StageOpGenericAdaptorBase::Properties)
MLIR_DECLARE_EXPLICIT_TYPE_ID(
    ::quarn::pipeline::detail::UnscheduledPipelineOpGenericAdaptorBase::
        Properties)

#endif // QUARN_PIPELINE_PIPELINEOPS_H
