//===- MaterializeRegisters.cpp - Carry crossings through stages ----------===//
//
// Turns every scheduled pipeline whose cross-stage values arrive through
// `pipeline.src` into one where they arrive as stage block arguments. A value
// defined in stage s and last read in stage u is handed on by the
// `pipeline.stage` of every stage from s to u - 1, once per boundary however
// many stages read it. It is registered at every boundary, except that a
// `pipeline.latency` result of latency L is passed through until it reaches
// stage s + L, where it becomes available. Values that every stage may use
// (values from outside the pipeline, constants, stage-invariant values) and
// values of the using stage itself are not carried: their `pipeline.src` is
// simply folded away. A `pipeline.src` whose result is not used is removed.
//
// With narrowing, a value whose range (`pipeline/ValueRanges.h`) fits in
// fewer bits than its type has is truncated in front of its first register,
// carried in those bits, and extended back in each stage that reads it.
//
// Each pipeline is planned completely before any IR changes: a pipeline that
// does not verify, or that the plan cannot express, is reported and left as
// it was.
//
//===----------------------------------------------------------------------===//

#include "pipeline/HardwareWidth.h"
#include "pipeline/Passes.h"
#include "pipeline/PipelineQueries.h"
#include "pipeline/Rewrites.h"
#include "pipeline/ValueRanges.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/Verifier.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_MATERIALIZEREGISTERSPASS
#include "pipeline/Passes.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;

namespace {
/// A value that later stages read through `pipeline.src`.
struct CarriedValue {
  Value value;
  /// Stage indices of the definition and of the last stage reading it.
  unsigned defStage, lastUse;
  /// The first stage from which the value leaves in a register; it leaves
  /// the stages before it as a passthrough.
  unsigned firstRegisterStage;
  /// The value's name hint; empty when it has none.
  StringAttr name;
  /// How its registers hold it.
  RegisterWidth width;
};

/// Everything that materializing one pipeline changes, computed before the
/// first change.
struct Plan {
  ScheduledPipelineOp pipeline;
  llvm::SmallVector<Block *, 6> stages;
  llvm::SmallVector<CarriedValue> carried;
  /// Per boundary b (between stages b and b + 1): the carried values that
  /// cross it, as indices into `carried`, in definition order.
  llvm::SmallVector<llvm::SmallVector<unsigned, 4>> boundaries;
  /// Per stage: its sources of carried values, with the carried index.
  llvm::SmallVector<llvm::SmallVector<std::pair<SourceOp, unsigned>, 2>>
      carriedSources;
  /// Sources replaced by a value their stage may use directly.
  llvm::SmallVector<std::pair<SourceOp, Value>> foldedSources;
  /// Sources whose result is not used, or used only by such sources.
  llvm::SmallVector<SourceOp> unusedSources;

  bool isEmpty() const {
    return foldedSources.empty() && unusedSources.empty() &&
           llvm::all_of(carriedSources,
                        [](const auto &sources) { return sources.empty(); });
  }
};
} // namespace

//===----------------------------------------------------------------------===//
// Planning
//===----------------------------------------------------------------------===//

/// Returns true when nothing but other unused sources reads `src`.
static bool isUnused(SourceOp src) {
  return llvm::all_of(src->getUsers(), [](Operation *user) {
    auto userSource = dyn_cast<SourceOp>(user);
    return userSource && isUnused(userSource);
  });
}

/// Returns true when `value`, defined outside `pipeline`, is defined in a
/// stage of an enclosing scheduled pipeline other than the one holding
/// `pipeline`: using it directly in place of a `pipeline.src` would then
/// cross stages of that enclosing pipeline.
static bool crossesEnclosingStages(ScheduledPipelineOp pipeline, Value value) {
  Operation *inner = pipeline;
  while (auto outer = inner->getParentOfType<ScheduledPipelineOp>()) {
    Block *defStage = getParentStageInPipeline(outer, value);
    if (defStage && defStage != getParentStageInPipeline(outer, inner))
      return true;
    inner = outer;
  }
  return false;
}

/// Returns the name hint of `value`: its `inputNames` entry for a pipeline
/// input, and a `sv.namehint` or `name` string attribute for an operation
/// result. In a pipeline that is not materialized, the only arguments of
/// later stages are their enables, which have no name.
static StringAttr getNameHint(ScheduledPipelineOp pipeline, Value value) {
  StringAttr name;
  if (auto arg = dyn_cast<BlockArgument>(value)) {
    if (arg.getOwner() == &pipeline.getBody().front() &&
        arg.getArgNumber() < pipeline.getInputs().size())
      name = getNameAt(pipeline.getInputNames(), arg.getArgNumber());
  } else {
    Operation *def = value.getDefiningOp();
    name = def->getAttrOfType<StringAttr>("sv.namehint");
    if (!name || name.getValue().empty())
      name = def->getAttrOfType<StringAttr>("name");
  }
  if (!name || name.getValue().empty())
    return StringAttr::get(pipeline.getContext());
  return name;
}

namespace {
/// Builds the plan of one pipeline in one pass over its stages in stage
/// order.
class Planner {
public:
  Planner(ScheduledPipelineOp pipeline, bool narrowRegisters)
      : invariance(pipeline), narrowRegisters(narrowRegisters),
        ranges(pipeline) {
    plan.pipeline = pipeline;
    plan.stages = pipeline.getOrderedStages();
    plan.carriedSources.resize(plan.stages.size());
  }

  FailureOr<Plan> run();

private:
  /// Returns the value that `value` stands for once the sources of this
  /// pipeline that produce it are removed.
  Value getOrigin(Value value);

  /// Records the source `src` in the stage of index `useStage` (nothing for
  /// a block that the stage chain does not reach).
  LogicalResult addSource(SourceOp src, std::optional<unsigned> useStage);

  /// Lists the carried values that cross each stage boundary.
  LogicalResult computeBoundaries();

  Plan plan;
  StageInvariance invariance;
  bool narrowRegisters;
  ValueRanges ranges;
  llvm::DenseMap<Block *, unsigned> stageIndex;
  llvm::DenseMap<Value, unsigned> carriedIndex;
  llvm::DenseMap<Operation *, Value> origins;
};
} // namespace

Value Planner::getOrigin(Value value) {
  while (auto src = value.getDefiningOp<SourceOp>()) {
    if (src->getParentOp() != plan.pipeline)
      break;
    if (auto it = origins.find(src); it != origins.end())
      return it->second;
    value = src.getInput();
  }
  return value;
}

LogicalResult Planner::addSource(SourceOp src,
                                 std::optional<unsigned> useStage) {
  if (isUnused(src)) {
    plan.unusedSources.push_back(src);
    return success();
  }
  Value origin = getOrigin(src.getInput());
  origins[src] = origin;
  Block *defStage = getParentStageInPipeline(plan.pipeline, origin);
  // Stages are indexed as they are visited, so a defining stage without an
  // index is a later one or one that the chain does not reach.
  auto defIndex = stageIndex.find(defStage);
  // A stage-invariant value of an earlier stage is used as it is; one of a
  // later stage would not dominate the use.
  if (isConstant(origin) || defStage == src->getBlock() ||
      (defIndex != stageIndex.end() && invariance.isStageInvariant(origin))) {
    plan.foldedSources.emplace_back(src, origin);
    return success();
  }
  if (!defStage) {
    if (crossesEnclosingStages(plan.pipeline, origin))
      return src.emitOpError("cannot be materialized: its input crosses "
                             "stages of an enclosing pipeline");
    plan.foldedSources.emplace_back(src, origin);
    return success();
  }

  if (!useStage || defIndex == stageIndex.end())
    return src.emitOpError("cannot be materialized: its input is not "
                           "defined in an earlier stage of the stage chain");

  auto [it, inserted] = carriedIndex.try_emplace(origin, plan.carried.size());
  if (inserted) {
    unsigned firstRegisterStage = defIndex->second;
    if (auto latency = origin.getDefiningOp<LatencyOp>())
      firstRegisterStage += latency.getLatency();
    RegisterWidth width =
        narrowRegisters ? ranges.getRegisterWidth(origin)
                        : RegisterWidth{getHardwareWidth(origin.getType())};
    plan.carried.push_back({origin, defIndex->second, *useStage,
                            firstRegisterStage,
                            getNameHint(plan.pipeline, origin), width});
  }
  // Stages are visited in order, so this is the latest use so far.
  plan.carried[it->second].lastUse = *useStage;
  plan.carriedSources[*useStage].emplace_back(src, it->second);
  return success();
}

LogicalResult Planner::computeBoundaries() {
  if (plan.carried.empty())
    return success();

  // Group the carried values by defining stage, in the order in which the
  // stage defines them.
  llvm::SmallVector<llvm::SmallVector<unsigned, 4>> definedIn(
      plan.stages.size());
  for (auto [index, carried] : llvm::enumerate(plan.carried))
    definedIn[carried.defStage].push_back(index);
  for (auto [stage, definedInStage] : llvm::zip(plan.stages, definedIn)) {
    llvm::SmallVector<unsigned, 4> &defined = definedInStage;
    if (defined.size() < 2)
      continue;
    defined.clear();
    auto addIfCarried = [&](Value value) {
      if (auto it = carriedIndex.find(value); it != carriedIndex.end())
        defined.push_back(it->second);
    };
    for (BlockArgument arg : stage->getArguments())
      addIfCarried(arg);
    for (Operation &op : *stage)
      for (Value result : op.getResults())
        addIfCarried(result);
  }

  // A value crosses the boundaries from its defining stage up to the one
  // before its last use.
  llvm::SmallVector<unsigned, 4> live;
  plan.boundaries.resize(plan.stages.size() - 1);
  for (unsigned boundary = 0; boundary + 1 < plan.stages.size(); ++boundary) {
    llvm::erase_if(live, [&](unsigned index) {
      return plan.carried[index].lastUse <= boundary;
    });
    llvm::append_range(live, definedIn[boundary]);
    if (live.empty())
      continue;
    Block *target = plan.stages[boundary + 1];
    if (target->getSinglePredecessor() != plan.stages[boundary])
      return plan.pipeline.emitOpError("cannot be materialized: block ")
             << target->computeBlockNumber()
             << " is entered from more than one stage";
    plan.boundaries[boundary] = live;
  }
  return success();
}

FailureOr<Plan> Planner::run() {
  for (auto [index, stage] : llvm::enumerate(plan.stages)) {
    stageIndex[stage] = index;
    for (Operation &op : *stage)
      if (auto src = dyn_cast<SourceOp>(op))
        if (failed(addSource(src, index)))
          return failure();
  }
  for (Block &block : plan.pipeline.getBody()) {
    if (stageIndex.contains(&block))
      continue;
    for (auto src : block.getOps<SourceOp>())
      if (failed(addSource(src, std::nullopt)))
        return failure();
  }
  if (failed(computeBoundaries()))
    return failure();
  return std::move(plan);
}

//===----------------------------------------------------------------------===//
// Rewriting
//===----------------------------------------------------------------------===//

/// Returns `names` (or empty names where it is absent) for the first `count`
/// values, followed by `added`; null when nothing is added. Like the parser,
/// this keeps a names array, with empty strings for unnamed values, on every
/// non-empty group, so that the result prints and parses back unchanged.
static ArrayAttr appendNames(MLIRContext *context,
                             std::optional<ArrayAttr> names, unsigned count,
                             ArrayRef<Attribute> added) {
  if (added.empty())
    return {};
  llvm::SmallVector<Attribute> all;
  if (names)
    llvm::append_range(all, *names);
  else
    all.assign(count, StringAttr::get(context));
  llvm::append_range(all, added);
  return ArrayAttr::get(context, all);
}

namespace {
/// Values that one `pipeline.stage` is to hand on in addition, as registers
/// or as passthroughs, with the names and locations of their arguments.
struct Group {
  llvm::SmallVector<Value> values;
  llvm::SmallVector<Attribute> names;
  llvm::SmallVector<Location> locs;
  /// The carried index of each value.
  llvm::SmallVector<unsigned> indices;
};
} // namespace

/// Inserts one argument per value of `group` into `target` from `position`.
static void insertArguments(Block *target, unsigned position,
                            const Group &group,
                            llvm::SmallVectorImpl<Value> &args) {
  for (auto [offset, value, loc] : llvm::enumerate(group.values, group.locs))
    args.push_back(
        target->insertArgument(position + offset, value.getType(), loc));
}

/// Hands `registers` and `passthroughs` on through `stage`, after the values
/// it already hands on, and adds the matching arguments to its target stage.
/// Returns the new arguments, registers first.
static llvm::SmallVector<Value> extendStage(RewriterBase &rewriter,
                                            StageOp stage,
                                            const Group &registers,
                                            const Group &passthroughs) {
  MLIRContext *context = stage.getContext();
  Block *target = stage.getTargetStage();
  unsigned numRegisters = stage.getRegisters().size();
  unsigned numPassthroughs = stage.getPassthroughs().size();

  llvm::SmallVector<Value> args;
  insertArguments(target, numRegisters, registers, args);
  insertArguments(target,
                  numRegisters + registers.values.size() + numPassthroughs,
                  passthroughs, args);
  rewriter.modifyOpInPlace(stage, [&] {
    stage.getRegistersMutable().append(registers.values);
    stage.getPassthroughsMutable().append(passthroughs.values);

    llvm::SmallVector<Attribute> gates(
        stage.getClockGatesPerRegister().getValue());
    gates.append(registers.values.size(),
                 IntegerAttr::get(IntegerType::get(context, 64), 0));
    stage.setClockGatesPerRegisterAttr(ArrayAttr::get(context, gates));
    if (ArrayAttr names = appendNames(context, stage.getRegisterNames(),
                                      numRegisters, registers.names))
      stage.setRegisterNamesAttr(names);
    if (ArrayAttr names = appendNames(context, stage.getPassthroughNames(),
                                      numPassthroughs, passthroughs.names))
      stage.setPassthroughNamesAttr(names);
  });
  return args;
}

/// Returns what the registers of `carried` hold where `value` enters them
/// at `stage`: `value`, or its low bits, truncated in front of `stage`, where
/// they narrow it.
static Value truncateForRegisters(RewriterBase &rewriter, StageOp stage,
                                  const CarriedValue &carried, Value value) {
  if (carried.width.width >= getHardwareWidth(value.getType()))
    return value;
  rewriter.setInsertionPoint(stage);
  return arith::TruncIOp::create(rewriter, carried.value.getLoc(),
                                 rewriter.getIntegerType(carried.width.width),
                                 value);
}

/// Returns the value of `carried` for `src` from `value`, what has arrived
/// in the stage of `src`: `value`, or its extension, in front of `src`,
/// where registers narrowed it.
static Value restoreFromRegisters(RewriterBase &rewriter, SourceOp src,
                                  const CarriedValue &carried, Value value) {
  Type type = carried.value.getType();
  if (value.getType() == type)
    return value;
  rewriter.setInsertionPoint(src);
  Location loc = carried.value.getLoc();
  if (carried.width.isSigned)
    return arith::ExtSIOp::create(rewriter, loc, type, value);
  return arith::ExtUIOp::create(rewriter, loc, type, value);
}

/// Carries every value across its boundaries, stage by stage, and replaces
/// the sources of each stage by the value that has arrived there.
static void applyPlan(RewriterBase &rewriter, Plan &plan) {
  // The value standing for each carried value in the current stage.
  llvm::SmallVector<Value> current;
  for (const CarriedValue &carried : plan.carried)
    current.push_back(carried.value);

  for (auto [boundary, crossing] : llvm::enumerate(plan.boundaries)) {
    if (!crossing.empty()) {
      auto stage = cast<StageOp>(plan.stages[boundary]->getTerminator());
      Group registers, passthroughs;
      for (unsigned index : crossing) {
        const CarriedValue &carried = plan.carried[index];
        bool isRegister = boundary >= carried.firstRegisterStage;
        if (isRegister)
          current[index] =
              truncateForRegisters(rewriter, stage, carried, current[index]);
        Group &group = isRegister ? registers : passthroughs;
        group.values.push_back(current[index]);
        group.names.push_back(carried.name);
        group.locs.push_back(carried.value.getLoc());
        group.indices.push_back(index);
      }
      llvm::SmallVector<Value> args =
          extendStage(rewriter, stage, registers, passthroughs);
      for (auto [index, arg] : llvm::zip(
               llvm::concat<unsigned>(registers.indices, passthroughs.indices),
               args))
        current[index] = arg;
    }
    // One restored value per carried value and stage, in front of its first
    // source there.
    llvm::SmallDenseMap<unsigned, Value> restored;
    for (auto [src, index] : plan.carriedSources[boundary + 1]) {
      Value &value = restored[index];
      if (!value)
        value = restoreFromRegisters(rewriter, src, plan.carried[index],
                                     current[index]);
      rewriter.replaceOp(src, value);
    }
  }
  for (auto [src, value] : plan.foldedSources)
    rewriter.replaceOp(src, value);
  // Users first: an unused source may read another one.
  for (SourceOp src : llvm::reverse(plan.unusedSources)) {
    src->dropAllUses();
    rewriter.eraseOp(src);
  }
}

LogicalResult
quarn::pipeline::materializeRegisters(RewriterBase &rewriter,
                                      ScheduledPipelineOp pipeline,
                                      bool narrowRegisters) {
  if (pipeline.isMaterialized())
    return success();
  FailureOr<Plan> plan = Planner(pipeline, narrowRegisters).run();
  if (failed(plan))
    return failure();
  applyPlan(rewriter, *plan);
  return success();
}

//===----------------------------------------------------------------------===//
// Pass
//===----------------------------------------------------------------------===//

namespace {
struct MaterializeRegisters
    : public quarn::pipeline::impl::MaterializeRegistersPassBase<
          MaterializeRegisters> {
  using MaterializeRegistersPassBase::MaterializeRegistersPassBase;
  void runOnOperation() override;
};
} // namespace

void MaterializeRegisters::runOnOperation() {
  // Post-order, so that a pipeline nested in a stage of another one is
  // rewritten before the sources of the outer one are replaced.
  llvm::SmallVector<ScheduledPipelineOp> pipelines;
  getOperation()->walk(
      [&](ScheduledPipelineOp pipeline) { pipelines.push_back(pipeline); });

  // Verifying an outer pipeline verifies the ones nested in it.
  for (ScheduledPipelineOp pipeline : pipelines) {
    if (assumeVerified || pipeline->getParentOfType<ScheduledPipelineOp>())
      continue;
    if (failed(verify(pipeline))) {
      signalPassFailure();
      return;
    }
  }

  llvm::SmallVector<Plan, 1> plans;
  for (ScheduledPipelineOp pipeline : pipelines) {
    if (pipeline.isMaterialized())
      continue;
    FailureOr<Plan> plan = Planner(pipeline, narrowRegisters).run();
    if (failed(plan)) {
      signalPassFailure();
      return;
    }
    if (!plan->isEmpty())
      plans.push_back(std::move(*plan));
  }

  if (plans.empty()) {
    markAllAnalysesPreserved();
    return;
  }
  IRRewriter rewriter(&getContext());
  for (Plan &plan : plans)
    applyPlan(rewriter, plan);
}
