//===- pipeline-lsp-server.cpp - The pipeline dialect's language server ---===//
//
// MLIR's language server with the dialects of pipeline-opt. Editors get
// diagnostics from the parser and the verifiers, hover information and
// go-to-definition for `.mlir` files that hold pipelines.
//
//===----------------------------------------------------------------------===//

#include "ToolDialects.h"
#include "ToolOptions.h"

#include "mlir/IR/DialectRegistry.h"
#include "mlir/Tools/mlir-lsp-server/MlirLspServerMain.h"

int main(int argc, char **argv) {
  quarn::setUpToolOptions("pipeline-lsp-server");
  mlir::DialectRegistry registry;
  quarn::registerToolDialects(registry);
  return mlir::failed(mlir::MlirLspServerMain(argc, argv, registry));
}
