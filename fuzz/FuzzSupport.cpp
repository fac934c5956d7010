//===- FuzzSupport.cpp - Shared pieces of the pipeline fuzz targets -------===//

#include "FuzzSupport.h"

#include "pipeline/PipelineOps.h"
#include "seq/SeqDialect.h"
#include "token/TokenDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/ControlFlow/IR/ControlFlow.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>

using namespace mlir;

namespace quarn {
namespace fuzz {

std::unique_ptr<MLIRContext> makeFuzzContext() {
  DialectRegistry registry;
  registry.insert<pipeline::PipelineDialect, seq::SeqDialect,
                  token::TokenDialect, arith::ArithDialect,
                  cf::ControlFlowDialect, func::FuncDialect>();
  auto context =
      std::make_unique<MLIRContext>(registry, MLIRContext::Threading::DISABLED);
  context->loadAllAvailableDialects();
  return context;
}

DiagnosticCollector::DiagnosticCollector(MLIRContext &context)
    : handler(&context, [this](Diagnostic &diag) {
        if (diag.getSeverity() == DiagnosticSeverity::Error)
          ++numErrors;
        llvm::raw_string_ostream os(text);
        os << diag.getLocation() << ": " << diag << "\n";
        for (Diagnostic &note : diag.getNotes())
          os << "  note: " << note << "\n";
        return success();
      }) {}

void DiagnosticCollector::clear() {
  numErrors = 0;
  text.clear();
}

std::string printOp(Operation *op, bool generic) {
  OpPrintingFlags flags;
  flags.assumeVerified();
  if (generic)
    flags.printGenericOpForm();
  std::string text;
  llvm::raw_string_ostream os(text);
  op->print(os, flags);
  return text;
}

OwningOpRef<ModuleOp> parseModule(MLIRContext &context, llvm::StringRef text) {
  // A copy, so that the parser may rely on the terminating NUL.
  std::string buffer = text.str();
  return parseSourceString<ModuleOp>(buffer, ParserConfig(&context));
}

void reportFault(llvm::StringRef property, llvm::StringRef first,
                 llvm::StringRef second, llvm::StringRef diagnostics) {
  llvm::errs() << "==== fuzz property violated: " << property << "\n"
               << "---- first:\n"
               << first << "\n---- second:\n"
               << second << "\n";
  if (!diagnostics.empty())
    llvm::errs() << "---- diagnostics:\n" << diagnostics << "\n";
  llvm::errs().flush();
  std::abort();
}

/// Reparses `text`, which must give a verified module; aborts otherwise.
static OwningOpRef<ModuleOp> reparseOrAbort(MLIRContext &context,
                                            llvm::StringRef text,
                                            llvm::StringRef origin) {
  DiagnosticCollector diags(context);
  OwningOpRef<ModuleOp> module = parseModule(context, text);
  if (!module)
    reportFault(origin, text, "<does not parse back>", diags.getText());
  return module;
}

void checkTextRoundTrip(ModuleOp module) {
  MLIRContext &context = *module.getContext();
  std::string custom = printOp(module);
  std::string generic = printOp(module, /*generic=*/true);

  OwningOpRef<ModuleOp> fromCustom =
      reparseOrAbort(context, custom, "custom print parses back");
  std::string customAgain = printOp(*fromCustom);
  if (customAgain != custom)
    reportFault("custom print is stable", custom, customAgain);
  std::string genericAgain = printOp(*fromCustom, /*generic=*/true);
  if (genericAgain != generic)
    reportFault("custom print keeps the IR", generic, genericAgain);

  OwningOpRef<ModuleOp> fromGeneric =
      reparseOrAbort(context, generic, "generic print parses back");
  std::string viaGeneric = printOp(*fromGeneric);
  if (viaGeneric != custom)
    reportFault("generic print keeps the IR", custom, viaGeneric);
}

/// Names every value that `nameValues` hands out, checking that each belongs
/// to `op` and is named once.
template <typename OpTy>
static void checkNamesOf(OpTy op) {
  llvm::DenseSet<Value> named;
  auto record = [&](Value value, llvm::StringRef name) {
    bool ownResult = value.getDefiningOp() == op.getOperation();
    auto arg = dyn_cast<BlockArgument>(value);
    bool ownArgument = arg && arg.getOwner()->getParent() == &op.getBody();
    if (!ownResult && !ownArgument)
      reportFault("naming hooks name only their own values",
                  printOp(op, /*generic=*/true), name);
    if (!named.insert(value).second)
      reportFault("naming hooks name each value once",
                  printOp(op, /*generic=*/true), name);
  };
  op.getAsmResultNames(record);
  named.clear();
  op.getAsmBlockArgumentNames(op.getBody(), record);
}

void checkValueNameHooks(Operation *root) {
  root->walk([](Operation *op) {
    if (auto pipeline = dyn_cast<pipeline::ScheduledPipelineOp>(op))
      checkNamesOf(pipeline);
    else if (auto pipeline = dyn_cast<pipeline::UnscheduledPipelineOp>(op))
      checkNamesOf(pipeline);
  });
}

void exerciseStageQueries(Operation *root) {
  root->walk([](pipeline::ScheduledPipelineOp pipeline) {
    llvm::SmallVector<Block *, 6> order = pipeline.getOrderedStages();
    llvm::DenseMap<Block *, unsigned> map = pipeline.getStageMap();
    if (map.size() != order.size())
      reportFault("stage map covers the stage order",
                  printOp(pipeline, /*generic=*/true), "");
    (void)pipeline.getLastStage();
    (void)pipeline.isMaterialized();
    for (size_t index = 0; index <= order.size(); ++index)
      (void)pipeline.getStageKind(index);
    pipeline.walk([&](Operation *nested) {
      (void)pipeline::getParentStageInPipeline(pipeline, nested);
    });
  });
}

} // namespace fuzz
} // namespace quarn
