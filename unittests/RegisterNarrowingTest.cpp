//===- RegisterNarrowingTest.cpp - Value ranges and narrowed registers ----===//
//
// Checks the value ranges behind narrowed registers against the simulator,
// which shares no code with them, on the pipelines of the co-simulation
// campaign (`pipeline-generate --hardware`: every supported `arith`
// operation at widths 1 to 130, clock gates, passthroughs, latency regions,
// stalls and resets):
//
// - on 4-bit operands clamped to intervals, every supported operation (and
//   the conditional subtractions that a select refines) gives, for every
//   pair of operands, a result within its range and with its known-zero
//   bits (`ConstantFolder`, which the delay model and the export use) zero;
// - every register holds a value of its argument's range whenever the stage
//   it feeds fires, and every output one of its range at `done`;
// - materialized with narrowed registers, a pipeline gives the same `done`
//   and the same outputs in every cycle as with registers of full width.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"

#include "pipeline/HardwareWidth.h"
#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"
#include "pipeline/Scheduling.h"
#include "pipeline/Simulation/Simulator.h"
#include "pipeline/Simulation/Stimulus.h"
#include "pipeline/ValueRanges.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "llvm/Support/FormatVariadic.h"
#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {

/// Prints what LLVM prints, for a failure message.
template <typename T> static std::string show(const T &printable) {
  std::string text;
  llvm::raw_string_ostream(text) << printable;
  return text;
}

TEST(RegisterWidth, FewestBitsThatExtensionRestores) {
  MLIRContext context;
  Builder builder(&context);
  auto unsignedRange = [](unsigned width, uint64_t low, uint64_t high) {
    return ConstantIntRanges::fromUnsigned(APInt(width, low),
                                           APInt(width, high));
  };
  auto signedRange = [](unsigned width, int64_t low, int64_t high) {
    return ConstantIntRanges::fromSigned(APInt(width, low, /*isSigned=*/true),
                                         APInt(width, high, /*isSigned=*/true));
  };
  struct Case {
    ConstantIntRanges range;
    Type type;
    RegisterWidth expected;
  } cases[] = {
      {unsignedRange(32, 0, 5), builder.getI32Type(), {3, false}},
      {unsignedRange(32, 4, 4), builder.getI32Type(), {3, false}},
      {unsignedRange(32, 0, 0), builder.getI32Type(), {1, false}},
      // Zero extension where both need as many bits.
      {unsignedRange(8, 0, 1), builder.getI8Type(), {1, false}},
      {signedRange(32, -4, 3), builder.getI32Type(), {3, true}},
      {signedRange(32, -1, 0), builder.getI32Type(), {1, true}},
      {signedRange(32, -5, 100), builder.getI32Type(), {8, true}},
      // A range that needs every bit, or all but none of them.
      {signedRange(32, INT32_MIN, 0), builder.getI32Type(), {32, false}},
      {unsignedRange(8, 0, 200), builder.getI8Type(), {8, false}},
      {unsignedRange(1, 0, 1), builder.getI1Type(), {1, false}},
      // `index` keeps its width.
      {unsignedRange(64, 0, 3), builder.getIndexType(), {64, false}},
  };
  for (const Case &c : cases) {
    RegisterWidth width = getRegisterWidth(c.range, c.type);
    EXPECT_EQ(width.width, c.expected.width) << show(c.range) << show(c.type);
    EXPECT_EQ(width.isSigned, c.expected.isSigned)
        << show(c.range) << show(c.type);
  }
}

class RegisterNarrowingTest : public ::testing::Test {
protected:
  RegisterNarrowingTest() {
    context.loadDialect<PipelineDialect, quarn::seq::SeqDialect,
                        arith::ArithDialect, func::FuncDialect>();
  }

  /// The campaign's pipeline of `seed`, with one pipeline per module.
  OwningOpRef<ModuleOp> generate(unsigned seed) {
    GeneratorOptions options;
    options.hardwareOps = true;
    options.maxPipelines = 1;
    OwningOpRef<ModuleOp> module =
        generatePipelines(context, getRandomBytes(seed, 512), options);
    EXPECT_TRUE(succeeded(verify(*module)));
    return module;
  }

  /// Materializes the registers of `module`; returns its pipeline.
  ScheduledPipelineOp materialize(ModuleOp module, bool narrowRegisters) {
    PassManager pm(&context);
    MaterializeRegistersPassOptions options;
    options.narrowRegisters = narrowRegisters;
    pm.addPass(createMaterializeRegistersPass(options));
    EXPECT_TRUE(succeeded(pm.run(module)));
    ScheduledPipelineOp pipeline;
    module.walk([&](ScheduledPipelineOp op) { pipeline = op; });
    return pipeline;
  }

  MLIRContext context;
  static constexpr unsigned kPipelines = 300, kCycles = 300;
};

/// Returns true when `range` holds `value` as an unsigned and as a signed
/// number.
static bool holds(const ConstantIntRanges &range, const APInt &value) {
  return range.umin().ule(value) && value.ule(range.umax()) &&
         range.smin().sle(value) && value.sle(range.smax());
}

/// Returns true when `range` excludes some value of its width.
static bool isBounded(const ConstantIntRanges &range) {
  unsigned width = range.umin().getBitWidth();
  return !range.umin().isZero() || !range.umax().isAllOnes() ||
         !range.smin().isMinSignedValue() || !range.smax().isMaxSignedValue() ||
         width == 0;
}

/// An operation on 4-bit `%x` and `%y` whose range is checked, with the
/// type of its result.
struct CheckedOp {
  std::string text, type;
};

/// Every supported operation, and selects between a difference and another
/// value on every comparison of the same or the swapped operands (the
/// differences are `%xy` and `%yx`, the comparisons named by predicate).
static std::vector<CheckedOp> getRangeCheckedOps() {
  std::vector<CheckedOp> ops;
  for (const char *name :
       {"addi",      "subi",      "muli",       "divui", "divsi",
        "ceildivui", "ceildivsi", "floordivsi", "remui", "remsi",
        "andi",      "ori",       "xori",       "shli",  "shrui",
        "shrsi",     "minsi",     "minui",      "maxsi", "maxui"})
    ops.push_back({llvm::formatv("arith.{0} %x, %y : i4", name), "i4"});
  // Flags that would make a wrapped or inexact result poison, which the
  // pipeline defines.
  for (const char *flagged :
       {"addi %x, %y overflow<nsw, nuw>", "subi %x, %y overflow<nuw>",
        "muli %x, %y overflow<nsw>", "shli %x, %y overflow<nuw>",
        "shrui %x, %y exact", "divsi %x, %y exact"})
    ops.push_back({llvm::formatv("arith.{0} : i4", flagged), "i4"});
  ops.push_back({"arith.extui %x : i4 to i6", "i6"});
  ops.push_back({"arith.extsi %x : i4 to i6", "i6"});
  ops.push_back({"arith.trunci %x : i4 to i2", "i2"});
  ops.push_back({"arith.select %c, %x, %y : i4", "i4"});
  for (unsigned predicate = 0; predicate < 10; ++predicate) {
    llvm::StringRef name =
        arith::stringifyCmpIPredicate(arith::CmpIPredicate(predicate));
    ops.push_back({llvm::formatv("arith.cmpi {0}, %x, %y : i4", name), "i1"});
    for (const char *difference : {"%xy", "%yx"}) {
      ops.push_back(
          {llvm::formatv("arith.select %{0}, {1}, %x : i4", name, difference),
           "i4"});
      ops.push_back(
          {llvm::formatv("arith.select %{0}, %y, {1} : i4", name, difference),
           "i4"});
    }
  }
  return ops;
}

/// An unscheduled pipeline of inputs `a` and `b` (4 bits) that clamps them
/// into `%x` and `%y` with `clampX` and `clampY` (operations on `%a`, `%b`)
/// and outputs the results of `ops`.
static std::string makeRangeCheck(llvm::ArrayRef<CheckedOp> ops,
                                  const std::string &clampX,
                                  const std::string &clampY) {
  std::string body, outputs, results, types;
  llvm::raw_string_ostream os(body);
  os << clampX << clampY
     << "%c = arith.trunci %a : i4 to i1\n"
        "%xy = arith.subi %x, %y : i4\n"
        "%yx = arith.subi %y, %x : i4\n";
  for (unsigned predicate = 0; predicate < 10; ++predicate)
    os << llvm::formatv(
        "%{0} = arith.cmpi {0}, %x, %y : i4\n",
        arith::stringifyCmpIPredicate(arith::CmpIPredicate(predicate)));
  for (auto [i, op] : llvm::enumerate(ops)) {
    os << "%r" << i << " = " << op.text << "\n";
    llvm::StringRef comma = i ? ", " : "";
    outputs += llvm::formatv("{0}o{1} : {2}", comma, i, op.type);
    results += llvm::formatv("{0}%r{1}", comma, i);
    types += llvm::formatv("{0}{1}", comma, op.type);
  }
  return llvm::formatv(
      "func.func @f(%i: i4, %j: i4, %clk: !seq.clock, %go: i1) {{\n"
      "  %o:{0}, %d = pipeline.unscheduled(%a = %i : i4, %b = %j : i4) "
      "clock(%clk) go(%go) entryEn(%e) -> ({1}) {{\n{2}"
      "  pipeline.return {3} : {4}\n  }\n  return\n}\n",
      ops.size(), outputs, body, results, types);
}

TEST_F(RegisterNarrowingTest, RangesHoldEveryResultOnSmallOperands) {
  // Operands clamped to unsigned intervals (maxui, then minui) or signed
  // ones (maxsi, minsi), whose bounds the analysis knows exactly, or masked
  // to their low bits (andi), which known bits see too.
  struct Interval {
    const char *kind;
    int low, high;
  } intervals[] = {
      {"u", 0, 0},  {"u", 0, 3},   {"u", 1, 3},  {"u", 5, 9}, {"u", 8, 15},
      {"u", 0, 15}, {"s", -8, -1}, {"s", -3, 2}, {"m", 0, 3}, {"m", 0, 7},
  };
  auto clamp = [](const char *name, const char *input,
                  const Interval &interval) {
    if (llvm::StringRef(interval.kind) == "m")
      return llvm::formatv("%{0}mask = arith.constant {2} : i4\n"
                           "%{0} = arith.andi %{1}, %{0}mask : i4\n",
                           name, input, interval.high)
          .str();
    return llvm::formatv("%{0}low = arith.constant {2} : i4\n"
                         "%{0}high = arith.constant {3} : i4\n"
                         "%{0}up = arith.max{4}i %{1}, %{0}low : i4\n"
                         "%{0} = arith.min{4}i %{0}up, %{0}high : i4\n",
                         name, input, interval.low, interval.high,
                         interval.kind)
        .str();
  };
  std::vector<CheckedOp> ops = getRangeCheckedOps();
  unsigned checked = 0, bounded = 0, withZeros = 0;
  for (const Interval &xi : intervals) {
    for (const Interval &yi : intervals) {
      std::string text =
          makeRangeCheck(ops, clamp("x", "a", xi), clamp("y", "b", yi));
      OwningOpRef<ModuleOp> module =
          parseSourceString<ModuleOp>(text, &context);
      ASSERT_TRUE(module) << text;
      UnscheduledPipelineOp pipeline;
      module->walk([&](UnscheduledPipelineOp op) { pipeline = op; });
      ValueRanges ranges(pipeline);
      ConstantFolder constants;
      std::vector<ConstantIntRanges> expected;
      std::vector<APInt> zeros;
      for (Value result :
           pipeline.getBody().front().getTerminator()->getOperands()) {
        expected.push_back(ranges.getRange(result));
        bounded += isBounded(expected.back());
        zeros.push_back(constants.getKnownBits(result).Zero);
        withZeros += !zeros.back().isZero();
      }
      FailureOr<sim::UntimedEvaluator> evaluator =
          sim::UntimedEvaluator::create(pipeline);
      ASSERT_TRUE(succeeded(evaluator));
      for (uint64_t a = 0; a < 16; ++a) {
        for (uint64_t b = 0; b < 16; ++b) {
          evaluator->setInput(0, a);
          evaluator->setInput(1, b);
          evaluator->evaluate();
          for (auto [i, range] : llvm::enumerate(expected)) {
            APInt value = evaluator->getOutput(i);
            ++checked;
            ASSERT_TRUE(holds(range, value))
                << ops[i].text << " on x in [" << xi.low << ", " << xi.high
                << "], y in [" << yi.low << ", " << yi.high << "], a = " << a
                << ", b = " << b << ": " << show(value) << " outside "
                << show(range);
            ASSERT_TRUE((value & zeros[i]).isZero())
                << ops[i].text << " on x in [" << xi.low << ", " << xi.high
                << "], y in [" << yi.low << ", " << yi.high << "], a = " << a
                << ", b = " << b << ": " << show(value)
                << " has a one where bits " << show(zeros[i])
                << " are known zero";
          }
        }
      }
    }
  }
  std::printf("value ranges: %u results of small operands checked; %u of %zu "
              "ranges bounded, %u with known-zero bits\n",
              checked, bounded,
              ops.size() * std::size(intervals) * std::size(intervals),
              withZeros);
}

TEST_F(RegisterNarrowingTest, RangesHoldInEverySimulatedCycle) {
  unsigned checked = 0, bounded = 0;
  for (unsigned seed = 1; seed <= kPipelines; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    OwningOpRef<ModuleOp> module = generate(seed);
    ScheduledPipelineOp pipeline = materialize(*module, false);
    ASSERT_TRUE(pipeline);
    ValueRanges ranges(pipeline);

    // Without their names, registers are named after their place, which
    // finds them among the simulator's.
    pipeline.walk([](StageOp stage) { stage.removeRegisterNamesAttr(); });
    FailureOr<sim::Simulator> simulator = sim::Simulator::create(pipeline);
    ASSERT_TRUE(succeeded(simulator));
    llvm::StringMap<unsigned> simulated;
    for (unsigned i = 0, e = simulator->getNumRegisters(); i < e; ++i)
      simulated[simulator->getRegisterName(i)] = i;

    // Each register with the stage it feeds and the range of the argument
    // that receives it there.
    struct Register {
      unsigned index, stage;
      ConstantIntRanges range;
    };
    std::vector<Register> registers;
    llvm::SmallVector<Block *> stages = pipeline.getOrderedStages();
    for (auto [index, stage] : llvm::enumerate(stages)) {
      auto terminator = dyn_cast<StageOp>(stage->getTerminator());
      if (!terminator)
        continue;
      Block *target = terminator.getTargetStage();
      for (unsigned i = 0, e = terminator.getRegisters().size(); i < e; ++i) {
        std::string name = getTransferName({}, TransferKind::Register, i,
                                           target->computeBlockNumber());
        ASSERT_TRUE(simulated.contains(name)) << name;
        registers.push_back({simulated.lookup(name), unsigned(index) + 1,
                             ranges.getRange(target->getArgument(i))});
        bounded += isBounded(registers.back().range);
      }
    }
    auto returnOp = cast<ReturnOp>(stages.back()->getTerminator());
    std::vector<ConstantIntRanges> outputs;
    for (Value output : returnOp.getInputs())
      outputs.push_back(ranges.getRange(output));

    sim::Stimulus stimulus =
        sim::makeRandomStimulus(simulator->getPorts(), kCycles, seed);
    for (size_t cycle = 0; cycle < kCycles; ++cycle) {
      stimulus.apply(cycle, *simulator);
      simulator->evaluate();
      for (const Register &reg : registers) {
        if (reg.range.umin().getBitWidth() == 0 ||
            !simulator->isFiring(reg.stage))
          continue;
        ++checked;
        APInt value = simulator->getRegisterValue(reg.index);
        ASSERT_EQ(value.getBitWidth(), reg.range.umin().getBitWidth());
        ASSERT_TRUE(holds(reg.range, value))
            << "register " << simulator->getRegisterName(reg.index).str()
            << " holds " << show(value) << " outside " << show(reg.range)
            << " in cycle " << cycle;
      }
      for (auto [index, range] : llvm::enumerate(outputs)) {
        if (range.umin().getBitWidth() == 0 || !simulator->isDone())
          continue;
        ++checked;
        APInt value = simulator->getOutput(index);
        ASSERT_EQ(value.getBitWidth(), range.umin().getBitWidth());
        ASSERT_TRUE(holds(range, value))
            << "output " << index << " is " << show(value) << " outside "
            << show(range) << " in cycle " << cycle;
      }
      simulator->clockEdge();
    }
  }
  std::printf("value ranges: %u register and output values checked; %u "
              "registers of bounded range\n",
              checked, bounded);
  EXPECT_GT(bounded, kPipelines / 2);
}

TEST_F(RegisterNarrowingTest, NarrowedRegistersChangeNoCycle) {
  uint64_t fullBits = 0, narrowBits = 0;
  unsigned narrowedPipelines = 0, compared = 0;
  auto countBits = [](ScheduledPipelineOp pipeline) {
    uint64_t bits = 0;
    pipeline.walk([&](StageOp stage) {
      for (Value reg : stage.getRegisters())
        bits += getHardwareWidth(reg.getType());
    });
    return bits;
  };
  for (unsigned seed = 1; seed <= kPipelines; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    OwningOpRef<ModuleOp> module = generate(seed);
    OwningOpRef<ModuleOp> narrowModule = module->clone();
    ScheduledPipelineOp full = materialize(*module, false);
    ScheduledPipelineOp narrow = materialize(*narrowModule, true);
    ASSERT_TRUE(full && narrow);
    ASSERT_TRUE(succeeded(verify(narrow)));
    uint64_t bits = countBits(full), narrowed = countBits(narrow);
    EXPECT_LE(narrowed, bits);
    fullBits += bits;
    narrowBits += narrowed;
    if (narrowed == bits)
      continue;
    ++narrowedPipelines;

    FailureOr<sim::Simulator> first = sim::Simulator::create(full);
    FailureOr<sim::Simulator> second = sim::Simulator::create(narrow);
    ASSERT_TRUE(succeeded(first) && succeeded(second));
    sim::Stimulus stimulus =
        sim::makeRandomStimulus(first->getPorts(), kCycles, seed);
    for (size_t cycle = 0; cycle < kCycles; ++cycle) {
      for (sim::Simulator *run : {&*first, &*second}) {
        stimulus.apply(cycle, *run);
        run->evaluate();
      }
      ASSERT_EQ(first->isDone(), second->isDone()) << "cycle " << cycle;
      // Every wire is the same in every cycle, the outputs included.
      for (unsigned j = 0, e = first->getPorts().outputs.size(); j < e; ++j)
        ASSERT_EQ(first->getOutput(j), second->getOutput(j))
            << "output " << j << " in cycle " << cycle;
      compared += first->isDone();
      for (sim::Simulator *run : {&*first, &*second})
        run->clockEdge();
    }
  }
  std::printf("narrowed registers: %llu of %llu bits kept; %u pipelines "
              "narrowed, %u items compared\n",
              (unsigned long long)narrowBits, (unsigned long long)fullBits,
              narrowedPipelines, compared);
  EXPECT_GT(narrowedPipelines, kPipelines / 10);
}

} // namespace
