//===- ApplySchedule.cpp - Move operations into their stages --------------===//
//
// Builds the `pipeline.scheduled` that replaces a scheduled
// `pipeline.unscheduled`: the same operands, names and results, one block
// per stage chained by empty `pipeline.stage`s, the return in the last stage.
// Operations move into their stages in dependence order, so that every
// stage lists its operations after the values they use; a value of another
// stage comes in through one `pipeline.src` per using stage. Stage-invariant
// operations, which no stage needs a source or a register for, go to the
// start of the first stage (after the constants they use), which comes
// before every stage that may use them.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Scheduling.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {
/// The state of one rewrite: the stage blocks, the stage of every value a
/// stage may have to take in, and the sources created so far.
class ScheduleRewriter {
public:
  ScheduleRewriter(RewriterBase &rewriter, ScheduledPipelineOp scheduled,
                   unsigned numStages)
      : rewriter(rewriter), scheduled(scheduled) {
    stages.push_back(&scheduled.getBody().front());
    Region &body = scheduled.getBody();
    for (unsigned stage = 1; stage < numStages; ++stage)
      stages.push_back(rewriter.createBlock(
          &body, body.end(), rewriter.getI1Type(), scheduled.getLoc()));
    for (unsigned stage = 0; stage + 1 < numStages; ++stage) {
      rewriter.setInsertionPointToEnd(stages[stage]);
      StageOp::create(rewriter, scheduled.getLoc(), stages[stage + 1],
                      ValueRange(), ValueRange());
    }
    for (BlockArgument arg : stages.front()->getArguments())
      valueStage[arg] = 0;
  }

  Block *getStage(unsigned stage) const { return stages[stage]; }
  Block *getLastStage() const { return stages.back(); }

  /// Moves `op` to the end of `stage` and routes the values of other stages
  /// that it uses through sources.
  void place(Operation *op, unsigned stage) {
    rewriter.moveOpBefore(op, stages[stage]->getTerminator());
    routeOperands(op, stage);
    for (Value result : op->getResults())
      valueStage[result] = stage;
  }

  /// Wraps `op`, already placed, in a `pipeline.latency` of its own.
  void wrapInLatency(Operation *op, unsigned latency) {
    rewriter.setInsertionPoint(op);
    auto wrapper = LatencyOp::create(rewriter, op->getLoc(),
                                     op->getResultTypes(), latency);
    Block *body = rewriter.createBlock(&wrapper.getBody());
    rewriter.moveOpBefore(op, body, body->end());
    rewriter.setInsertionPointToEnd(body);
    auto terminator =
        LatencyReturnOp::create(rewriter, op->getLoc(), op->getResults());
    for (auto [result, wrapped] :
         llvm::zip(op->getResults(), wrapper.getResults())) {
      rewriter.replaceAllUsesExcept(result, wrapped, terminator);
      valueStage[wrapped] = valueStage.lookup(result);
    }
  }

  /// Replaces every use, in `op` or nested in it, of a value from a stage
  /// other than `stage` by a source in `stage`, placed before `op`.
  void routeOperands(Operation *op, unsigned stage) {
    op->walk([&](Operation *nested) {
      for (OpOperand &operand : nested->getOpOperands()) {
        auto it = valueStage.find(operand.get());
        if (it != valueStage.end() && it->second != stage) {
          Value source = getSource(operand.get(), stage, op);
          rewriter.modifyOpInPlace(nested, [&] { operand.set(source); });
        }
      }
    });
  }

private:
  Value getSource(Value value, unsigned stage, Operation *before) {
    auto [it, inserted] = sources.try_emplace({value, stage}, Value());
    if (inserted) {
      OpBuilder::InsertionGuard guard(rewriter);
      rewriter.setInsertionPoint(before);
      it->second = SourceOp::create(rewriter, value.getLoc(), value);
    }
    return it->second;
  }

  RewriterBase &rewriter;
  ScheduledPipelineOp scheduled;
  llvm::SmallVector<Block *, 6> stages;
  llvm::DenseMap<Value, unsigned> valueStage;
  llvm::DenseMap<std::pair<Value, unsigned>, Value> sources;
};
} // namespace

/// Returns the stage of the earliest user of `constant` (an operation of the
/// body or its terminator), or 0 when it has none. Stage-invariant users are
/// in the first stage.
static unsigned getFirstUseStage(Operation *constant, const Schedule &schedule,
                                 Block *body) {
  std::optional<unsigned> first;
  for (Operation *user : constant->getUsers()) {
    Operation *top = body->findAncestorOpInBlock(*user);
    unsigned stage = 0;
    if (top->hasTrait<OpTrait::IsTerminator>())
      stage = schedule.numStages - 1;
    else if (auto it = schedule.stages.find(top); it != schedule.stages.end())
      stage = it->second;
    first = std::min(first.value_or(stage), stage);
  }
  return first.value_or(0);
}

static constexpr llvm::StringLiteral scheduleAttrName = "pipeline.schedule";

void ScheduleRecord::attachTo(ScheduledPipelineOp pipeline) const {
  Builder builder(pipeline.getContext());
  llvm::SmallVector<NamedAttribute, 2> fields = {builder.getNamedAttr(
      "clock_period_ps", builder.getI64IntegerAttr(clockPeriod))};
  if (!opLibrary.empty())
    fields.push_back(
        builder.getNamedAttr("op_library", builder.getStringAttr(opLibrary)));
  pipeline->setAttr(scheduleAttrName, builder.getDictionaryAttr(fields));
}

std::optional<ScheduleRecord>
ScheduleRecord::find(ScheduledPipelineOp pipeline) {
  auto fields = pipeline->getAttrOfType<DictionaryAttr>(scheduleAttrName);
  if (!fields)
    return std::nullopt;
  auto period = fields.getAs<IntegerAttr>("clock_period_ps");
  if (!period || period.getValue().getSignificantBits() > 64 ||
      period.getInt() < kMinClockPeriod || period.getInt() > kMaxDelay)
    return std::nullopt;
  ScheduleRecord record;
  record.clockPeriod = period.getInt();
  if (auto library = fields.getAs<StringAttr>("op_library"))
    record.opLibrary = library.str();
  return record;
}

ScheduledPipelineOp
quarn::pipeline::applySchedule(RewriterBase &rewriter,
                               UnscheduledPipelineOp pipeline,
                               const Schedule &schedule) {
  rewriter.setInsertionPoint(pipeline);
  auto scheduled = ScheduledPipelineOp::create(
      rewriter, pipeline.getLoc(), pipeline.getOutputs().getTypes(),
      pipeline.getInputs(), pipeline.getInputNamesAttr(),
      pipeline.getOutputNamesAttr(), pipeline.getClock(), pipeline.getGo(),
      pipeline.getReset(), pipeline.getStall(), pipeline.getNameAttr(),
      /*stallability=*/nullptr);
  for (NamedAttribute attr : pipeline->getDiscardableAttrs())
    if (attr.getName() != "stallability")
      scheduled->setAttr(attr.getName(), attr.getValue());

  Block *body = &pipeline.getBody().front();
  ScheduleRewriter stages(rewriter, scheduled, schedule.numStages);
  for (auto [oldArg, newArg] :
       llvm::zip(body->getArguments(), stages.getStage(0)->getArguments()))
    rewriter.replaceAllUsesWith(oldArg, newArg);

  // Constants first, at the start of the first stage using them: every
  // stage may use them, so they need no source.
  for (Operation &op : llvm::make_early_inc_range(*body))
    if (op.hasTrait<OpTrait::ConstantLike>()) {
      Block *stage = stages.getStage(getFirstUseStage(&op, schedule, body));
      rewriter.moveOpBefore(&op, stage, stage->begin());
    }

  Operation *oldReturn = body->getTerminator();
  rewriter.setInsertionPointToEnd(stages.getLastStage());
  Operation *newReturn =
      ReturnOp::create(rewriter, oldReturn->getLoc(), oldReturn->getOperands());
  newReturn->setAttrs(oldReturn->getAttrs());
  rewriter.eraseOp(oldReturn);

  for (Operation *op : schedule.invariantOps)
    rewriter.moveOpBefore(op, stages.getStage(0)->getTerminator());
  for (Operation *op : schedule.order) {
    stages.place(op, schedule.stages.lookup(op));
    if (unsigned latency = schedule.latencies.lookup(op))
      stages.wrapInLatency(op, latency);
  }
  stages.routeOperands(newReturn, schedule.numStages - 1);

  rewriter.replaceOp(pipeline, scheduled);
  return scheduled;
}
