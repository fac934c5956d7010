//===- LatencyOps.cpp - Multi-cycle latency regions -----------------------===//
//
// Verifiers of `pipeline.latency` and `pipeline.latency.return`. Their
// builders and textual forms are declarative.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"

#include "mlir/IR/DialectImplementation.h"
#include "llvm/ADT/DenseMap.h"

using namespace mlir;
using namespace quarn::pipeline;

//===----------------------------------------------------------------------===//
// Stage indices along the chain
//===----------------------------------------------------------------------===//

namespace {
/// Answers stage-index questions about one scheduled pipeline. The questions
/// that a latency check asks most, the index of its own stage and the stages
/// a few steps after it, are answered by plain forward walks along the stage
/// chain that stop as soon as they have their answer. Any other block is
/// looked up in the stage map, which is built on the first such question and
/// then kept. A block that the chain does not reach has index 0. A cyclic
/// chain (which the pipeline verifier rejects before any latency operation is
/// checked) ends every walk where it closes.
class StageChain {
public:
  explicit StageChain(ScheduledPipelineOp pipeline)
      : entry(pipeline.getBody().empty() ? nullptr
                                         : &pipeline.getBody().front()) {}

  /// Returns the index of `stage`, or nothing when the chain does not reach
  /// it.
  std::optional<uint32_t> find(Block *stage) const {
    return findFrom(entry, 0, stage, UINT32_MAX);
  }

  /// Returns the index of `stage` from the stage map: 0 when the chain does
  /// not reach it.
  uint32_t indexOf(Block *stage) {
    if (!hasStageMap)
      buildStageMap();
    return indices.lookup(stage);
  }

  /// Walks at most `maxSteps` stages forward from `from`, whose index is
  /// `fromIndex`, looking for `stage`.
  std::optional<uint32_t> findFrom(Block *from, uint32_t fromIndex,
                                   Block *stage, uint32_t maxSteps) const {
    if (!from || !stage)
      return std::nullopt;
    // Brent's cycle detection keeps the walk finite on a cyclic chain.
    Block *checkpoint = from;
    uint32_t power = 1, sinceCheckpoint = 0;
    uint32_t index = fromIndex;
    for (Block *current = from;;) {
      if (current == stage)
        return index;
      if (index - fromIndex == maxSteps)
        return std::nullopt;
      current = getNextStage(current);
      if (!current || current == checkpoint)
        return std::nullopt;
      ++index;
      if (++sinceCheckpoint == power) {
        checkpoint = current;
        power *= 2;
        sinceCheckpoint = 0;
      }
    }
  }

private:
  /// Maps every stage of the chain to its index, stopping where a cyclic
  /// chain closes.
  void buildStageMap() {
    hasStageMap = true;
    for (auto [index, stage] : llvm::enumerate(getStageChain(entry)))
      indices[stage] = index;
  }

  Block *entry;
  bool hasStageMap = false;
  llvm::DenseMap<Block *, uint32_t> indices;
};
} // namespace

/// Returns the distance M[T] - M[S], as an unsigned 32-bit difference, if it
/// is below `latency`; M maps the stages of the chain to their indices and
/// every other block to 0. `stageIndex` is M[S], or nothing when S is not on
/// the chain.
static std::optional<uint32_t>
getShortDistance(StageChain &chain, Block *stage,
                 std::optional<uint32_t> stageIndex, Block *useStage,
                 uint32_t latency) {
  // No distance is below a latency of 0.
  if (latency == 0)
    return std::nullopt;
  if (useStage == stage)
    return 0;
  if (stageIndex) {
    // A use within `latency` stages after S is found by walking on from S.
    if (std::optional<uint32_t> index =
            chain.findFrom(stage, *stageIndex, useStage, latency - 1))
      return *index - *stageIndex;
    // Otherwise T is further on, earlier, or off the chain: earlier stages
    // and, when S is not the entry, blocks off the chain wrap around to a
    // distance of at least 2^32 - M[S], above all but the largest latencies.
    if (*stageIndex != 0 && 0u - *stageIndex >= latency)
      return std::nullopt;
  }
  uint32_t distance = chain.indexOf(useStage) - stageIndex.value_or(0);
  if (distance < latency)
    return distance;
  return std::nullopt;
}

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

LogicalResult LatencyOp::verify() {
  auto pipeline = dyn_cast<ScheduledPipelineOp>((*this)->getParentOp());
  if (!pipeline)
    return success();
  if (getNumResults() == 0)
    return emitOpError("expected at least one result type.");

  uint32_t latency = getLatency();
  Block *stage = (*this)->getBlock();
  StageChain chain(pipeline);
  std::optional<uint32_t> stageIndex = chain.find(stage);

  for (OpResult result : getResults()) {
    for (OpOperand &use : result.getUses()) {
      Operation *user = use.getOwner();
      Block *useStage = getParentStageInPipeline(pipeline, user);
      if (useStage == stage)
        if (auto stageOp = dyn_cast<StageOp>(user);
            stageOp && isPassthroughOf(stageOp, result))
          continue;
      std::optional<uint32_t> distance =
          getShortDistance(chain, stage, stageIndex, useStage, latency);
      if (!distance)
        continue;
      InFlightDiagnostic diag = emitOpError("result ")
                                << result.getResultNumber()
                                << " is used before it is available.";
      diag.attachNote(user->getLoc())
          << "use was operand " << use.getOperandNumber()
          << ". The result is available " << latency - *distance
          << " stages later than this use.";
      return diag;
    }
  }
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
