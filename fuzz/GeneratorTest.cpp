//===- GeneratorTest.cpp - The pipeline generator's verifiable mode -------===//

#include "FuzzSupport.h"
#include "PipelineGenerator.h"

#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"
#include "pipeline/Simulation/Simulator.h"
#include "pipeline/Simulation/Stimulus.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/IR/Matchers.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Pass/PassManager.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/StringSet.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::sim;

namespace {

/// A generated module with the context that owns it (declared first, so that
/// it outlives the module).
struct Generated {
  std::unique_ptr<MLIRContext> context;
  OwningOpRef<ModuleOp> module;
};

/// Generates the module of `seed`; reports a failure, with the diagnostics
/// and the module, and returns no module when it does not verify.
Generated generateVerified(unsigned seed, const GeneratorOptions &options,
                           std::vector<Operation *> *drawnOps = nullptr) {
  Generated generated{quarn::fuzz::makeFuzzContext(), {}};
  quarn::fuzz::DiagnosticCollector diags(*generated.context);
  generated.module = generatePipelines(
      *generated.context, getRandomBytes(seed, 512), options, drawnOps);
  if (succeeded(verify(*generated.module)))
    return generated;
  ADD_FAILURE() << "seed " << seed << ":\n"
                << diags.getText()
                << quarn::fuzz::printOp(*generated.module, true);
  generated.module = nullptr;
  return generated;
}

TEST(PipelineGenerator, VerifiableModeGivesUnmaterializedPipelinesThatVerify) {
  GeneratorOptions options;
  options.onlyVerifiableUnmaterialized = true;
  unsigned numSources = 0, numLatencies = 0, numMultiStage = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    Generated generated = generateVerified(seed, options);
    ASSERT_TRUE(generated.module);
    ModuleOp module = *generated.module;
    module.walk([&](Operation *op) {
      if (auto pipeline = dyn_cast<ScheduledPipelineOp>(op)) {
        EXPECT_FALSE(pipeline.isMaterialized()) << "seed " << seed;
        numMultiStage += pipeline.getBody().getBlocks().size() > 1;
      } else if (isa<UnscheduledPipelineOp>(op)) {
        ADD_FAILURE() << "seed " << seed << ": unscheduled pipeline";
      }
      numSources += isa<SourceOp>(op);
      numLatencies += isa<LatencyOp>(op);
    });
    // Aborts, with a report, when the text does not read back the same.
    quarn::fuzz::checkTextRoundTrip(module);
  }
  // The mode must not degenerate to single-stage pipelines without
  // cross-stage traffic.
  EXPECT_GT(numMultiStage, 100u);
  EXPECT_GT(numSources, 100u);
  EXPECT_GT(numLatencies, 50u);
}

TEST(PipelineGenerator, HardwareModeCoversTheIntegerSubsetAndTheStageFeatures) {
  GeneratorOptions options;
  options.hardwareOps = true;
  llvm::StringSet<> opNames;
  llvm::DenseSet<unsigned> widths, predicates;
  unsigned numMaterialized = 0, numSources = 0, numGated = 0,
           numPassthroughs = 0, numLatencies = 0, numExempt = 0, numReset = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    Generated generated = generateVerified(seed, options);
    ASSERT_TRUE(generated.module);
    ModuleOp module = *generated.module;
    module.walk([&](Operation *op) {
      if (auto pipeline = dyn_cast<ScheduledPipelineOp>(op)) {
        numMaterialized += pipeline.isMaterialized();
        numReset += pipeline.getReset() != nullptr;
        for (size_t i = 0, e = pipeline.getOrderedStages().size(); i < e; ++i)
          numExempt += pipeline.getStageKind(i) == StageStallKind::StallExempt;
      } else if (auto stage = dyn_cast<StageOp>(op)) {
        numGated += !stage.getClockGates().empty();
        numPassthroughs += !stage.getPassthroughs().empty();
      } else if (isa<UnscheduledPipelineOp>(op)) {
        ADD_FAILURE() << "seed " << seed << ": unscheduled pipeline";
      }
      numSources += isa<SourceOp>(op);
      numLatencies += isa<LatencyOp>(op);
      if (auto cmp = dyn_cast<arith::CmpIOp>(op))
        predicates.insert(static_cast<unsigned>(cmp.getPredicate()));
      if (op->getDialect()->getNamespace() != "arith")
        return;
      opNames.insert(op->getName().getStringRef());
      for (Type type : op->getResultTypes()) {
        // `index` only between two casts.
        if (type.isIndex() && isa<arith::IndexCastOp, arith::IndexCastUIOp>(op))
          continue;
        ASSERT_TRUE(type.isSignlessInteger()) << "seed " << seed;
        widths.insert(type.getIntOrFloatBitWidth());
      }
    });
  }
  // Every supported operation, and no other.
  llvm::SmallVector<llvm::StringRef> supported = {
#define PIPELINE_ARITH_OP(CLASS, OPCODE, DELAY, VERILOG)                       \
  arith::CLASS::getOperationName(),
#include "pipeline/ArithOperations.def"
      arith::ConstantOp::getOperationName()};
  for (llvm::StringRef name : supported)
    EXPECT_TRUE(opNames.contains(name)) << name.str();
  EXPECT_EQ(opNames.size(), supported.size());
  EXPECT_EQ(predicates.size(), 10u);
  for (unsigned width : {1u, 8u, 63u, 64u, 65u, 128u, 130u})
    EXPECT_TRUE(widths.contains(width)) << width;
  EXPECT_GT(numMaterialized, 100u);
  EXPECT_GT(numSources, 100u);
  EXPECT_GT(numGated, 100u);
  EXPECT_GT(numPassthroughs, 100u);
  EXPECT_GT(numLatencies, 100u);
  EXPECT_GT(numExempt, 50u);
  EXPECT_GT(numReset, 100u);
}

/// Whether `value` reaches, through operations, sources, passthroughs and
/// latency regions, an output or a register (its data or its clock gate):
/// the signals that co-simulation compares.
static bool reachesComparedSignal(Value value,
                                  llvm::DenseMap<Value, bool> &memo) {
  if (auto it = memo.find(value); it != memo.end())
    return it->second;
  bool reaches = false;
  for (OpOperand &use : value.getUses()) {
    Operation *user = use.getOwner();
    if (isa<ReturnOp>(user)) {
      reaches = true;
    } else if (auto stage = dyn_cast<StageOp>(user)) {
      // Operands: the registers, the passthroughs, the clock gates.
      unsigned numRegisters = stage.getRegisters().size();
      unsigned index = use.getOperandNumber();
      if (index < numRegisters ||
          index >= numRegisters + stage.getPassthroughs().size())
        reaches = true;
      else
        reaches = reachesComparedSignal(
            stage.getTargetStage()->getArgument(index), memo);
    } else if (isa<LatencyReturnOp>(user)) {
      reaches = reachesComparedSignal(
          user->getParentOp()->getResult(use.getOperandNumber()), memo);
    } else {
      reaches = llvm::any_of(user->getResults(), [&](Value result) {
        return reachesComparedSignal(result, memo);
      });
    }
    if (reaches)
      break;
  }
  memo[value] = reaches;
  return reaches;
}

static ScheduledPipelineOp getFirstPipeline(ModuleOp module) {
  ScheduledPipelineOp first;
  module.walk([&](ScheduledPipelineOp pipeline) {
    first = pipeline;
    return WalkResult::interrupt();
  });
  return first;
}

/// The first pipeline of `module` after register materialization, which the
/// simulator needs.
static ScheduledPipelineOp materialize(ModuleOp module) {
  PassManager passes(module.getContext());
  passes.addPass(createMaterializeRegistersPass());
  if (failed(passes.run(module)))
    return {};
  return getFirstPipeline(module);
}

/// Marks the operations whose results a run watches, numbered from 0; the
/// mark survives cloning and register materialization.
constexpr llvm::StringLiteral kProbe = "test.probe";

/// The stage of `pipeline` in which `op` computes (inside a latency
/// operation, the stage of that operation).
static unsigned getStageIndex(ScheduledPipelineOp pipeline, Operation *op) {
  Block *block = op->getBlock();
  while (block->getParentOp() != pipeline)
    block = block->getParentOp()->getBlock();
  auto stages = pipeline.getOrderedStages();
  return llvm::find(stages, block) - stages.begin();
}

/// What takes more than one value in a run.
struct Variation {
  /// Per output: over the cycles where done is 1.
  std::vector<bool> outputs;
  /// Per probe: over the cycles where its operation's stage fires.
  std::vector<bool> probes;
};

static Variation getVariation(ScheduledPipelineOp pipeline,
                              const Stimulus &stimulus, unsigned numProbes) {
  FailureOr<Simulator> simulator =
      Simulator::create(pipeline, /*withWires=*/true);
  if (failed(simulator))
    return {};
  // The wires are the results of the operations but constants, in
  // pre-order.
  struct Watched {
    unsigned wire, stage;
  };
  std::vector<Watched> watched(numProbes);
  unsigned numWires = 0;
  pipeline.getBody().walk<WalkOrder::PreOrder>([&](Operation *op) {
    if (auto probe = op->getAttrOfType<IntegerAttr>(kProbe))
      watched[probe.getInt()] = {numWires, getStageIndex(pipeline, op)};
    for (Value result : op->getResults())
      numWires += !isConstant(result);
  });
  EXPECT_EQ(numWires, simulator->getNumWires());
  size_t numOutputs = simulator->getPorts().outputs.size();
  std::vector<std::optional<APInt>> first(numOutputs + numProbes);
  Variation variation{std::vector<bool>(numOutputs, false),
                      std::vector<bool>(numProbes, false)};
  auto record = [&](size_t slot, const APInt &value,
                    std::vector<bool>::reference varies) {
    if (!first[slot])
      first[slot] = value;
    else if (*first[slot] != value)
      varies = true;
  };
  for (size_t cycle = 0; cycle < stimulus.getNumCycles(); ++cycle) {
    stimulus.apply(cycle, *simulator);
    simulator->evaluate();
    for (size_t j = 0; simulator->isDone() && j < numOutputs; ++j)
      record(j, simulator->getOutput(j), variation.outputs[j]);
    for (auto [i, probe] : llvm::enumerate(watched))
      if (simulator->isFiring(probe.stage))
        record(numOutputs + i, simulator->getWireValue(probe.wire),
               variation.probes[i]);
    simulator->clockEdge();
  }
  return variation;
}

/// Whether the runs of `pipeline` and `other`, which have the same control
/// and registers, differ in an output where done is 1 or in a register: what
/// a co-simulation that compares them sees. `other` runs on `otherStimulus`
/// where given.
static bool
runsDiffer(ScheduledPipelineOp pipeline, ScheduledPipelineOp other,
           const Stimulus &stimulus,
           std::optional<ArrayRef<Value>> otherExtraInputs = std::nullopt) {
  FailureOr<Simulator> first = Simulator::create(pipeline);
  FailureOr<Simulator> second = Simulator::create(
      other, /*withWires=*/false, Engine::Interpreted, otherExtraInputs);
  if (failed(first) || failed(second))
    return false;
  for (size_t cycle = 0; cycle < stimulus.getNumCycles(); ++cycle) {
    stimulus.apply(cycle, *first);
    stimulus.apply(cycle, *second);
    for (Simulator *run : {&*first, &*second})
      run->evaluate();
    for (size_t j = 0, e = first->getPorts().outputs.size();
         first->isDone() && j < e; ++j)
      if (first->getOutput(j) != second->getOutput(j))
        return true;
    for (Simulator *run : {&*first, &*second})
      run->clockEdge();
    for (unsigned i = 0, e = first->getNumRegisters(); i < e; ++i)
      if (first->getRegisterValue(i) != second->getRegisterValue(i))
        return true;
  }
  return false;
}

/// Opens every clock gate of `module` for good: each gate becomes its
/// stage's enable, which is 1 whenever the stage fires. The registers stay
/// gated, so that the simulator numbers them as before.
static void openClockGates(ModuleOp module) {
  module.walk([](StageOp stage) {
    Value enable = stage->getBlock()->getArguments().back();
    for (OpOperand &gate : stage.getClockGatesMutable())
      gate.set(enable);
  });
}

/// Flips the lowest bit of what `op` computes, for all its users: the fault
/// of a wrong operator, at its smallest.
static void flipLowestBit(Operation *op) {
  OpBuilder builder = OpBuilder::atBlockBegin(op->getBlock());
  builder.setInsertionPointAfter(op);
  Value result = op->getResult(0);
  Value one = arith::ConstantOp::create(
      builder, op->getLoc(), builder.getIntegerAttr(result.getType(), 1));
  auto flipped = arith::XOrIOp::create(builder, op->getLoc(), result, one);
  result.replaceAllUsesExcept(flipped, flipped);
}

/// The predicate that differs from `predicate` on equal operands only
/// (`ult` and `ule`, ...), or none for `eq` and `ne`.
static std::optional<arith::CmpIPredicate>
getStrictnessTwin(arith::CmpIPredicate predicate) {
  using arith::CmpIPredicate;
  switch (predicate) {
  case CmpIPredicate::slt:
    return CmpIPredicate::sle;
  case CmpIPredicate::sle:
    return CmpIPredicate::slt;
  case CmpIPredicate::sgt:
    return CmpIPredicate::sge;
  case CmpIPredicate::sge:
    return CmpIPredicate::sgt;
  case CmpIPredicate::ult:
    return CmpIPredicate::ule;
  case CmpIPredicate::ule:
    return CmpIPredicate::ult;
  case CmpIPredicate::ugt:
    return CmpIPredicate::uge;
  case CmpIPredicate::uge:
    return CmpIPredicate::ugt;
  default:
    return std::nullopt;
  }
}

/// Whether `value` is a constant at an extreme of its type: 0, 1, all
/// ones, the signed minimum or maximum.
static bool isExtremeConstant(Value value) {
  APInt constant;
  if (!matchPattern(value, m_ConstantInt(&constant)))
    return false;
  return constant.isZero() || constant.isOne() || constant.isAllOnes() ||
         constant.isMinSignedValue() || constant.isMaxSignedValue();
}

/// The operations whose faults the test counts apart.
enum class Watched {
  Other,
  /// A comparison of two values.
  Comparison,
  /// A comparison with an extreme constant, which its ordering's least or
  /// greatest value decides whatever the other operand is.
  ExtremeComparison,
  /// A division that rounds up or down.
  RoundingDivision,
};

static Watched classify(Operation *op) {
  if (auto cmp = dyn_cast<arith::CmpIOp>(op))
    return isExtremeConstant(cmp.getLhs()) || isExtremeConstant(cmp.getRhs())
               ? Watched::ExtremeComparison
               : Watched::Comparison;
  if (isa<arith::CeilDivSIOp, arith::FloorDivSIOp, arith::CeilDivUIOp>(op))
    return Watched::RoundingDivision;
  return Watched::Other;
}

/// Replaces a rounding division by the division that truncates.
static void truncateQuotient(Operation *op) {
  OpBuilder builder(op);
  Value lhs = op->getOperand(0), rhs = op->getOperand(1);
  Value quotient =
      isa<arith::CeilDivUIOp>(op)
          ? arith::DivUIOp::create(builder, op->getLoc(), lhs, rhs).getResult()
          : arith::DivSIOp::create(builder, op->getLoc(), lhs, rhs).getResult();
  op->getResult(0).replaceAllUsesWith(quotient);
  op->erase();
}

/// Plants a fault in `op`: a comparison of two values takes its strictness
/// twin (visible only where the operands are equal), a rounding division
/// truncates, any other operation has the lowest bit of its result flipped
/// (a comparison with an extreme constant gives the other result, as a
/// wrong fold would).
static void plantFault(Operation *op) {
  if (classify(op) == Watched::RoundingDivision)
    return truncateQuotient(op);
  if (auto cmp = dyn_cast<arith::CmpIOp>(op))
    if (classify(op) == Watched::Comparison)
      if (std::optional<arith::CmpIPredicate> twin =
              getStrictnessTwin(cmp.getPredicate()))
        return cmp.setPredicate(*twin);
  flipLowestBit(op);
}

/// The position of `op` in a walk of its module.
static unsigned getWalkIndex(ModuleOp module, Operation *op) {
  unsigned index = 0, found = 0;
  module.walk([&](Operation *visited) {
    if (visited == op)
      found = index;
    ++index;
  });
  return found;
}

static Operation *getOpAtWalkIndex(ModuleOp module, unsigned index) {
  Operation *found = nullptr;
  module.walk([&](Operation *visited) {
    if (index-- == 0)
      found = visited;
  });
  return found;
}

TEST(PipelineGenerator, HardwarePipelinesComputeAndTheirGatesClose) {
  // The pipelines of the co-simulation campaign (`pipeline-generate
  // --hardware --max-pipelines=1`, 512 bytes per seed), on its random
  // stimulus with the extra inputs held: only the data inputs move.
  GeneratorOptions options;
  options.hardwareOps = true;
  options.maxPipelines = 1;
  constexpr unsigned kPipelines = 300, kCycles = 500, kFlipsPerPipeline = 3;
  unsigned numVarying = 0, numDrawn = 0, numReaching = 0, numFlipped = 0,
           numFlipsSeen = 0, numGated = 0, numGatesClosing = 0;
  unsigned numComparisons[10] = {}, numComparisonsSeen[10] = {};
  // Comparisons with an extreme constant and rounding divisions: how many,
  // how many whose result varies while their stage fires, how many whose
  // fault is seen.
  enum { kExtreme, kRounding };
  unsigned numWatched[2] = {}, numWatchedVarying[2] = {},
           numWatchedSeen[2] = {};
  // Outputs of 1 bit, 2 to 64 bits, and wider.
  unsigned numOutputs[3] = {}, numVaryingOutputs[3] = {};
  for (unsigned seed = 1; seed <= kPipelines; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::vector<Operation *> drawn;
    Generated generated = generateVerified(seed, options, &drawn);
    ASSERT_TRUE(generated.module);
    ModuleOp module = *generated.module;
    llvm::DenseMap<Value, bool> memo;
    for (Operation *op : drawn)
      numReaching += reachesComparedSignal(op->getResult(0), memo);
    numDrawn += drawn.size();
    // Where to plant faults: every comparison and rounding division, and a
    // few other operations; the watched ones are probed too.
    llvm::SmallVector<unsigned> flips;
    llvm::SmallVector<unsigned> probeKinds;
    for (auto [i, op] : llvm::enumerate(drawn)) {
      Watched kind = classify(op);
      if (kind == Watched::ExtremeComparison ||
          kind == Watched::RoundingDivision) {
        op->setAttr(kProbe, IntegerAttr::get(IndexType::get(op->getContext()),
                                             probeKinds.size()));
        probeKinds.push_back(kind == Watched::ExtremeComparison ? kExtreme
                                                                : kRounding);
      }
      if (kind != Watched::Other ||
          i % (drawn.size() / kFlipsPerPipeline + 1) == 0)
        flips.push_back(getWalkIndex(module, op));
    }

    OwningOpRef<ModuleOp> reference = module.clone();
    ScheduledPipelineOp pipeline = materialize(*reference);
    ASSERT_TRUE(pipeline);
    FailureOr<Simulator> simulator = Simulator::create(pipeline);
    ASSERT_TRUE(succeeded(simulator));
    Stimulus stimulus =
        makeRandomStimulus(simulator->getPorts(), kCycles, seed);
    Variation variation = getVariation(pipeline, stimulus, probeKinds.size());
    const std::vector<bool> &varies = variation.outputs;
    ASSERT_EQ(varies.size(), simulator->getPorts().outputs.size());
    numVarying += llvm::is_contained(varies, true);
    for (auto [kind, probeVaries] :
         llvm::zip_equal(probeKinds, variation.probes)) {
      ++numWatched[kind];
      numWatchedVarying[kind] += probeVaries;
    }
    for (auto [j, output] : llvm::enumerate(simulator->getPorts().outputs)) {
      unsigned widthClass = output.width == 1 ? 0 : output.width <= 64 ? 1 : 2;
      ++numOutputs[widthClass];
      numVaryingOutputs[widthClass] += varies[j];
    }

    for (unsigned index : flips) {
      OwningOpRef<ModuleOp> faulty = module.clone();
      Operation *op = getOpAtWalkIndex(*faulty, index);
      Watched kind = classify(op);
      std::optional<unsigned> predicate;
      if (auto cmp = dyn_cast<arith::CmpIOp>(op))
        predicate = static_cast<unsigned>(cmp.getPredicate());
      plantFault(op);
      bool seen = runsDiffer(pipeline, materialize(*faulty), stimulus);
      if (kind == Watched::Other || kind == Watched::Comparison) {
        ++numFlipped;
        numFlipsSeen += seen;
      }
      if (kind == Watched::Comparison) {
        ++numComparisons[*predicate];
        numComparisonsSeen[*predicate] += seen;
      } else if (kind != Watched::Other) {
        numWatchedSeen[kind == Watched::ExtremeComparison ? kExtreme
                                                          : kRounding] += seen;
      }
    }

    bool gated = false;
    pipeline->walk(
        [&](StageOp stage) { gated |= !stage.getClockGates().empty(); });
    if (!gated)
      continue;
    OwningOpRef<ModuleOp> ungated = reference->clone();
    openClockGates(*ungated);
    ++numGated;
    numGatesClosing +=
        runsDiffer(pipeline, getFirstPipeline(*ungated), stimulus);
  }

  llvm::outs() << "pipelines with an output that varies: " << numVarying
               << " of " << kPipelines << "\n"
               << "outputs that vary, of 1 bit: " << numVaryingOutputs[0]
               << " of " << numOutputs[0]
               << ", of 2 to 64 bits: " << numVaryingOutputs[1] << " of "
               << numOutputs[1] << ", wider: " << numVaryingOutputs[2] << " of "
               << numOutputs[2] << "\n"
               << "drawn operations that reach an output or a register: "
               << numReaching << " of " << numDrawn << "\n"
               << "drawn operations whose fault (the lowest bit flipped, "
                  "an ordering comparison's strictness swapped) changes an "
                  "output or a register: "
               << numFlipsSeen << " of " << numFlipped << "\n"
               << "pipelines whose clock gates close while their stage "
                  "fires (a register keeps another value): "
               << numGatesClosing << " of " << numGated << " with gates\n"
               << "comparisons with an extreme constant: "
               << numWatched[kExtreme]
               << ", whose result varies while their stage fires: "
               << numWatchedVarying[kExtreme]
               << " (one that its extreme decides cannot), whose result "
                  "inverted changes an output or a register: "
               << numWatchedSeen[kExtreme] << "\n"
               << "divisions rounding up or down: " << numWatched[kRounding]
               << ", whose result varies while their stage fires: "
               << numWatchedVarying[kRounding]
               << ", whose rounding (made truncation) changes an output or a "
                  "register: "
               << numWatchedSeen[kRounding] << "\n"
               << "comparisons of two values that, so changed, change an "
                  "output or a register (eq and ne flipped, the others "
                  "decided by equal operands):";
  for (unsigned predicate = 0; predicate < 10; ++predicate)
    llvm::outs() << ' '
                 << arith::stringifyCmpIPredicate(
                        static_cast<arith::CmpIPredicate>(predicate))
                 << ' ' << numComparisonsSeen[predicate] << '/'
                 << numComparisons[predicate];
  llvm::outs() << "\n";
  EXPECT_GE(numVarying * 10, kPipelines * 9);
  for (unsigned widthClass = 0; widthClass < 3; ++widthClass)
    EXPECT_GE(numVaryingOutputs[widthClass] * 10, numOutputs[widthClass] * 7)
        << "width class " << widthClass;
  EXPECT_GE(numReaching * 10, numDrawn * 9);
  EXPECT_GE(numFlipsSeen * 10, numFlipped * 8);
  EXPECT_GE(numGatesClosing * 10, numGated * 8);
  for (unsigned predicate = 0; predicate < 10; ++predicate)
    EXPECT_GE(numComparisonsSeen[predicate] * 10, numComparisons[predicate] * 6)
        << "predicate " << predicate;
  // Comparisons with extreme constants are drawn, many are decided by the
  // extreme (so a wrong fold shows), the others see both results; rounding
  // divisions are drawn, their quotients vary, and their rounding shows.
  EXPECT_GE(numWatched[kExtreme], 100u);
  EXPECT_GE(numWatchedSeen[kExtreme] * 10, numWatched[kExtreme] * 8);
  EXPECT_GE(numWatchedVarying[kExtreme] * 10, numWatched[kExtreme] * 3);
  EXPECT_GE(numWatched[kRounding], 200u);
  EXPECT_GE(numWatchedVarying[kRounding] * 10, numWatched[kRounding] * 5);
  EXPECT_GE(numWatchedSeen[kRounding] * 10, numWatched[kRounding] * 35 / 10);
}

static unsigned countMarked(ScheduledPipelineOp pipeline) {
  unsigned count = 0;
  pipeline.walk([&](Operation *op) { count += op->hasAttr(kProbe); });
  return count;
}

TEST(PipelineGenerator, PreparationKeepsWhatCampaignPipelinesCompute) {
  // `pipeline-prepare` (materialization, defined arith results, folding)
  // changes nothing that a pipeline delivers: the simulator runs the
  // unprepared pipeline on its own definitions of every operation.
  GeneratorOptions options;
  options.hardwareOps = true;
  options.maxPipelines = 1;
  constexpr unsigned kPipelines = 300, kCycles = 300;
  unsigned numCompared = 0, numExtreme = 0, numExtremeFolded = 0;
  for (unsigned seed = 1; seed <= kPipelines; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    options.smallDivisors = seed % 2;
    std::vector<Operation *> drawn;
    Generated generated = generateVerified(seed, options, &drawn);
    ASSERT_TRUE(generated.module);
    // The comparisons with an extreme constant, marked to see which fold.
    for (Operation *op : drawn)
      if (classify(op) == Watched::ExtremeComparison) {
        op->setAttr(kProbe, UnitAttr::get(op->getContext()));
        ++numExtreme;
      }
    ScheduledPipelineOp pipeline = materialize(*generated.module);
    ASSERT_TRUE(pipeline);
    // Folding may leave an outside value unused: the prepared pipeline
    // keeps the extra inputs, and so the stimulus, of the one it came from.
    OwningOpRef<ModuleOp> prepared = generated.module->clone();
    llvm::SmallVector<Value> extraInputs =
        getExtraInputs(getFirstPipeline(*prepared));
    ASSERT_TRUE(succeeded(runPreparePipeline(*prepared)));
    ScheduledPipelineOp preparedPipeline = getFirstPipeline(*prepared);
    FailureOr<Simulator> simulator = Simulator::create(pipeline);
    ASSERT_TRUE(succeeded(simulator));
    Stimulus stimulus =
        makeRandomStimulus(simulator->getPorts(), kCycles, seed);
    EXPECT_FALSE(runsDiffer(pipeline, preparedPipeline, stimulus, extraInputs));
    ++numCompared;
    numExtremeFolded += countMarked(pipeline) - countMarked(preparedPipeline);
  }
  llvm::outs() << "pipelines that run the same prepared: " << numCompared
               << "; comparisons with an extreme constant: " << numExtreme
               << ", folded: " << numExtremeFolded << "\n";
  EXPECT_EQ(numCompared, kPipelines);
  // Folding sees the comparisons that the extremes decide.
  EXPECT_GE(numExtremeFolded, 50u);
}

TEST(PipelineGenerator, SameBytesGiveSameModuleAndEmptyBytesGiveOne) {
  std::unique_ptr<MLIRContext> context = quarn::fuzz::makeFuzzContext();
  std::vector<uint8_t> bytes = getRandomBytes(7, 256);
  OwningOpRef<ModuleOp> first = generatePipelines(*context, bytes);
  OwningOpRef<ModuleOp> second = generatePipelines(*context, bytes);
  EXPECT_EQ(quarn::fuzz::printOp(*first, true),
            quarn::fuzz::printOp(*second, true));
  OwningOpRef<ModuleOp> empty = generatePipelines(*context, {});
  EXPECT_FALSE(empty->getBody()->empty());
}

} // namespace
