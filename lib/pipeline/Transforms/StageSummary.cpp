//===- StageSummary.cpp - What each stage of a pipeline holds -------------===//

#include "StageSummary.h"
#include "pipeline/HardwareWidth.h"

#include "pipeline/Passes.h"
#include "pipeline/Support/OutputFile.h"

#include "mlir/Pass/PassManager.h"
#include "mlir/Support/FileUtilities.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/FormatVariadic.h"

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::summary;

// Condenses each pipeline under a root operation into plain records that reports can read without
// touching the IR. summarizePipelines walks the root, builds one Pipeline per scheduled or
// unscheduled op through summarizeHeader and summarizeBlock, and numbers the results in walk
// order. Reachable stages are stored first, in stage order, and the index-based accessors depend
// on that layout. The remaining functions derive bit totals and labels from the records, format
// locations, and send finished text to standard error or a file.
uint64_t Stage::getRegisterBits() const {
  uint64_t bits = 0;
  for (const Transfer &reg : registers)
    bits += getHardwareWidth(reg.value.getType());
  return bits;
}

uint64_t Stage::getLatencyRegisterBits() const {
  uint64_t bits = 0;
  for (const Latency &latency : latencies)
    for (Type type : latency.op->getResultTypes())
      if (auto integer = dyn_cast<IntegerType>(type))
        bits += uint64_t(latency.latency) * integer.getWidth();
  return bits;
}

unsigned Stage::getNumGatedRegisters() const {
  return llvm::count_if(
      registers, [](const Transfer &reg) { return !reg.clockGates.empty(); });
}

unsigned Pipeline::getNumStages() const {
  return llvm::count_if(stages,
                        [](const Stage &stage) { return stage.isReachable(); });
}

const Stage *Pipeline::getStage(unsigned index) const {
  // Indexing by stage number works only because reachable stages come first in `stages`. With
  // three reachable stages and one unreachable block, index 3 gives null although `stages[3]`
  // exists.
  return index < getNumStages() ? &stages[index] : nullptr;
}

std::string Pipeline::getTitle() const {
  std::string title;
  llvm::raw_string_ostream os(title);
  os << "pipeline #" << id;
  if (name) {
    os << " \"";
    // Escaping keeps a quote or a control character in the name from breaking the quoted title.
    llvm::printEscapedString(*name, os);
    os << '"';
  }
  return title;
}

StringRef Pipeline::getForm() const {
  if (!scheduled)
    return "unscheduled";
  return materialized ? "scheduled, materialized"
                      : "scheduled, not materialized";
}

StringRef summary::stringifyStallKind(StageStallKind kind) {
  // Without a default case, compilers that check enum switches can point out an enumerator missing
  // here.
  switch (kind) {
  case StageStallKind::NoStallSignal:
    return "NoStallSignal";
  case StageStallKind::FollowsStall:
    return "FollowsStall";
  case StageStallKind::StallExempt:
    return "StallExempt";
  case StageStallKind::BehindExempt:
    return "BehindExempt";
  }
  llvm_unreachable("unknown stall kind");
}

std::string summary::formatLocation(Location loc) {
  // The search also looks inside nested locations, such as fused ones, and takes the first file
  // position it meets. Only a location without one is printed in MLIR's own form.
  if (auto fileLoc = loc->findInstanceOf<FileLineColLoc>())
    return llvm::formatv("{0}:{1}:{2}", fileLoc.getFilename().getValue(),
                         fileLoc.getLine(), fileLoc.getColumn())
        .str();
  std::string text;
  llvm::raw_string_ostream os(text);
  loc.print(os);
  return text;
}

/// Records the registers and passthroughs that `stage` hands to its target,
/// whose block position is `targetPosition`.
static void summarizeTransfers(StageOp stage, unsigned targetPosition,
                               Stage &summary) {
  ArrayAttr registerNames = stage.getRegisterNamesAttr();
  for (auto [i, value] : llvm::enumerate(stage.getRegisters()))
    summary.registers.push_back(
        {value,
         getTransferName(registerNames, TransferKind::Register, i,
                         targetPosition),
         stage.getClockGatesForReg(i)});
  ArrayAttr passthroughNames = stage.getPassthroughNamesAttr();
  // Numbering restarts at 0 here, so the first register and the first passthrough both have index
  // 0 and generated names differ by their kind: `s2_reg0` and `s2_pass0` for target position 2.
  for (auto [i, value] : llvm::enumerate(stage.getPassthroughs()))
    summary.passthroughs.push_back(
        {value,
         getTransferName(passthroughNames, TransferKind::Passthrough, i,
                         targetPosition),
         {}});
}

/// Counts the operations of `block` at any depth, terminators excluded.
static unsigned countOperations(Block &block) {
  unsigned count = 0;
  for (Operation &op : block)
    op.walk([&](Operation *nested) {
      if (!nested->hasTrait<OpTrait::IsTerminator>())
        ++count;
    });
  return count;
}

/// Summarizes `block`, whose position in the body is `position`. `positions`
/// maps every body block to its position.
static Stage
summarizeBlock(Block &block, unsigned position, std::optional<unsigned> index,
               std::optional<StageStallKind> stallKind,
               const llvm::DenseMap<Block *, unsigned> &positions) {
  Stage stage;
  stage.block = &block;
  stage.position = position;
  stage.index = index;
  stage.stallKind = stallKind;
  stage.numOperations = countOperations(block);
  for (Operation &op : block) {
    // Only operations standing directly in the block are collected, whereas countOperations also
    // descends into nested regions.
    if (auto source = dyn_cast<SourceOp>(op))
      stage.sources.push_back(source);
    else if (auto latency = dyn_cast<LatencyOp>(op))
      stage.latencies.push_back({latency, latency.getLatency(), std::nullopt});
  }
  // A block without a next stage keeps `targetPosition` unset and its transfer lists empty. For
  // the others `positions` must already hold the target, because a failed lookup would quietly
  // yield position 0.
  if (Block *target = getNextStage(&block)) {
    stage.targetPosition = positions.lookup(target);
    summarizeTransfers(cast<StageOp>(block.back()), *stage.targetPosition,
                       stage);
  }
  return stage;
}

/// Returns the summary of `op` without its stages.
static Pipeline summarizeHeader(PipelineOpInterface op) {
  Pipeline pipeline;
  pipeline.op = op;
  if (StringAttr name = op.getNameAttr())
    pipeline.name = name.str();
  pipeline.location = formatLocation(op.getLoc());
  return pipeline;
}

std::string summary::describeOperation(Operation *op) {
  // The concatenation refers to temporaries, so it has to become a string within this same
  // expression.
  return (op->getName().getStringRef() + " at " + formatLocation(op->getLoc()))
      .str();
}

static Pipeline summarizeScheduled(ScheduledPipelineOp op,
                                   const TimingModel *model) {
  Pipeline pipeline = summarizeHeader(op);
  pipeline.scheduled = true;
  pipeline.materialized = op.isMaterialized();
  if (std::optional<ScheduleRecord> record = ScheduleRecord::find(op))
    pipeline.clockPeriod = record->clockPeriod;
  // The map is filled for the whole body before any block is summarized, since a stage may hand
  // over to a block that stands later in the region.
  llvm::DenseMap<Block *, unsigned> positions;
  for (auto [position, block] : llvm::enumerate(op.getBody()))
    positions[&block] = position;

  llvm::SmallVector<Block *, 6> order = op.getOrderedStages();
  llvm::DenseMap<Block *, StageTiming> timings;
  if (model)
    timings = analyzeStageTiming(op, *model);
  // `kinds` runs parallel to `order`, so one index selects both a block and its stall kind.
  llvm::SmallVector<StageStallKind, 6> kinds = op.getStageKinds();
  for (auto [index, block] : llvm::enumerate(order)) {
    Stage stage = summarizeBlock(*block, positions.lookup(block), index,
                                 kinds[index], positions);
    // A latency of 3 started in stage 1 is ready in stage 4, even when the pipeline has fewer
    // stages.
    for (Latency &latency : stage.latencies)
      latency.readyStage = index + latency.latency;
    if (model)
      stage.timing = timings.lookup(block);
    pipeline.stages.push_back(std::move(stage));
  }
  // Blocks missing from the stage order are appended last, with no index, stall kind, ready stage
  // or timing. Adding them earlier would shift the positions that getStage relies on.
  llvm::SmallPtrSet<Block *, 8> reached(order.begin(), order.end());
  for (auto [position, block] : llvm::enumerate(op.getBody()))
    if (!reached.contains(&block))
      pipeline.stages.push_back(summarizeBlock(block, position, std::nullopt,
                                               std::nullopt, positions));
  return pipeline;
}

static Pipeline summarizeUnscheduled(UnscheduledPipelineOp op) {
  Pipeline pipeline = summarizeHeader(op);
  Region &body = op.getBody();
  // An empty body has no front block to read, so the summary keeps its header and has no stages.
  if (body.empty())
    return pipeline;
  StageStallKind kind = op.getStall() ? StageStallKind::FollowsStall
                                      : StageStallKind::NoStallSignal;
  // The block ends in `pipeline.return`, so no target position is looked up.
  llvm::DenseMap<Block *, unsigned> noPositions;
  pipeline.stages.push_back(summarizeBlock(body.front(), /*position=*/0,
                                           /*index=*/0u, kind, noPositions));
  return pipeline;
}

std::vector<Pipeline> summary::summarizePipelines(Operation *root,
                                                  ModelChooser chooseModel) {
  std::vector<Pipeline> pipelines;
  // Pre-order gives an enclosing pipeline a lower id than the pipelines nested in it.
  root->walk<WalkOrder::PreOrder>([&](Operation *op) {
    if (auto scheduled = dyn_cast<ScheduledPipelineOp>(op))
      pipelines.push_back(summarizeScheduled(
          scheduled, chooseModel ? chooseModel(scheduled) : nullptr));
    else if (auto unscheduled = dyn_cast<UnscheduledPipelineOp>(op))
      pipelines.push_back(summarizeUnscheduled(unscheduled));
    else
      return;
    // Runs only after a push, as other operations have returned above; the first pipeline gets id
    // 0.
    pipelines.back().id = pipelines.size() - 1;
  });
  return pipelines;
}

LogicalResult
summary::writeToOutput(Operation *op, StringRef path,
                       llvm::function_ref<void(llvm::raw_ostream &)> write) {
  // Standard error needs no file bookkeeping, so this path returns before any output is registered
  // and cannot fail.
  if (path == "-") {
    write(llvm::errs());
    return success();
  }
  // The file the IR was read from is an input of the run.
  quarn::RunFiles files;
  if (auto source = dyn_cast<FileLineColLoc>(op->getLoc()))
    files.addInput(source.getFilename());
  if (llvm::Error error = files.addOutput(path, "output"))
    return op->emitError(llvm::toString(std::move(error)));
  if (llvm::Error error = writeOutputFile(op->getContext(), path, write))
    return op->emitError(llvm::toString(std::move(error)));
  return success();
}
