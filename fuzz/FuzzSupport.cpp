//===- FuzzSupport.cpp - Shared pieces of the pipeline fuzz targets -------===//

#include "FuzzSupport.h"

#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"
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
  registry
      .insert<pipeline::PipelineDialect, seq::SeqDialect, token::TokenDialect,
              arith::ArithDialect, cf::ControlFlowDialect, func::FuncDialect>();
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

/// Parses `text` as a module without verifying it; null on failure.
static OwningOpRef<ModuleOp> parseUnverified(MLIRContext &context,
                                             llvm::StringRef text) {
  std::string buffer = text.str();
  return parseSourceString<ModuleOp>(
      buffer, ParserConfig(&context, /*verifyAfterParse=*/false));
}

/// Reparses `text`, which must give a module; aborts otherwise.
static OwningOpRef<ModuleOp> reparseOrAbort(MLIRContext &context,
                                            llvm::StringRef text,
                                            llvm::StringRef origin) {
  DiagnosticCollector diags(context);
  OwningOpRef<ModuleOp> module = parseUnverified(context, text);
  if (!module)
    reportFault(origin, text, "<does not parse back>", diags.getText());
  return module;
}

/// Replaces `op` by an unregistered operation named "fuzz.<its name>" with
/// the same operands, result types, attributes (inherent ones included),
/// successors and regions.
static void makeOpaque(Operation *op) {
  OperationState state(op->getLoc(),
                       "fuzz." + op->getName().getStringRef().str());
  state.addOperands(op->getOperands());
  state.addTypes(op->getResultTypes());
  state.addAttributes(op->getAttrDictionary().getValue());
  state.addSuccessors(op->getSuccessors());
  for (Region &region : op->getRegions())
    state.addRegion()->takeBody(region);
  OpBuilder builder(op);
  Operation *opaque = builder.create(state);
  op->replaceAllUsesWith(opaque);
  op->erase();
}

/// Makes every operation nested in `module` that is not of the pipeline
/// dialect opaque, so that it prints in the generic form. The text round
/// trip then checks the pipeline operations' own forms and not those of
/// other dialects, some of which print corrupt IR that MLIR reads from
/// bytecode and verifies as text that does not parse (`func.func` with an
/// empty symbol name, say).
static void makeForeignOpsOpaque(ModuleOp module) {
  llvm::SmallVector<Operation *> foreign;
  module.walk([&](Operation *op) {
    if (op != module.getOperation() &&
        !isa_and_nonnull<pipeline::PipelineDialect>(op->getDialect()))
      foreign.push_back(op);
  });
  // Post-order: an operation's regions are moved after its nested
  // operations were replaced.
  for (Operation *op : foreign)
    makeOpaque(op);
}

namespace {
/// Lets the context parse unregistered operations while it lives.
class UnregisteredOpsAllowed {
public:
  explicit UnregisteredOpsAllowed(MLIRContext &context)
      : context(context), before(context.allowsUnregisteredDialects()) {
    context.allowUnregisteredDialects();
  }
  ~UnregisteredOpsAllowed() { context.allowUnregisteredDialects(before); }

private:
  MLIRContext &context;
  bool before;
};
} // namespace

/// Returns true when `names` holds only empty strings, as the parser makes
/// for registers and passthroughs written without names.
static bool holdsOnlyEmptyNames(std::optional<ArrayAttr> names) {
  return names && llvm::all_of(*names, [](Attribute name) {
           auto text = dyn_cast<StringAttr>(name);
           return text && text.getValue().empty();
         });
}

/// Drops the register and passthrough name arrays that hold only empty
/// names: an empty name means no name, so the text cannot tell such an array
/// from an absent one.
static void dropEmptyStageNames(ModuleOp module) {
  module.walk([](pipeline::StageOp stage) {
    if (holdsOnlyEmptyNames(stage.getRegisterNames()))
      stage.removeRegisterNamesAttr();
    if (holdsOnlyEmptyNames(stage.getPassthroughNames()))
      stage.removePassthroughNamesAttr();
  });
}

void checkTextRoundTrip(ModuleOp original) {
  MLIRContext &context = *original.getContext();
  OwningOpRef<ModuleOp> module = original.clone();
  makeForeignOpsOpaque(*module);
  UnregisteredOpsAllowed allowOpaqueOps(context);
  std::string custom = printOp(*module);
  dropEmptyStageNames(*module);
  std::string generic = printOp(*module, /*generic=*/true);

  // Some attributes of other dialects that the bytecode reader accepts print
  // in a form that no parser reads (a typed attribute of `i0` printing as
  // nothing, say), and MLIR's generic parser files a discardable attribute
  // under a property's name as the property. When even the generic form does
  // not read back as the same IR, the custom form, which falls back to it,
  // cannot either.
  OwningOpRef<ModuleOp> fromGeneric;
  {
    DiagnosticCollector diags(context);
    fromGeneric = parseUnverified(context, generic);
  }
  if (!fromGeneric || printOp(*fromGeneric, /*generic=*/true) != generic)
    return;

  OwningOpRef<ModuleOp> fromCustom =
      reparseOrAbort(context, custom, "custom print parses back");
  std::string customAgain = printOp(*fromCustom);
  if (customAgain != custom)
    reportFault("custom print is stable", custom, customAgain);
  dropEmptyStageNames(*fromCustom);
  std::string genericAgain = printOp(*fromCustom, /*generic=*/true);
  if (genericAgain != generic)
    reportFault("custom print keeps the IR", generic, genericAgain);

  std::string viaGeneric = printOp(*fromGeneric);
  if (viaGeneric != custom)
    reportFault("generic print keeps the IR", custom, viaGeneric);
}

/// Calls the naming hooks of `op`, checking that every value they name
/// belongs to `op` and is named once.
template <typename OpTy> static void checkNamesOf(OpTy op) {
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
    llvm::SmallVector<pipeline::StageStallKind, 6> kinds =
        pipeline.getStageKinds();
    if (kinds.size() != order.size())
      reportFault("a stall kind per stage", printOp(pipeline, /*generic=*/true),
                  "");
    for (size_t index = 0; index <= order.size(); ++index)
      if (pipeline::StageStallKind kind = pipeline.getStageKind(index);
          index < kinds.size() && kinds[index] != kind)
        reportFault("all stall kinds at once match each stage's",
                    printOp(pipeline, /*generic=*/true), "");
    pipeline.walk([&](Operation *nested) {
      (void)pipeline::getParentStageInPipeline(pipeline, nested);
    });
  });
}

} // namespace fuzz
} // namespace quarn
