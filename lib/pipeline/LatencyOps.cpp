//===- LatencyOps.cpp - Multi-cycle latency regions -----------------------===//
//
// The checks of the `pipeline.latency` operations of a scheduled pipeline,
// run once per pipeline by its verifier, and the verifier of
// `pipeline.latency.return`. Their builders and textual forms are
// declarative.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"

#include "mlir/IR/DialectImplementation.h"
#include "llvm/ADT/DenseMap.h"

using namespace mlir;
using namespace quarn::pipeline;

//===----------------------------------------------------------------------===//
// LatencyOp
//===----------------------------------------------------------------------===//

/// Returns true when `value` is among the passthroughs of `stage`. The stage
/// terminator is verified after the latency operation: segment sizes that do
/// not fit its operands mean no passthroughs.
static bool isPassthroughOf(StageOp stage, Value value) {
  return stage.hasValidSegmentSizes() &&
         llvm::is_contained(stage.getPassthroughs(), value);
}

void LatencyOp::build(OpBuilder &, OperationState &state, TypeRange resultTypes,
                      ValueRange operands,
                      llvm::ArrayRef<NamedAttribute> attributes) {
  state.addOperands(operands);
  state.addAttributes(attributes);
  (void)state.addRegion();
  state.addTypes(resultTypes);
  if (attributes.empty())
    return;
  // Attributes that do not convert are an error of the building code, which
  // stops the process below; their diagnostic is dropped.
  auto discardDiagnostic = [&]() {
    InFlightDiagnostic diagnostic = mlir::emitError(state.location);
    diagnostic.abandon();
    return diagnostic;
  };
  if (failed(setPropertiesFromAttr(
          state.getOrAddProperties<Properties>(),
          state.attributes.getDictionary(state.getContext()),
          discardDiagnostic)))
    llvm::report_fatal_error("Property conversion failed.");
}

/// Checks the uses of the results of `latency`, which sits in a stage of
/// `pipeline` whose stage map is `indices`. A use in stage T of a result of
/// stage S comes too early when M[T] - M[S], as an unsigned 32-bit
/// difference, is below the latency; M maps the stages of the chain to their
/// indices and every other block to 0. A passthrough in S itself is no use.
static LogicalResult
verifyUsesAvailable(LatencyOp latency, ScheduledPipelineOp pipeline,
                    const llvm::DenseMap<Block *, unsigned> &indices) {
  if (latency->getNumResults() == 0)
    return latency.emitOpError("expected at least one result type.");
  auto latencyAttr =
      dyn_cast_or_null<IntegerAttr>(latency.getProperties().latency);
  if (!latencyAttr)
    return success();
  uint32_t cycles = latencyAttr.getValue().getZExtValue();
  Block *stage = latency->getBlock();
  uint32_t stageIndex = indices.lookup(stage);
  for (OpResult result : latency.getResults()) {
    for (OpOperand &use : result.getUses()) {
      Operation *user = use.getOwner();
      Block *useStage = getParentStageInPipeline(pipeline, user);
      if (useStage == stage)
        if (auto stageOp = dyn_cast<StageOp>(user);
            stageOp && isPassthroughOf(stageOp, result))
          continue;
      uint32_t distance =
          useStage == stage ? 0 : indices.lookup(useStage) - stageIndex;
      if (distance >= cycles)
        continue;
      InFlightDiagnostic diag = latency.emitOpError("result ")
                                << result.getResultNumber()
                                << " is used before it is available.";
      diag.attachNote(user->getLoc())
          << "use was operand " << use.getOperandNumber()
          << ". The result is available " << cycles - distance
          << " stages later than this use.";
      return diag;
    }
  }
  return success();
}

LogicalResult LatencyOp::verifyInPipeline(Operation *op) {
  auto pipeline = cast<ScheduledPipelineOp>(op);
  llvm::SmallVector<LatencyOp> latencyOps;
  for (Block &stage : pipeline.getBody())
    llvm::append_range(latencyOps, stage.getOps<LatencyOp>());
  return verifyInPipeline(op, pipeline.getStageMap(), latencyOps);
}

LogicalResult
LatencyOp::verifyInPipeline(Operation *op,
                            const llvm::DenseMap<Block *, unsigned> &stageMap,
                            llvm::ArrayRef<LatencyOp> latencyOps) {
  auto pipeline = cast<ScheduledPipelineOp>(op);
  for (LatencyOp latency : latencyOps)
    if (failed(verifyUsesAvailable(latency, pipeline, stageMap)))
      return failure();
  return success();
}

//===----------------------------------------------------------------------===//
// LatencyReturnOp
//===----------------------------------------------------------------------===//

void LatencyReturnOp::build(OpBuilder &, OperationState &) {}

LogicalResult LatencyReturnOp::verify() {
  Operation *parent = (*this)->getParentOp();
  if (getNumOperands() != parent->getNumResults())
    return emitOpError("expected ")
           << parent->getNumResults() << " return values, got "
           << getNumOperands() << ".";
  for (auto [operand, result] : llvm::zip(getInputs(), parent->getResults()))
    if (operand.getType() != result.getType())
      return emitOpError("expected return value of type ")
             << result.getType() << ", got " << operand.getType() << ".";
  return success();
}

//===----------------------------------------------------------------------===//
// Textual form
//===----------------------------------------------------------------------===//

/// Parses a possibly empty, comma-separated list of result types.
static ParseResult
parseLatencyResultTypes(OpAsmParser &parser,
                        llvm::SmallVectorImpl<Type> &resultTypes) {
  Type type;
  OptionalParseResult first = parser.parseOptionalType(type);
  if (!first.has_value())
    return success();
  if (failed(*first))
    return failure();
  resultTypes.push_back(type);
  while (succeeded(parser.parseOptionalComma())) {
    if (parser.parseType(type))
      return failure();
    resultTypes.push_back(type);
  }
  return success();
}

static void printLatencyResultTypes(OpAsmPrinter &printer, Operation *,
                                    TypeRange resultTypes) {
  llvm::interleaveComma(resultTypes, printer);
}

#define GET_OP_CLASSES
#include "pipeline/LatencyOps.cpp.inc"
