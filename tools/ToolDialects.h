//===- ToolDialects.h - Dialects of the pipeline tools ----------*- C++ -*-===//
//
// The dialects that pipeline-opt and pipeline-lsp-server understand: the
// `pipeline` dialect and the dialects its IR is usually written with. Both
// tools take the list from here so that a file one of them accepts is
// accepted by the other.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_TOOLS_TOOLDIALECTS_H
#define QUARN_TOOLS_TOOLDIALECTS_H

#include "pipeline/PipelineOps.h"
#include "seq/SeqDialect.h"
#include "token/TokenDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlow.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/MemRef/IR/MemRef.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/DialectRegistry.h"

namespace quarn {

/// Adds the dialects of the pipeline tools to `registry`.
inline void registerToolDialects(mlir::DialectRegistry &registry) {
  registry.insert<pipeline::PipelineDialect, seq::SeqDialect,
                  token::TokenDialect, mlir::arith::ArithDialect,
                  mlir::cf::ControlFlowDialect, mlir::func::FuncDialect,
                  mlir::memref::MemRefDialect, mlir::scf::SCFDialect>();
}

} // namespace quarn

#endif // QUARN_TOOLS_TOOLDIALECTS_H
