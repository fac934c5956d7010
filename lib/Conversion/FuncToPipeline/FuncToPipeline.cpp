//===- FuncToPipeline.cpp - Plain functions as unscheduled pipelines ------===//
//
// Each selected function is converted on a detached copy: its calls are
// inlined with MLIR's inliner, its loops unrolled with MLIR's loop
// unrolling, its `scf.if`s turned into selects, and the result canonicalized
// and CSE'd. Only when every selected function has converted are the
// originals given the new bodies, so that a failure leaves the IR unchanged.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Conversion/FuncToPipeline.h"

#include "seq/SeqDialect.h"

#include "mlir/Dialect/Func/Extensions/InlinerExtension.h"
#include "mlir/Dialect/SCF/Utils/Utils.h"
#include "mlir/Dialect/Utils/StaticValueUtils.h"
#include "mlir/IR/Dominance.h"
#include "mlir/IR/PatternMatch.h"
#include "mlir/IR/SymbolTable.h"
#include "mlir/Interfaces/SideEffectInterfaces.h"
#include "mlir/Rewrite/FrozenRewritePatternSet.h"
#include "mlir/Transforms/CSE.h"
#include "mlir/Transforms/GreedyPatternRewriteDriver.h"
#include "mlir/Transforms/Inliner.h"
#include "mlir/Transforms/InliningUtils.h"
#include "llvm/ADT/SetVector.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_FUNCTOPIPELINEPASS
#include "pipeline/Conversion/FuncToPipeline.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;

/// The argument and result attributes that name a pipeline input or output.
static constexpr llvm::StringLiteral kNameAttributes[] = {"llvm.name",
                                                          "sv.namehint"};

/// Returns the name that `attrs` give a port, or `fallback`.
static StringAttr getPortName(DictionaryAttr attrs, const Twine &fallback,
                              MLIRContext *context) {
  if (attrs)
    for (StringRef key : kNameAttributes)
      if (auto name = attrs.getAs<StringAttr>(key))
        return name;
  return StringAttr::get(context, fallback);
}

static bool isHardwareType(Type type) { return type.isSignlessInteger(); }

//===----------------------------------------------------------------------===//
// Checks
//===----------------------------------------------------------------------===//

static bool accessesMemory(Operation *op) {
  auto isMemory = [](Type type) {
    return isa<BaseMemRefType, TensorType>(type);
  };
  if (llvm::any_of(op->getOperandTypes(), isMemory) ||
      llvm::any_of(op->getResultTypes(), isMemory))
    return true;
  auto effects = dyn_cast<MemoryEffectOpInterface>(op);
  return effects && (effects.hasEffect<MemoryEffects::Read>() ||
                     effects.hasEffect<MemoryEffects::Write>());
}

/// Checks one operation of a function body after inlining: it must be an
/// `arith` operation on integers (or on `index` values, which must fold
/// away), a structured loop or branch, or the function's return.
static LogicalResult checkOperation(Operation *op) {
  if (accessesMemory(op))
    return op->emitOpError(
        "accesses memory; a pipeline computes on values only");
  if (auto call = dyn_cast<func::CallOp>(op))
    return call.emitOpError("calls '@")
           << call.getCallee() << "', which has no body to inline";
  if (!isa<scf::ForOp, scf::IfOp, scf::YieldOp, func::ReturnOp>(op) &&
      !isa_and_nonnull<arith::ArithDialect>(op->getDialect()))
    return isMemoryEffectFree(op)
               ? op->emitOpError("is not supported in a pipeline; only "
                                 "'arith' integer operations, 'scf.for', "
                                 "'scf.if' and calls convert")
               : op->emitOpError("has side effects; a pipeline computes "
                                 "its results from its inputs only");
  auto isAccepted = [](Type type) {
    return isHardwareType(type) || type.isIndex();
  };
  for (Type type :
       llvm::concat<const Type>(op->getOperandTypes(), op->getResultTypes()))
    if (!isAccepted(type))
      return op->emitOpError("operates on ")
             << type << "; a pipeline computes on signless integers";
  return success();
}

/// Checks the signature of a function to convert.
static LogicalResult checkSignature(func::FuncOp func) {
  if (func.isExternal())
    return func.emitOpError("'@")
           << func.getSymName() << "' has no body to convert";
  if (!func.getBody().hasOneBlock())
    return func.emitOpError("'@")
           << func.getSymName()
           << "' has more than one block; a pipeline takes structured "
              "control flow ('scf.for', 'scf.if') only";
  FunctionType type = func.getFunctionType();
  for (auto [index, argType] : llvm::enumerate(type.getInputs()))
    if (!isHardwareType(argType))
      return func.emitOpError("argument ")
             << index << " of '@" << func.getSymName() << "' has type "
             << argType << "; a pipeline takes signless integers";
  for (auto [index, resultType] : llvm::enumerate(type.getResults()))
    if (!isHardwareType(resultType))
      return func.emitOpError("result ")
             << index << " of '@" << func.getSymName() << "' has type "
             << resultType << "; a pipeline returns signless integers";
  return success();
}

//===----------------------------------------------------------------------===//
// Steps
//===----------------------------------------------------------------------===//

namespace {
/// Converts one function on a detached copy of it.
class FunctionConverter {
public:
  FunctionConverter(SymbolTable &symbols,
                    const FrozenRewritePatternSet &canonicalization,
                    unsigned maxTripCount)
      : symbols(symbols), canonicalization(canonicalization),
        maxTripCount(maxTripCount) {}

  /// Returns the converted copy of `func`, or null after reporting why it
  /// does not convert. `inlined` collects the functions whose bodies were
  /// inlined.
  func::FuncOp convert(func::FuncOp func, bool withReset, bool withStall,
                       llvm::SetVector<func::FuncOp> &inlined);

private:
  LogicalResult inlineCalls(func::FuncOp func,
                            llvm::SetVector<func::FuncOp> &inlined);
  LogicalResult unrollLoops(func::FuncOp func);
  void flattenBranches(func::FuncOp func);
  void simplify(func::FuncOp func);
  void buildPipeline(func::FuncOp func, bool withReset, bool withStall);

  SymbolTable &symbols;
  const FrozenRewritePatternSet &canonicalization;
  unsigned maxTripCount;
};
} // namespace

LogicalResult
FunctionConverter::inlineCalls(func::FuncOp func,
                               llvm::SetVector<func::FuncOp> &inlined) {
  InlinerInterface interface(func.getContext());
  InlinerConfig config;
  // Each round inlines the calls of the previous one; a call chain longer
  // than the number of functions is a recursion.
  for (size_t round = 0;; ++round) {
    SmallVector<func::CallOp> calls;
    func.walk([&](func::CallOp call) { calls.push_back(call); });
    if (calls.empty())
      return success();
    bool progress = false;
    for (func::CallOp call : calls) {
      auto callee = symbols.lookup<func::FuncOp>(call.getCallee());
      if (!callee || callee.isExternal())
        continue; // Reported by checkOperation.
      if (round > inlined.size())
        return call.emitOpError("calls '@")
               << call.getCallee()
               << "' recursively; a pipeline needs a bounded call depth";
      if (failed(checkSignature(callee)) ||
          failed(inlineCall(interface, config.getCloneCallback(), call, callee,
                            &callee.getBody())))
        return call.emitOpError("calls '@")
               << call.getCallee() << "', which cannot be inlined";
      call.erase();
      inlined.insert(callee);
      progress = true;
    }
    if (!progress)
      return success();
  }
}

/// Returns the constant trip count of `loop`, if its bounds are constants.
static std::optional<uint64_t> getTripCount(scf::ForOp loop) {
  std::optional<APInt> count = constantTripCount(
      loop.getLowerBound(), loop.getUpperBound(), loop.getStep(),
      !loop.getUnsignedCmp(), /*computeUbMinusLb=*/nullptr);
  if (!count || count->getActiveBits() > 64)
    return std::nullopt;
  return count->getZExtValue();
}

/// Replaces `loop` by what its `count` iterations yield, where `count` is 0
/// or its body only yields: values from outside, its iteration arguments in
/// some order, or its induction variable.
static void replaceYieldOnlyLoop(scf::ForOp loop, uint64_t count) {
  SmallVector<Value> values(loop.getInitArgs());
  OpBuilder builder(loop);
  auto yield = cast<scf::YieldOp>(loop.getBody()->getTerminator());
  APInt step = getConstantAPIntValue(loop.getStep())->first;
  APInt next = getConstantAPIntValue(loop.getLowerBound())->first;
  for (uint64_t iteration = 0; iteration < count; ++iteration, next += step) {
    SmallVector<Value> yielded;
    for (Value operand : yield.getOperands()) {
      auto arg = dyn_cast<BlockArgument>(operand);
      if (arg && arg.getOwner() == loop.getBody() && arg.getArgNumber() > 0)
        yielded.push_back(values[arg.getArgNumber() - 1]);
      else if (operand == loop.getInductionVar())
        yielded.push_back(arith::ConstantOp::create(
            builder, loop.getLoc(), IntegerAttr::get(operand.getType(), next)));
      else
        yielded.push_back(operand);
    }
    values = std::move(yielded);
  }
  loop.replaceAllUsesWith(values);
  loop.erase();
}

LogicalResult FunctionConverter::unrollLoops(func::FuncOp func) {
  // Unroll the outermost loops with constant bounds; folding after each
  // round gives the loops that were nested in them, now copied once per
  // iteration, constant bounds where these depended on the induction
  // variable.
  bool simplified = false;
  for (;;) {
    SmallVector<scf::ForOp> loops;
    func.walk<WalkOrder::PreOrder>([&](scf::ForOp loop) {
      loops.push_back(loop);
      return WalkResult::skip();
    });
    if (loops.empty())
      return success();
    bool unrolled = false;
    for (scf::ForOp loop : loops) {
      std::optional<uint64_t> count = getTripCount(loop);
      if (!count)
        continue;
      if (*count > maxTripCount)
        return loop.emitOpError("runs ")
               << *count << " iterations, more than max-trip-count ("
               << maxTripCount << ")";
      if (*count == 0 || loop.getBody()->getOperations().size() == 1) {
        // MLIR's unrolling leaves a loop without iterations, or one that
        // only yields, as it is.
        replaceYieldOnlyLoop(loop, *count);
      } else if (failed(loopUnrollFull(loop))) {
        return loop.emitOpError("could not be unrolled");
      }
      unrolled = true;
    }
    if (!unrolled && simplified)
      return loops.front().emitOpError(
          "has a bound that is not a constant; only loops with constant "
          "bounds unroll");
    simplified = !unrolled;
    if (simplified)
      simplify(func);
  }
}

/// Replaces each `scf.if` by its branches' operations, which checkOperation
/// found free of side effects, and a select per result.
void FunctionConverter::flattenBranches(func::FuncOp func) {
  SmallVector<scf::IfOp> branches;
  func.walk([&](scf::IfOp branch) { branches.push_back(branch); });
  IRRewriter rewriter(func.getContext());
  // Post-order: nested branches are flat before their parent is.
  for (scf::IfOp branch : branches) {
    auto takeBranch = [&](Region &region) -> SmallVector<Value> {
      if (region.empty())
        return {};
      Block *block = &region.front();
      Operation *yield = block->getTerminator();
      SmallVector<Value> values(yield->getOperands());
      rewriter.eraseOp(yield);
      rewriter.inlineBlockBefore(block, branch);
      return values;
    };
    SmallVector<Value> thenValues = takeBranch(branch.getThenRegion());
    SmallVector<Value> elseValues = takeBranch(branch.getElseRegion());
    rewriter.setInsertionPoint(branch);
    SmallVector<Value> selected;
    for (auto [thenValue, elseValue] : llvm::zip(thenValues, elseValues))
      selected.push_back(arith::SelectOp::create(rewriter, branch.getLoc(),
                                                 branch.getCondition(),
                                                 thenValue, elseValue));
    rewriter.replaceOp(branch, selected);
  }
}

void FunctionConverter::simplify(func::FuncOp func) {
  (void)applyPatternsGreedily(func, canonicalization);
  IRRewriter rewriter(func.getContext());
  DominanceInfo dominance(func);
  eliminateCommonSubExpressions(rewriter, dominance, func);
}

/// Moves the body of `func` into a `pipeline.unscheduled` and adds the
/// control arguments and `done`.
void FunctionConverter::buildPipeline(func::FuncOp func, bool withReset,
                                      bool withStall) {
  MLIRContext *context = func.getContext();
  Block &body = func.front();
  Location loc = func.getLoc();
  unsigned numInputs = body.getNumArguments();
  auto i1 = IntegerType::get(context, 1);
  Value clock = body.addArgument(quarn::seq::ClockType::get(context), loc);
  Value go = body.addArgument(i1, loc);
  Value reset = withReset ? body.addArgument(i1, loc) : Value();
  Value stall = withStall ? body.addArgument(i1, loc) : Value();

  SmallVector<Attribute> inputNames, outputNames;
  for (unsigned i = 0; i < numInputs; ++i)
    inputNames.push_back(
        getPortName(func.getArgAttrDict(i), "in" + Twine(i), context));
  for (unsigned j = 0, e = func.getNumResults(); j < e; ++j)
    outputNames.push_back(
        getPortName(func.getResultAttrDict(j), "out" + Twine(j), context));

  auto ret = cast<func::ReturnOp>(body.getTerminator());
  OpBuilder builder(ret);
  auto pipeline = UnscheduledPipelineOp::create(
      builder, loc, ret.getOperandTypes(),
      body.getArguments().take_front(numInputs),
      builder.getArrayAttr(inputNames), builder.getArrayAttr(outputNames),
      clock, go, reset, stall, func.getSymNameAttr());
  Block &stage = pipeline.getBody().front();
  while (&body.front() != pipeline.getOperation())
    body.front().moveBefore(&stage, stage.end());
  builder.setInsertionPointToEnd(&stage);
  ReturnOp::create(builder, ret.getLoc(), ret.getOperands());
  for (unsigned i = 0; i < numInputs; ++i)
    body.getArgument(i).replaceUsesWithIf(
        stage.getArgument(i),
        [&](OpOperand &use) { return use.getOwner() != pipeline; });
  builder.setInsertionPoint(ret);
  func::ReturnOp::create(builder, ret.getLoc(), pipeline.getResults());
  ret.erase();
  func.setFunctionType(FunctionType::get(context, body.getArgumentTypes(),
                                         pipeline.getResultTypes()));
}

func::FuncOp
FunctionConverter::convert(func::FuncOp original, bool withReset,
                           bool withStall,
                           llvm::SetVector<func::FuncOp> &inlined) {
  if (failed(checkSignature(original)))
    return {};
  auto func = original.clone();
  auto fail = [&]() {
    func.erase();
    return func::FuncOp();
  };
  if (failed(inlineCalls(func, inlined)))
    return fail();
  // Pre-order, so that an unsupported operation is reported before what it
  // holds.
  WalkResult checked =
      func.getBody().walk<WalkOrder::PreOrder>([](Operation *op) {
        return failed(checkOperation(op)) ? WalkResult::interrupt()
                                          : WalkResult::advance();
      });
  if (checked.wasInterrupted() || failed(unrollLoops(func)))
    return fail();
  flattenBranches(func);
  simplify(func);
  // Index values only count iterations; what is left of them must have
  // folded away.
  WalkResult folded = func.getBody().walk([](Operation *op) {
    for (Type type : op->getResultTypes())
      if (type.isIndex()) {
        op->emitOpError("computes an 'index' value that does not fold to a "
                        "constant; a pipeline computes on signless integers");
        return WalkResult::interrupt();
      }
    return WalkResult::advance();
  });
  if (folded.wasInterrupted())
    return fail();
  buildPipeline(func, withReset, withStall);
  return func;
}

//===----------------------------------------------------------------------===//
// Pass
//===----------------------------------------------------------------------===//

/// Appends `count` empty dictionaries to the attribute array `attrs`, if
/// there is one.
static ArrayAttr extendAttributes(ArrayAttr attrs, unsigned count) {
  if (!attrs)
    return attrs;
  SmallVector<Attribute> extended(attrs.begin(), attrs.end());
  extended.append(count, DictionaryAttr::get(attrs.getContext()));
  return ArrayAttr::get(attrs.getContext(), extended);
}

/// Gives `original` the body and signature of its converted copy.
static void replaceFunction(func::FuncOp original, func::FuncOp converted) {
  unsigned addedArgs = converted.getNumArguments() - original.getNumArguments();
  original.setArgAttrsAttr(
      extendAttributes(original.getArgAttrsAttr(), addedArgs));
  original.setResAttrsAttr(extendAttributes(original.getResAttrsAttr(), 1));
  original.setFunctionType(converted.getFunctionType());
  original.getBody().takeBody(converted.getBody());
  converted.erase();
}

namespace {
struct FuncToPipelinePass
    : public quarn::pipeline::impl::FuncToPipelinePassBase<FuncToPipelinePass> {
  using Base::Base;

  void getDependentDialects(DialectRegistry &registry) const override {
    Base::getDependentDialects(registry);
    func::registerInlinerExtension(registry);
  }

  LogicalResult initialize(MLIRContext *context) override {
    RewritePatternSet patterns(context);
    for (Dialect *dialect : context->getLoadedDialects())
      dialect->getCanonicalizationPatterns(patterns);
    for (RegisteredOperationName op : context->getRegisteredOperations())
      op.getCanonicalizationPatterns(patterns, context);
    canonicalization = FrozenRewritePatternSet(std::move(patterns));
    return success();
  }

  void runOnOperation() override;

private:
  FailureOr<SmallVector<func::FuncOp>> selectFunctions(SymbolTable &symbols);

  FrozenRewritePatternSet canonicalization;
};
} // namespace

FailureOr<SmallVector<func::FuncOp>>
FuncToPipelinePass::selectFunctions(SymbolTable &symbols) {
  ModuleOp module = getOperation();
  SmallVector<func::FuncOp> selected;
  if (functions.empty()) {
    for (auto func : module.getOps<func::FuncOp>())
      if (func.isPublic() && !func.isExternal())
        selected.push_back(func);
    return selected;
  }
  for (const std::string &name : functions) {
    auto func = symbols.lookup<func::FuncOp>(name);
    if (!func)
      return mlir::emitError(module.getLoc(), "no function named '@")
             << name << "' to convert";
    selected.push_back(func);
  }
  return selected;
}

void FuncToPipelinePass::runOnOperation() {
  ModuleOp module = getOperation();
  SymbolTable symbols(module);
  FailureOr<SmallVector<func::FuncOp>> selected = selectFunctions(symbols);
  if (failed(selected))
    return signalPassFailure();

  // A converted function takes more arguments; a call that is not inlined
  // into another converted function would no longer match it.
  llvm::SmallPtrSet<Operation *, 8> converting;
  for (func::FuncOp func : *selected)
    converting.insert(func);
  for (func::FuncOp func : *selected) {
    std::optional<SymbolTable::UseRange> uses = func.getSymbolUses(module);
    for (const SymbolTable::SymbolUse &use :
         uses ? *uses : SymbolTable::UseRange({}))
      if (!converting.contains(
              use.getUser()->getParentOfType<func::FuncOp>())) {
        use.getUser()->emitOpError("uses '@")
            << func.getSymName()
            << "', which is converted to a pipeline; convert the user too";
        return signalPassFailure();
      }
  }

  FunctionConverter converter(symbols, canonicalization, maxTripCount);
  llvm::SetVector<func::FuncOp> inlined;
  SmallVector<func::FuncOp> converted;
  for (func::FuncOp func : *selected) {
    func::FuncOp copy = converter.convert(func, reset, stall, inlined);
    if (!copy) {
      for (func::FuncOp done : converted)
        done.erase();
      return signalPassFailure();
    }
    converted.push_back(copy);
  }
  for (auto [original, copy] : llvm::zip(*selected, converted))
    replaceFunction(original, copy);

  // Private functions that were only there to be inlined go, callers
  // before their callees.
  SmallVector<func::FuncOp> helpers(inlined.begin(), inlined.end());
  for (bool erased = true; erased;) {
    erased = false;
    for (func::FuncOp &callee : helpers)
      if (callee && callee.isPrivate() && !converting.contains(callee) &&
          SymbolTable::symbolKnownUseEmpty(callee, module)) {
        symbols.erase(callee);
        callee = nullptr;
        erased = true;
      }
  }
}
