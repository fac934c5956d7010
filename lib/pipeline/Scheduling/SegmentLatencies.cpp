//===- SegmentLatencies.cpp - Latency registers where the model puts them -===//
//
// A `pipeline.latency L` in stage s whose body is longer than the clock
// period allows after its inputs arrive is rebuilt as L chained latency
// regions of one cycle, in stages s .. s+L-1. Segment j holds the body
// operations that the delay model puts in the j-th cycle, each as early as
// its operands and the period allow, and its register carries every value
// that later segments or the results need. The register of segment j
// updates as register j+1 of the original region did (a register of
// boundary s+j -> s+j+1 without clock gates), so every item sees the same
// results in the same cycles; only the logic between the registers moves.
//
// The delay of a body operation is that of the logic the export writes for
// it (`TimingModel::getLogicDelay`): for an operation that the operator
// library makes a pipelined unit, the plain operation's. A multiplication too
// long for one cycle is first written as its partial products summed by
// carry-save adders, which segments can cut between any two adder levels.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Scheduling.h"

#include "mlir/Analysis/TopologicalSortUtils.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/IRMapping.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {
/// Where the body operations go: the segment of each one that is no
/// constant, and the operations of each segment in dependence order.
struct SegmentPlan {
  llvm::DenseMap<Operation *, unsigned> segmentOf;
  llvm::SmallVector<llvm::SmallVector<Operation *>> segments;
};
} // namespace

/// Puts each operation of `body` in the first of `latency` segments of
/// `clockPeriod` where it fits after its operands, the values from outside
/// arriving at `start` in the first segment and every carried value at the
/// start of its segment. Fails when an operation is unknown to the model or
/// longer than the period, or when a result is not ready within `latency`
/// segments.
static FailureOr<SegmentPlan> planSegments(Block &body, unsigned latency,
                                           Picoseconds start,
                                           Picoseconds clockPeriod,
                                           const TimingModel &model,
                                           ConstantFolder &constants) {
  llvm::SmallVector<Operation *> ops;
  for (Operation &op : body.without_terminator())
    ops.push_back(&op);
  if (!computeTopologicalSorting(ops))
    return failure();
  SegmentPlan plan;
  llvm::DenseMap<Operation *, Picoseconds> finish;
  for (Operation *op : ops) {
    if (constants.isConstant(op))
      continue;
    std::optional<Picoseconds> delay =
        op->getNumRegions() ? std::nullopt : model.getLogicDelay(op, constants);
    if (!delay || *delay > clockPeriod)
      return failure();
    unsigned segment = 0;
    for (Value operand : op->getOperands())
      if (auto it = plan.segmentOf.find(operand.getDefiningOp());
          it != plan.segmentOf.end())
        segment = std::max(segment, it->second);
    Picoseconds ready = segment == 0 ? start : 0;
    for (Value operand : op->getOperands())
      if (auto it = plan.segmentOf.find(operand.getDefiningOp());
          it != plan.segmentOf.end() && it->second == segment)
        ready = std::max(ready, finish.lookup(operand.getDefiningOp()));
    if (addDelays(ready, *delay) > clockPeriod) {
      ++segment;
      ready = 0;
    }
    if (segment >= latency)
      return failure();
    plan.segmentOf[op] = segment;
    finish[op] = ready + *delay;
    if (plan.segments.size() <= segment)
      plan.segments.resize(segment + 1);
    plan.segments[segment].push_back(op);
  }
  return plan;
}

/// Rewrites `mul` as the sum of its partial products, one per bit of its
/// right operand, reduced by carry-save adders to two terms and added: the
/// same product modulo 2^width, in logic that segments can cut.
static void expandMultiply(RewriterBase &rewriter, arith::MulIOp mul) {
  rewriter.setInsertionPoint(mul);
  Location loc = mul.getLoc();
  Type type = mul.getType();
  unsigned width = type.getIntOrFloatBitWidth();
  auto constant = [&](int64_t value) -> Value {
    return arith::ConstantIntOp::create(rewriter, loc, type, value);
  };
  Value lhs = mul.getLhs(), rhs = mul.getRhs(), zero = constant(0);
  llvm::SmallVector<Value> terms;
  for (unsigned i = 0; i < width; ++i) {
    Value amount = i ? constant(i) : Value();
    Value bit = arith::TruncIOp::create(
        rewriter, loc, rewriter.getI1Type(),
        i ? arith::ShRUIOp::create(rewriter, loc, rhs, amount) : rhs);
    Value shifted = i ? arith::ShLIOp::create(rewriter, loc, lhs, amount) : lhs;
    terms.push_back(arith::SelectOp::create(rewriter, loc, bit, shifted, zero));
  }
  Value one = width > 1 ? constant(1) : Value();
  // x + y + z = (x ^ y ^ z) + (majority(x, y, z) << 1), level by level.
  while (terms.size() > 2) {
    llvm::SmallVector<Value> next;
    size_t i = 0;
    for (; i + 3 <= terms.size(); i += 3) {
      Value x = terms[i], y = terms[i + 1], z = terms[i + 2];
      Value xy = arith::XOrIOp::create(rewriter, loc, x, y);
      next.push_back(arith::XOrIOp::create(rewriter, loc, xy, z));
      Value majority = arith::OrIOp::create(
          rewriter, loc, arith::AndIOp::create(rewriter, loc, x, y),
          arith::AndIOp::create(rewriter, loc, xy, z));
      next.push_back(arith::ShLIOp::create(rewriter, loc, majority, one));
    }
    next.append(terms.begin() + i, terms.end());
    terms = std::move(next);
  }
  Value product =
      terms.size() == 2
          ? arith::AddIOp::create(rewriter, loc, terms[0], terms[1]).getResult()
          : terms[0];
  rewriter.replaceOp(mul, product);
}

/// Expands the multiplications of `body` on two variable integer operands.
static void expandMultiplies(RewriterBase &rewriter, Block &body,
                             ConstantFolder &constants) {
  llvm::SmallVector<arith::MulIOp> muls;
  for (Operation &op : body)
    if (auto mul = dyn_cast<arith::MulIOp>(op);
        mul && isa<IntegerType>(mul.getType()) &&
        !constants.getConstant(mul.getLhs()) &&
        !constants.getConstant(mul.getRhs()))
      muls.push_back(mul);
  for (arith::MulIOp mul : muls)
    expandMultiply(rewriter, mul);
}

namespace {
/// Builds the chained regions of one plan.
class SegmentBuilder {
public:
  SegmentBuilder(RewriterBase &rewriter, Block &body, const SegmentPlan &plan,
                 unsigned latency, ConstantFolder &constants)
      : rewriter(rewriter), body(body), plan(plan), latency(latency),
        constants(constants) {}

  /// Builds segment j in `stages[j]` (the first before `first`, the others
  /// at the end of their stage) and returns the last one's results.
  ValueRange build(llvm::ArrayRef<Block *> stages, Operation *first,
                   Location loc);

private:
  void findCarried();
  Value lookup(Value value, IRMapping &mapping);
  llvm::SmallVector<Value> getCarried(unsigned segment);

  RewriterBase &rewriter;
  Block &body;
  const SegmentPlan &plan;
  unsigned latency;
  ConstantFolder &constants;
  /// Values that a later segment needs, in order of first need, with the
  /// segment in which each is made (0 for values from outside) and the
  /// last segment that needs it (`latency` for a result).
  llvm::SmallVector<Value> carried;
  llvm::DenseMap<Value, std::pair<unsigned, unsigned>> lifetimes;
};
} // namespace

void SegmentBuilder::findCarried() {
  auto segmentOf = [&](Value value) -> std::optional<unsigned> {
    Operation *def = value.getDefiningOp();
    if (def && def->getBlock() == &body) {
      if (auto it = plan.segmentOf.find(def); it != plan.segmentOf.end())
        return it->second;
      return std::nullopt; // A constant: every segment makes its own.
    }
    if (def && constants.isConstant(def))
      return std::nullopt;
    return 0;
  };
  auto need = [&](Value value, unsigned segment) {
    std::optional<unsigned> made = segmentOf(value);
    if (!made || *made >= segment)
      return;
    auto [it, inserted] = lifetimes.try_emplace(value, *made, segment);
    if (inserted)
      carried.push_back(value);
    it->second.second = std::max(it->second.second, segment);
  };
  for (auto [segment, ops] : llvm::enumerate(plan.segments))
    for (Operation *op : ops)
      for (Value operand : op->getOperands())
        need(operand, segment);
  for (Value value : body.getTerminator()->getOperands())
    need(value, latency);
}

/// Returns the values that the register of `segment` carries; the last one
/// carries the results.
llvm::SmallVector<Value> SegmentBuilder::getCarried(unsigned segment) {
  if (segment + 1 == latency)
    return llvm::to_vector(body.getTerminator()->getOperands());
  llvm::SmallVector<Value> values;
  for (Value value : carried) {
    auto [made, last] = lifetimes.lookup(value);
    if (made <= segment && segment < last)
      values.push_back(value);
  }
  return values;
}

/// Returns what `value` is in the segment being built: a carried value's
/// source, a clone of a constant of the body, or the value itself.
Value SegmentBuilder::lookup(Value value, IRMapping &mapping) {
  if (Value mapped = mapping.lookupOrNull(value))
    return mapped;
  Operation *def = value.getDefiningOp();
  if (!def || def->getBlock() != &body)
    return value;
  for (Value operand : def->getOperands())
    lookup(operand, mapping);
  rewriter.clone(*def, mapping);
  return mapping.lookup(value);
}

ValueRange SegmentBuilder::build(llvm::ArrayRef<Block *> stages,
                                 Operation *first, Location loc) {
  findCarried();
  llvm::SmallVector<Value> previousValues;
  LatencyOp previous;
  for (unsigned segment = 0; segment < latency; ++segment) {
    if (segment == 0)
      rewriter.setInsertionPoint(first);
    else
      rewriter.setInsertionPoint(stages[segment]->getTerminator());
    IRMapping mapping;
    for (auto [i, value] : llvm::enumerate(previousValues))
      mapping.map(
          value,
          SourceOp::create(rewriter, loc, previous.getResult(i)).getResult());
    llvm::SmallVector<Value> values = getCarried(segment);
    auto region =
        LatencyOp::create(rewriter, loc, ValueRange(values).getTypes(),
                          /*latency=*/1u);
    rewriter.createBlock(&region.getBody());
    if (segment < plan.segments.size())
      for (Operation *op : plan.segments[segment]) {
        for (Value operand : op->getOperands())
          lookup(operand, mapping);
        rewriter.clone(*op, mapping);
      }
    llvm::SmallVector<Value> returned;
    for (Value value : values)
      returned.push_back(lookup(value, mapping));
    LatencyReturnOp::create(rewriter, loc, returned);
    previous = region;
    previousValues = std::move(values);
  }
  return previous.getResults();
}

/// Returns the latency regions directly in `stages`, with the index of
/// their stage.
static llvm::SmallVector<std::pair<LatencyOp, unsigned>>
getLatencies(llvm::ArrayRef<Block *> stages) {
  llvm::SmallVector<std::pair<LatencyOp, unsigned>> latencies;
  for (auto [index, stage] : llvm::enumerate(stages))
    for (Operation &op : *stage)
      if (auto latency = dyn_cast<LatencyOp>(op))
        latencies.emplace_back(latency, index);
  return latencies;
}

void quarn::pipeline::segmentLatencies(RewriterBase &rewriter,
                                       ScheduledPipelineOp pipeline,
                                       const TimingModel &model,
                                       Picoseconds clockPeriod) {
  llvm::SmallVector<Block *> stages = pipeline.getOrderedStages();
  // One folder serves the stage timing and every region, as the facts it
  // keeps stay true: chained segments carry clones of the same operations on
  // the same inputs, so the values after them have the same constants and
  // known bits, and the regions they replace are erased only at the end, so
  // that no new operation takes the place of one the folder knows. Expanding
  // multiplications changes the logic and erases operations: the folder
  // starts afresh after it.
  ConstantFolder constants;
  llvm::DenseMap<Operation *, Picoseconds> starts =
      getLatencyStarts(pipeline, model, constants);
  llvm::SmallVector<LatencyOp> replaced;
  for (auto [latency, stage] : getLatencies(stages)) {
    unsigned cycles = latency.getLatency();
    // Segments go into stages of the chain; a region whose last segment
    // would be past it has results that nothing reads.
    if (latency.getBody().empty() || stage + cycles > stages.size())
      continue;
    Block &body = latency.getBody().front();
    Picoseconds start = starts.lookup(latency);
    FailureOr<SegmentPlan> plan =
        planSegments(body, cycles, start, clockPeriod, model, constants);
    if (succeeded(plan) && plan->segments.size() <= 1)
      continue; // The body fits its stage.
    LatencyOp expanded;
    if (failed(plan)) {
      rewriter.setInsertionPoint(latency);
      expanded = cast<LatencyOp>(rewriter.clone(*latency));
      expandMultiplies(rewriter, expanded.getBody().front(), constants);
      constants = ConstantFolder();
      plan = planSegments(expanded.getBody().front(), cycles, start,
                          clockPeriod, model, constants);
    }
    if (failed(plan)) {
      rewriter.eraseOp(expanded);
      constants = ConstantFolder();
      rewriter.modifyOpInPlace(latency, [&] {
        latency->setAttr(kRetimeAttrName, rewriter.getUnitAttr());
      });
      continue;
    }
    Block &planned = expanded ? expanded.getBody().front() : body;
    ValueRange results =
        SegmentBuilder(rewriter, planned, *plan, cycles, constants)
            .build(llvm::ArrayRef(stages).drop_front(stage), latency,
                   latency.getLoc());
    if (expanded) {
      rewriter.eraseOp(expanded);
      constants = ConstantFolder();
    }
    rewriter.replaceAllOpUsesWith(latency, results);
    replaced.push_back(latency);
  }
  for (LatencyOp latency : replaced)
    rewriter.eraseOp(latency);
}
