//===- SimulationTest.cpp - Cycle semantics of the simulator --------------===//
//
// Small pipelines driven cycle by cycle, each showing one rule of
// docs/Semantics.md: holds, bubbles and losses, resets, clock gates, latency
// registers (also past the last stage), stage-invariant wires, passthrough
// chains and values wider than 64 bits. Also: the word and APInt paths of
// every operation agree, and the VCD waveform reads back to the simulated
// values.
//
//===----------------------------------------------------------------------===//

#include "../lib/pipeline/Simulation/ArithSemantics.h"
#include "pipeline/PipelineOps.h"
#include "pipeline/Simulation/Simulator.h"
#include "pipeline/Simulation/Stimulus.h"
#include "pipeline/Simulation/Trace.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/UB/IR/UBOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Parser/Parser.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringMap.h"

#include <gtest/gtest.h>

#include <random>

using namespace mlir;
using namespace quarn::pipeline;
using namespace quarn::pipeline::sim;

namespace {

/// The control inputs and data inputs of one cycle.
struct Cycle {
  // The fields are filled by position in go, stall, reset, inputs order, and trailing ones may be
  // left out. So {false} is a cycle that offers no item, {false, true} is a stalled one, and
  // {true, true, false, {11}} offers 11 during a stall.
  bool go = false, stall = false, reset = false;
  std::vector<uint64_t> inputs = {};
};

/// What a run saw: the outputs of each cycle (empty when done is 0) and the
/// items lost and flushed, as (cycle, stage, item).
struct Trace : CycleObserver {
  // One row per observed cycle, so the index into outputs is the cycle number. The tests rely on
  // this to check both when a value appears and that nothing appears in the other cycles.
  std::vector<std::vector<uint64_t>> outputs;
  // Events are kept in the order they are reported, and the tests compare whole vectors, so that
  // order is part of what they check.
  std::vector<std::array<uint64_t, 3>> lost, flushed;

  // The row is added before done is tested. A cycle without a result thus leaves an empty row and
  // does not shift the later ones.
  void onCycle(const Simulator &simulator) override {
    outputs.emplace_back();
    if (simulator.isDone())
      for (unsigned j = 0; j < simulator.getPorts().outputs.size(); ++j)
        outputs.back().push_back(simulator.getOutputWord(j));
  }
  // Items are known by a running number, not by their data: the first accepted item is 0, so {1,
  // 0, 1} means that in cycle 1 stage 0 lost the second item.
  void onLost(uint64_t cycle, unsigned stage, uint64_t item) override {
    lost.push_back({cycle, stage, item});
  }
  void onFlushed(uint64_t cycle, unsigned stage, uint64_t item) override {
    flushed.push_back({cycle, stage, item});
  }
};

// Owns the context and the parsed module on which the simulators of a test work. Tests that only
// need outputs and events call run; those that look at registers, wires or wide values call parse
// and drive a Simulator themselves.
class SimulationTest : public ::testing::Test {
protected:
  // The dialects must be loaded before a test text that uses their operations and types is parsed.
  // A test that needs another one loads it itself before calling parse, as the poison test does
  // with the UB dialect.
  SimulationTest() {
    context.loadDialect<PipelineDialect, quarn::seq::SeqDialect,
                        arith::ArithDialect, func::FuncDialect>();
  }

  /// Parses `text` and returns its first pipeline.
  PipelineOpInterface parse(llvm::StringRef text, bool verify = true) {
    // The module is stored in the fixture because the returned interface only points into it. A
    // second parse destroys the previous module, so a pipeline or simulator from an earlier call
    // must not be used after it.
    module = parseSourceString<ModuleOp>(text, ParserConfig(&context, verify));
    if (!module)
      return nullptr;
    PipelineOpInterface found = nullptr;
    // The callback returns nothing and so cannot stop the walk; the check on found is what keeps
    // the first match. If the text has no pipeline, the result is null and callers must test it.
    module->walk([&](PipelineOpInterface op) {
      if (!found)
        found = op;
    });
    return found;
  }

  /// Simulates the first pipeline of `text` on `cycles`.
  Trace run(llvm::StringRef text, llvm::ArrayRef<Cycle> cycles,
            bool verify = true) {
    Trace trace;
    PipelineOpInterface pipeline = parse(text, verify);
    // EXPECT is used with an explicit return because the ASSERT macros only work in functions
    // returning void. On failure the caller gets an empty trace, so its own comparison with
    // expected outputs fails too.
    EXPECT_TRUE(pipeline);
    if (!pipeline)
      return trace;
    FailureOr<Simulator> simulator = Simulator::create(pipeline);
    EXPECT_TRUE(succeeded(simulator));
    if (failed(simulator))
      return trace;
    // The simulator holds a plain pointer to the trace, which works here because both live until
    // the last step of this function.
    simulator->addObserver(&trace);
    // Controls and inputs are set before step, so they belong to the cycle that step simulates.
    // Controls are written in each cycle, but an input not listed in cycle.inputs is not set
    // again.
    for (const Cycle &cycle : cycles) {
      simulator->setGo(cycle.go);
      simulator->setStall(cycle.stall);
      simulator->setReset(cycle.reset);
      for (auto [i, value] : llvm::enumerate(cycle.inputs))
        simulator->setInput(i, value);
      simulator->step();
    }
    return trace;
  }

  // Declared before the module so that it is destroyed after it: the operations in the module
  // refer to types and attributes owned by the context.
  MLIRContext context;
  OwningOpRef<ModuleOp> module;
};

using Outputs = std::vector<std::vector<uint64_t>>;
using Events = std::vector<std::array<uint64_t, 3>>;

// Three stages; stage 0 is exempt, so a stall drops the item stage 0 hands
// to the held stage 1 (and keeps the one stage 1 holds).
constexpr llvm::StringLiteral kExemptEntry = R"mlir(
func.func @f(%x: i8, %clk: !seq.clock, %go: i1, %stall: i1) -> i8 {
  %o, %d = pipeline.scheduled "loss"(%a = %x : i8) stall(%stall) clock(%clk)
      go(%go) entryEn(%e0) {stallability = [false, true]} -> (out : i8) {
    pipeline.stage ^bb1 regs(%a : i8)
  ^bb1(%r1: i8, %e1: i1):
    pipeline.stage ^bb2 regs(%r1 : i8)
  ^bb2(%r2: i8, %e2: i1):
    pipeline.return %r2 : i8
  }
  return %o : i8
}
)mlir";

// 10 enters in cycle 0 and would leave in cycle 2, but the stall in cycle 1 holds it in stage 1
// until cycle 3. In that same cycle the exempt stage 0 still fires, and 11, item 1, finds stage 1
// occupied and held. 12 enters in cycle 2 and leaves in cycle 4, directly behind 10.
TEST_F(SimulationTest, ExemptEntryStageLosesTheItemItHandsToAHeldStage) {
  Trace trace = run(kExemptEntry, {{true, false, false, {10}},
                                   {true, true, false, {11}},
                                   {true, false, false, {12}},
                                   {false},
                                   {false}});
  // Three items entered and two come out; the missing 11 must show up in lost and not in flushed,
  // as no reset is involved.
  EXPECT_EQ(trace.outputs, (Outputs{{}, {}, {}, {10}, {12}}));
  EXPECT_EQ(trace.lost, (Events{{1, 0, 1}}));
  EXPECT_TRUE(trace.flushed.empty());
}

// Three stages that all follow the stall, with a reset.
constexpr llvm::StringLiteral kStallAndReset = R"mlir(
func.func @f(%x: i8, %clk: !seq.clock, %go: i1, %stall: i1, %rst: i1) -> i8 {
  %o, %d = pipeline.scheduled(%a = %x : i8) stall(%stall) clock(%clk)
      reset(%rst) go(%go) entryEn(%e0) -> (out : i8) {
    pipeline.stage ^bb1 regs(%a : i8)
  ^bb1(%r1: i8, %e1: i1):
    pipeline.stage ^bb2 regs(%r1 : i8)
  ^bb2(%r2: i8, %e2: i1):
    pipeline.return %r2 : i8
  }
  return %o : i8
}
)mlir";

// Compares the simulator's view of a stall with the stall kind the operation itself computes for
// each stage, so the expected holds are not written out by hand here.
TEST_F(SimulationTest, StallHoldsExactlyTheStagesThatFollowIt) {
  // Six stages with every pattern of exempt stages that matters: none, the
  // entry, a middle one, the last with an entry, two.
  const char *const kStallabilities[] = {
      "true, true, true, true, true",  "false, true, true, true, true",
      "true, false, true, true, true", "true, true, true, false, true",
      "true, true, true, true, false", "false, true, false, true, true"};
  // Each list has five entries for six stages: the last stage has no entry of its own, and its
  // kind comes from getStageKind like the others.
  for (const char *stallability : kStallabilities) {
    std::string text =
        "func.func @f(%clk: !seq.clock, %go: i1, %s: i1) {\n"
        "  %d = pipeline.scheduled() stall(%s) clock(%clk) go(%go) "
        "entryEn(%e) {stallability = [" +
        std::string(stallability) + "]} -> () {\n";
    // Each round closes block k with a jump to block k + 1 and opens that block with its enable
    // argument %e1 to %e5. After five rounds the text is in the sixth stage, which the return
    // below closes.
    for (int k = 0; k < 5; ++k)
      text += "    pipeline.stage ^bb" + std::to_string(k + 1) + "\n  ^bb" +
              std::to_string(k + 1) + "(%e" + std::to_string(k + 1) +
              ": i1):\n";
    text += "    pipeline.return\n  }\n  return\n}\n";
    // The concrete operation type is needed for getStageKind, which is called below. The cast
    // accepts null, so a text that does not parse fails the assertion and prints the text.
    auto pipeline = dyn_cast_or_null<ScheduledPipelineOp>(parse(text));
    ASSERT_TRUE(pipeline) << text;
    FailureOr<Simulator> simulator = Simulator::create(pipeline);
    ASSERT_TRUE(succeeded(simulator));
    // Holds are worked out from the current controls alone, so evaluate is enough and no clock
    // edge is needed. Go stays unset, which means a stage counts as held even without an item in
    // it.
    simulator->setStall(true);
    simulator->evaluate();
    for (unsigned k = 0; k < 6; ++k)
      EXPECT_EQ(simulator->isHeld(k),
                pipeline.getStageKind(k) == StageStallKind::FollowsStall)
          << stallability << ", stage " << k;
  }
}

// 1 spends cycles 1 and 2 in stage 1 because of the first stall and leaves in cycle 3. 2 is
// offered again in cycle 2, when it is accepted, and reaches the last stage in cycle 4. The stall
// there keeps done low, so it comes out in cycle 5, once only.
TEST_F(SimulationTest, HoldKeepsItemsAndLeavesBubblesBehindNothing) {
  // A stall holds every stage: the item at the inputs waits, nothing moves.
  Trace trace = run(kStallAndReset, {{true, false, false, {1}},
                                     {true, true, false, {2}},
                                     {true, false, false, {2}},
                                     {false},
                                     {false, true},
                                     {false}});
  EXPECT_EQ(trace.outputs, (Outputs{{}, {}, {}, {1}, {}, {2}}));
  EXPECT_TRUE(trace.lost.empty());
}

// In cycle 2 items 1 and 0 sit in stages 1 and 2 and are flushed, while the waiting 3 gets no
// number. Hence 4 becomes item 2, and 5, accepted in the reset cycle 4, becomes item 3. That reset
// flushes item 3 from stage 0 and item 2 from stage 1.
TEST_F(SimulationTest, ResetFlushesHeldAndJustAcceptedItemsButNotDelivered) {
  Trace trace = run(kStallAndReset, {{true, false, false, {1}},
                                     {true, false, false, {2}},
                                     // Held everywhere and reset: stages 1
                                     // and 2 are flushed; stage 0 holds its
                                     // item, which is thus not accepted.
                                     {true, true, true, {3}},
                                     {true, false, false, {4}},
                                     {true, false, true, {5}},
                                     {false},
                                     {false},
                                     {false}});
  // An item in the last stage is not delivered in cycle 2, although it has arrived there, because
  // the stall holds that stage. Without the stall it would count as delivered, as the second run
  // shows.
  EXPECT_EQ(trace.outputs, (Outputs{{}, {}, {}, {}, {}, {}, {}, {}}));
  EXPECT_EQ(trace.flushed,
            (Events{{2, 1, 1}, {2, 2, 0}, {4, 0, 3}, {4, 1, 2}}));

  // An item in the last stage during a reset cycle is delivered.
  Trace delivered =
      run(kStallAndReset,
          {{true, false, false, {7}}, {false}, {false, false, true}, {false}});
  // 7 reaches the last stage in cycle 2, the reset cycle. Nothing holds it, so done is high and
  // the item has left before the reset could flush it.
  EXPECT_EQ(delivered.outputs, (Outputs{{}, {}, {7}, {}}));
  EXPECT_TRUE(delivered.flushed.empty());
}

// Both registers take %a, but one loads only when %b and the stage enable are 1. In cycle 1 the
// gate is 0, so cycle 2 shows the old 5 beside the new 6. In cycle 2 the gate opens again and both
// show 7 in cycle 3.
TEST_F(SimulationTest, ClockGatedRegisterKeepsItsValue) {
  constexpr llvm::StringLiteral kGated = R"mlir(
func.func @f(%x: i8, %g: i1, %clk: !seq.clock, %go: i1) -> (i8, i8) {
  %o:2, %d = pipeline.scheduled(%a = %x : i8, %b = %g : i1) clock(%clk)
      go(%go) entryEn(%e0) -> (gated : i8, plain : i8) {
    pipeline.stage ^bb1 regs(%a : i8 gated by [%b, %e0], %a : i8)
  ^bb1(%r: i8, %p: i8, %e1: i1):
    pipeline.return %r, %p : i8, i8
  }
  return %o#0, %o#1 : i8, i8
}
)mlir";
  Trace trace = run(kGated, {{true, false, false, {5, 1}},
                             {true, false, false, {6, 0}},
                             {true, false, false, {7, 1}},
                             {false, false, false, {8, 1}},
                             {false}});
  // The last input, 8 with an open gate, comes without go. No item carries it, so done is 0 in
  // cycle 4 and the row is empty.
  EXPECT_EQ(trace.outputs, (Outputs{{}, {5, 5}, {5, 6}, {7, 7}, {}}));
}

// A latency of 2 in stage 0 of a three-stage pipeline that stalls: the
// latency registers move with the items, so each item meets its own
// product in stage 2.
constexpr llvm::StringLiteral kLatency = R"mlir(
func.func @f(%x: i16, %clk: !seq.clock, %go: i1, %stall: i1) -> i16 {
  %o, %d = pipeline.scheduled(%a = %x : i16) stall(%stall) clock(%clk)
      go(%go) entryEn(%e0) -> (out : i16) {
    %sq = pipeline.latency 2 -> (i16) {
      %m = arith.muli %a, %a : i16
      pipeline.latency.return %m : i16
    }
    pipeline.stage ^bb1 regs("a1" = %a : i16) pass(%sq : i16)
  ^bb1(%a1: i16, %sq1: i16, %e1: i1):
    pipeline.stage ^bb2 regs("a2" = %a1 : i16) pass(%sq1 : i16)
  ^bb2(%a2: i16, %sq2: i16, %e2: i1):
    %r = arith.addi %sq2, %a2 : i16
    pipeline.return %r : i16
  }
  return %o : i16
}
)mlir";

// The output is x * x + x, so a product paired with the wrong item would show: 2 gives 6, 3 gives
// 12, 5 gives 30. The stall in cycle 1 hits 2 in stage 1, the one in cycle 3 hits it in stage 2.
// The gap before 5 checks that bubbles do not break the pairing either.
TEST_F(SimulationTest, LatencyRegistersMoveWithTheirItems) {
  Trace trace = run(kLatency, {{true, false, false, {2}},
                               {true, true, false, {3}},
                               {true, false, false, {3}},
                               {false, true},
                               {false},
                               {true, false, false, {5}},
                               {false},
                               {false}});
  // A result computed as 9 + 2 or 4 + 3 would mean that the latency registers had moved during a
  // stall while the stage registers held, or the other way round.
  EXPECT_EQ(trace.outputs, (Outputs{{}, {}, {}, {}, {6}, {12}, {}, {30}}));
}

// Two stages give done from cycle 1 on, but the latency of 3 needs three register steps. The
// output in cycle t is thus the input of cycle t - 3: 10 in cycle 3, 11 in cycle 4. Cycles 1 and 2
// show the 0 that the latency registers start with.
TEST_F(SimulationTest, LatencyPastTheLastStageShiftsThroughEmptyStages) {
  // The result, read through a passthrough before it is available, is the
  // body's value for the item three stages back along the extended chain.
  constexpr llvm::StringLiteral kPastTheEnd = R"mlir(
func.func @f(%x: i8, %clk: !seq.clock, %go: i1) -> i8 {
  %o, %d = pipeline.scheduled(%a = %x : i8) clock(%clk) go(%go)
      entryEn(%e0) -> (out : i8) {
    %l = pipeline.latency 3 -> (i8) {
      pipeline.latency.return %a : i8
    }
    pipeline.stage ^bb1 pass(%l : i8)
  ^bb1(%l1: i8, %e1: i1):
    pipeline.return %l1 : i8
  }
  return %o : i8
}
)mlir";
  std::vector<Cycle> cycles;
  // A new value in each cycle makes the distance visible: the output alone tells from which cycle
  // it came.
  for (uint64_t t = 0; t < 6; ++t)
    cycles.push_back({true, false, false, {10 + t}});
  Trace trace = run(kPastTheEnd, cycles);
  EXPECT_EQ(trace.outputs, (Outputs{{}, {0}, {0}, {10}, {11}, {12}}));
}

// %y is not an argument of the pipeline but a value captured from the function. The simulator
// offers it as an extra input after the declared ones, which is why it has index 1 here.
TEST_F(SimulationTest, StageInvariantValuesAreWiresInEveryStage) {
  // %t is computed in stage 0 only from an outside value and used in stages
  // 0 and 1; %v, computed in stage 1 from %t and the outside value, is used
  // in stage 2. The verifier accepts both uses, and each stage sees the
  // value of its own cycle: the outside value changes while the item is in
  // flight.
  constexpr llvm::StringLiteral kInvariant = R"mlir(
func.func @f(%x: i8, %y: i8, %clk: !seq.clock, %go: i1) -> i8 {
  %o, %d = pipeline.scheduled(%a = %x : i8) clock(%clk) go(%go)
      entryEn(%e0) -> (out : i8) {
    %t = arith.muli %y, %y : i8
    %u = arith.addi %a, %t : i8
    pipeline.stage ^bb1 regs(%u : i8)
  ^bb1(%ur: i8, %e1: i1):
    %v = arith.xori %t, %y : i8
    %w = arith.subi %ur, %t : i8
    pipeline.stage ^bb2 regs(%w : i8)
  ^bb2(%wr: i8, %e2: i1):
    %r = arith.addi %wr, %v : i8
    pipeline.return %r : i8
  }
  return %o : i8
}
)mlir";
  PipelineOpInterface pipeline = parse(kInvariant);
  ASSERT_TRUE(pipeline);
  FailureOr<Simulator> simulator = Simulator::create(pipeline);
  ASSERT_TRUE(succeeded(simulator));
  ASSERT_EQ(simulator->getPorts().inputs.size(), 2u);
  EXPECT_EQ(simulator->getPorts().inputs[1].name, "ext0");
  simulator->setGo(true);
  // Input 0 is set once and stays 7. Only stage 0 reads it, in the first cycle, and from there on
  // the item lives in the registers.
  simulator->setInput(0, 7);
  // Two steps bring the item to the last stage. Go is dropped after the first one, so a single
  // item is in flight and done can only belong to it.
  for (uint64_t y : {3, 2}) {
    simulator->setInput(1, y);
    simulator->step();
    simulator->setGo(false);
  }
  simulator->setInput(1, 5);
  // Evaluates the third cycle without ending it: the wires see y = 5 while the registers still
  // hold the item in stage 2.
  simulator->evaluate();
  ASSERT_TRUE(simulator->isDone());
  // Stage 0 with y = 3: 7 + 9; stage 1 with y = 2: 16 - 4; stage 2 with
  // y = 5: 12 + (25 ^ 5).
  EXPECT_EQ(simulator->getOutputWord(0), 12u + (25u ^ 5u));
}

// The entry jumps to ^bb2, which jumps to ^bb1. ^bb2 is the third block in the text, so its
// register is s2_reg0 although it belongs to stage 1. ^bb1 is the second block, and its unnamed
// second register is s1_reg1.
TEST_F(SimulationTest, RegistersCarryTheirPrintedNames) {
  // The blocks are not in stage order, so a position-based fallback name
  // differs from one by stage index.
  constexpr llvm::StringLiteral kShuffled = R"mlir(
func.func @f(%x: i8, %clk: !seq.clock, %go: i1) -> i8 {
  %o, %d = pipeline.scheduled(%a = %x : i8) clock(%clk) go(%go)
      entryEn(%e0) -> (out : i8) {
    pipeline.stage ^bb2 regs(%a : i8)
  ^bb1(%p: i8, %q: i8, %e2: i1):
    %r = arith.addi %p, %q : i8
    pipeline.return %r : i8
  ^bb2(%b: i8, %e1: i1):
    pipeline.stage ^bb1 regs("acc" = %b : i8, %b : i8)
  }
  return %o : i8
}
)mlir";
  PipelineOpInterface pipeline = parse(kShuffled);
  ASSERT_TRUE(pipeline);
  FailureOr<Simulator> simulator = Simulator::create(pipeline);
  ASSERT_TRUE(succeeded(simulator));
  std::string printed;
  llvm::raw_string_ostream os(printed);
  pipeline->print(os);
  std::vector<std::string> names;
  // Each name must appear in the printed operation as a block argument, that is between a percent
  // sign and a colon. This ties the simulator's names to the printer, so a change of the naming
  // rule must be made on both sides.
  for (unsigned i = 0; i < simulator->getNumRegisters(); ++i) {
    names.push_back(simulator->getRegisterName(i).str());
    EXPECT_NE(printed.find("%" + names.back() + ":"), std::string::npos)
        << names.back() << " in\n"
        << printed;
  }
  // The order is that of the stages, not of the blocks: first the register written by stage 0,
  // then the two written by stage 1. The given name acc replaces a fallback name but still takes
  // up its index.
  EXPECT_EQ(names, (std::vector<std::string>{"s2_reg0", "acc", "s1_reg1"}));
}

// No register lies on the data path, so the output is a plain wire from the input. The item
// accepted with 1 makes done high two cycles later, when the input is 3, and 3 is what comes out.
TEST_F(SimulationTest, PassthroughChainsCrossStagesInOneCycle) {
  constexpr llvm::StringLiteral kChain = R"mlir(
func.func @f(%x: i8, %clk: !seq.clock, %go: i1) -> i8 {
  %o, %d = pipeline.scheduled(%a = %x : i8) clock(%clk) go(%go)
      entryEn(%e0) -> (out : i8) {
    pipeline.stage ^bb1 pass(%a : i8)
  ^bb1(%p1: i8, %e1: i1):
    pipeline.stage ^bb2 pass(%p1 : i8)
  ^bb2(%p2: i8, %e2: i1):
    pipeline.return %p2 : i8
  }
  return %o : i8
}
)mlir";
  // done follows the valid registers, the data the current input.
  Trace trace = run(kChain, {{true, false, false, {1}},
                             {false, false, false, {2}},
                             {false, false, false, {3}},
                             {false, false, false, {4}}});
  EXPECT_EQ(trace.outputs, (Outputs{{}, {}, {3}, {}}));
}

TEST_F(SimulationTest, WideValuesGoThroughRegistersAndOperations) {
  constexpr llvm::StringLiteral kWide = R"mlir(
func.func @f(%x: i128, %clk: !seq.clock, %go: i1) -> (i128, i1, i64) {
  %o:3, %d = pipeline.scheduled(%a = %x : i128) clock(%clk) go(%go)
      entryEn(%e0) -> (sq : i128, neg : i1, low : i64) {
    %c64 = arith.constant 64 : i128
    %m = arith.muli %a, %a : i128
    %s = arith.shli %m, %c64 : i128
    pipeline.stage ^bb1 regs(%s : i128, %m : i128)
  ^bb1(%sr: i128, %mr: i128, %e1: i1):
    %sum = arith.addi %sr, %mr : i128
    %z = arith.constant 0 : i128
    %neg = arith.cmpi slt, %sum, %z : i128
    %low = arith.trunci %sum : i128 to i64
    pipeline.return %sum, %neg, %low : i128, i1, i64
  }
  return %o#0, %o#1, %o#2 : i128, i1, i64
}
)mlir";
  // The 128-bit result does not fit the words that the trace records, so this test drives the
  // simulator directly and reads the output as an APInt.
  PipelineOpInterface pipeline = parse(kWide);
  ASSERT_TRUE(pipeline);
  FailureOr<Simulator> simulator = Simulator::create(pipeline);
  ASSERT_TRUE(succeeded(simulator));
  llvm::APInt x(128, "ffffffffff", 16); // 2^40 - 1
  simulator->setGo(true);
  // The input is passed as an APInt, because a single 64-bit word could not carry values of the
  // full port width.
  simulator->setInput(0, x);
  simulator->step();
  simulator->setGo(false);
  simulator->evaluate();
  ASSERT_TRUE(simulator->isDone());
  // The square is 2^80 - 2^41 + 1, which already needs more than 64 bits. The shift by 64 drops
  // its upper part and moves the lower 64 bits, whose top bit is 1, to the top of the word. The
  // sum is therefore negative, and the sign output is checked with a 1.
  llvm::APInt square = x * x;
  llvm::APInt sum = square.shl(64) + square;
  EXPECT_EQ(simulator->getOutput(0), sum);
  EXPECT_EQ(simulator->getOutputWord(1), sum.isNegative() ? 1u : 0u);
  EXPECT_EQ(simulator->getOutputWord(2), sum.trunc(64).getZExtValue());
}

// %r uses %l and %b before the text defines them, so evaluating in text order would read values
// not yet computed. With input 5, %b is 25, %l passes it on, and the sum is 50. The latency of 2
// takes no time here: one evaluate gives the final result.
TEST_F(SimulationTest, UntimedEvaluationFollowsDependencesNotTextOrder) {
  constexpr llvm::StringLiteral kGraph = R"mlir(
func.func @f(%x: i8, %clk: !seq.clock, %go: i1) -> i8 {
  %o, %d = pipeline.unscheduled(%a = %x : i8) clock(%clk) go(%go)
      entryEn(%e0) -> (out : i8) {
    %r = arith.addi %l, %b : i8
    %l = pipeline.latency 2 -> (i8) {
      pipeline.latency.return %b : i8
    }
    %b = arith.muli %a, %a : i8
    pipeline.return %r : i8
  }
  return %o : i8
}
)mlir";
  PipelineOpInterface pipeline = parse(kGraph);
  ASSERT_TRUE(pipeline);
  FailureOr<UntimedEvaluator> evaluator = UntimedEvaluator::create(pipeline);
  ASSERT_TRUE(succeeded(evaluator));
  evaluator->setInput(0, 5);
  evaluator->evaluate();
  EXPECT_EQ(evaluator->getOutputWord(0), 50u);
}

// Names must be unique and unambiguous as column headers, so a rejected one is replaced by in or
// out plus its own position, not by the next free number.
TEST_F(SimulationTest, ColumnNamesFallBackWhereANameCannotBeAColumn) {
  Builder builder(&context);
  // Builds the array attribute that the naming functions take, with one string per port.
  auto names = [&](llvm::ArrayRef<llvm::StringRef> texts) {
    llvm::SmallVector<Attribute> attrs;
    for (llvm::StringRef text : texts)
      attrs.push_back(builder.getStringAttr(text));
    return builder.getArrayAttr(attrs);
  };
  // Keywords, repeats, empty names, extra-input names and other inputs'
  // fallback names give way; a missing entry falls back too.
  EXPECT_EQ(getInputColumnNames(names({"go", "x", "x", "", "ext0", "in1",
                                       "in01", "reset", "ext1", "item"}),
                                11, /*numExtraInputs=*/1),
            (std::vector<std::string>{"in0", "x", "in2", "in3", "in4", "in5",
                                      "in01", "in7", "ext1", "in9", "in10"}));
  // The reserved names depend on the side: in0 is accepted for an output, though it could be a
  // fallback name among inputs. out0 at position 3 is refused, since it is the fallback of output
  // 0, which needs it here because done is a keyword.
  EXPECT_EQ(getOutputColumnNames(
                names({"done", "y", "y", "out0", "cycle", "in0", "stall"}), 7),
            (std::vector<std::string>{"out0", "y", "out2", "out3", "out4",
                                      "in0", "out6"}));
  // So do names that a CSV header field cannot carry as they are.
  EXPECT_EQ(getInputColumnNames(
                names({"new\nline", "a,b", "q\"", " pad", "a b"}), 5, 0),
            (std::vector<std::string>{"in0", "in1", "in2", "in3", "a b"}));
  // A name that is its own fallback stays.
  EXPECT_EQ(getOutputColumnNames(names({"out0", "out1"}), 2),
            (std::vector<std::string>{"out0", "out1"}));
  // A null attribute counts as no names at all, so each column gets its fallback.
  EXPECT_EQ(getInputColumnNames(ArrayAttr(), 2, 0),
            (std::vector<std::string>{"in0", "in1"}));
}

TEST_F(SimulationTest, ConstantWithoutAnIntegerValueIsAnError) {
  context.loadDialect<ub::UBDialect>();
  constexpr llvm::StringLiteral kPoison = R"mlir(
func.func @f(%x: i8, %clk: !seq.clock, %go: i1) -> i8 {
  %o, %d = pipeline.scheduled(%a = %x : i8) clock(%clk) go(%go)
      entryEn(%e0) -> (out : i8) {
    %p = ub.poison : i8
    %r = arith.addi %a, %p : i8
    pipeline.return %r : i8
  }
  return %o : i8
}
)mlir";
  PipelineOpInterface pipeline = parse(kPoison);
  ASSERT_TRUE(pipeline);
  std::string message;
  // Installed after parsing, so that only the diagnostics of the create calls reach it. Returning
  // success marks them as handled and keeps them out of the test's error output. The string holds
  // just the latest message, so it is compared before the second create can overwrite it.
  ScopedDiagnosticHandler handler(&context, [&](Diagnostic &diagnostic) {
    message = diagnostic.str();
    return success();
  });
  EXPECT_TRUE(failed(Simulator::create(pipeline)));
  EXPECT_EQ(message,
            "cannot simulate 'ub.poison': its value is not an integer");
  // The untimed evaluator must refuse the same pipeline; otherwise the two ways of running it
  // would disagree on which ones are supported.
  EXPECT_TRUE(failed(UntimedEvaluator::create(pipeline)));
}

//===----------------------------------------------------------------------===//
// Operations: words against APInt
//===----------------------------------------------------------------------===//

TEST(ArithSemanticsTest, WordAndAPIntEvaluationsAgree) {
  // The two-operand operations whose result has the width of the operands. Comparisons and casts
  // are checked separately below, as their result width differs.
  const Opcode kOpcodes[] = {
      Opcode::AddI,  Opcode::SubI,      Opcode::MulI,      Opcode::DivUI,
      Opcode::DivSI, Opcode::CeilDivUI, Opcode::CeilDivSI, Opcode::FloorDivSI,
      Opcode::RemUI, Opcode::RemSI,     Opcode::AndI,      Opcode::OrI,
      Opcode::XOrI,  Opcode::ShLI,      Opcode::ShRUI,     Opcode::ShRSI,
      Opcode::MinSI, Opcode::MinUI,     Opcode::MaxSI,     Opcode::MaxUI};
  // A fixed seed gives the same operands in each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  // 64 is the largest width a word can hold and 63 the one below it, where shifts and masks by the
  // full width go wrong most easily. At width 1 the only set bit is also the sign bit.
  for (unsigned width : {1u, 3u, 8u, 13u, 32u, 63u, 64u}) {
    uint64_t mask = lowBitMask(width);
    // Corner values, then random ones (small ones for the shift amounts).
    std::vector<uint64_t> values = {
        0, 1, mask, mask >> 1, (mask >> 1) + 1, width, width - 1u};
    // Odd rounds give a number from 0 to width + 1, so that shift amounts fall below, on and above
    // the width; fully random numbers would almost never be valid amounts for wide types. Even
    // rounds give full random words.
    for (int i = 0; i < 24; ++i)
      values.push_back(i % 2 ? random() % (width + 2) : random());
    // Cuts the operands to the tested width, so that both paths get the same number. For width 3,
    // a random 13 becomes 5.
    for (uint64_t &value : values)
      value &= mask;
    // Runs one operation on both paths. The third operand is a dummy, as none of the operations
    // checked here uses it. The assertion leaves only this lambda, so the loops go on and one
    // fault can be reported for many operands.
    auto check = [&](Opcode opcode, unsigned resultWidth, unsigned predicate,
                     uint64_t a, uint64_t b) {
      llvm::APInt expected =
          evaluateAPInt(opcode, resultWidth, predicate, llvm::APInt(width, a),
                        llvm::APInt(width, b), llvm::APInt());
      uint64_t word =
          evaluateWord(opcode, resultWidth, width, predicate, a, b, 0);
      ASSERT_EQ(word, expected.getZExtValue())
          << "opcode " << static_cast<int>(opcode) << " width " << width
          << " predicate " << predicate << " a " << a << " b " << b;
    };
    for (uint64_t a : values)
      for (uint64_t b : values) {
        for (Opcode opcode : kOpcodes)
          check(opcode, width, 0, a, b);
        // The predicates of arith.cmpi are numbered 0 to 9, and the result is a single bit
        // whatever the operand width.
        for (unsigned predicate = 0; predicate < 10; ++predicate)
          check(Opcode::CmpI, 1, predicate, a, b);
        // Extensions are only checked to the same or a larger width, truncation to the same or a
        // smaller one, and the other casts in both directions. For width 8 the extensions go to
        // 64, truncation to 1 and 7, and the casts to all three.
        for (unsigned to : {1u, 7u, 64u}) {
          // The test on CastSigned below compares enum values: it depends on both cast opcodes
          // standing after the two extensions in Opcode. Reordering the enum would silently change
          // which widths are checked.
          for (Opcode cast : {Opcode::ExtUI, Opcode::ExtSI, Opcode::CastSigned,
                              Opcode::CastUnsigned})
            if (to >= width || cast >= Opcode::CastSigned)
              check(cast, to, 0, a, 0);
          if (to <= width)
            check(Opcode::TruncI, to, 0, a, 0);
        }
      }
  }
}

// The previous test only shows that the two paths agree, which they would also do if both were
// wrong. Here the results are fixed numbers, checked on each path.
TEST(ArithSemanticsTest, DefinedResultsOfTheCornerCases) {
  struct Case {
    Opcode opcode;
    unsigned width;
    uint64_t a, b, expected;
  };
  // Division and remainder by 0 give 0. The smallest number divided by -1 wraps to itself with
  // remainder 0; on 64 bits the native C++ division would be undefined there. A shift by the width
  // or more gives 0, or copies of the sign bit for the arithmetic right shift: 0x80 by 8 gives
  // 0xff, 0x40 by 200 gives 0.
  const Case kCases[] = {
      {Opcode::DivUI, 8, 7, 0, 0},
      {Opcode::DivSI, 8, 0x80, 0, 0},
      {Opcode::RemUI, 8, 7, 0, 0},
      {Opcode::RemSI, 8, 0x85, 0, 0},
      {Opcode::CeilDivSI, 8, 5, 0, 0},
      {Opcode::FloorDivSI, 8, 5, 0, 0},
      {Opcode::CeilDivUI, 8, 5, 0, 0},
      {Opcode::DivSI, 8, 0x80, 0xff, 0x80},
      {Opcode::RemSI, 8, 0x80, 0xff, 0},
      {Opcode::DivSI, 64, 1ull << 63, ~0ull, 1ull << 63},
      {Opcode::ShLI, 8, 1, 8, 0},
      {Opcode::ShRUI, 8, 0x80, 9, 0},
      {Opcode::ShRSI, 8, 0x80, 8, 0xff},
      {Opcode::ShRSI, 8, 0x40, 200, 0},
      {Opcode::FloorDivSI, 8, 0xf9, 2, 0xfc}, // -7 / 2 = -4
      {Opcode::CeilDivSI, 8, 7, 2, 4},
      {Opcode::DivSI, 8, 0xf9, 2, 0xfd},
  };
  // The operands are raw bit patterns: 0xf9 is -7 in 8 bits. Divided by 2 it gives -3, or 0xfd,
  // when rounding toward zero, but -4, or 0xfc, when rounding down.
  for (const Case &c : kCases) {
    EXPECT_EQ(evaluateWord(c.opcode, c.width, c.width, 0, c.a, c.b, 0),
              c.expected)
        << "opcode " << static_cast<int>(c.opcode) << " a " << c.a << " b "
        << c.b;
    EXPECT_EQ(evaluateAPInt(c.opcode, c.width, 0, llvm::APInt(c.width, c.a),
                            llvm::APInt(c.width, c.b), llvm::APInt())
                  .getZExtValue(),
              c.expected);
  }
}

//===----------------------------------------------------------------------===//
// Waveform
//===----------------------------------------------------------------------===//

/// The values of a VCD file: per signal reference, its value at each time
/// where it changed.
struct Waveform {
  // A VCD file declares a short code for each signal and then uses only the code. Lookups thus
  // take two steps, from reference to code and from code to changes.
  llvm::StringMap<std::string> codeOf;
  std::map<std::string, std::map<uint64_t, uint64_t>> changes;

  /// The value of `reference` at `time`.
  uint64_t at(llvm::StringRef reference, uint64_t time) const {
    const auto &signal = changes.at(codeOf.lookup(reference));
    // A VCD file lists a signal only when it changes, so the value at a time is that of the last
    // change at or before it. With changes at 0 and 20, time 15 finds the one at 20 and steps back
    // to 0. The signal must have a value by the time asked for.
    auto it = signal.upper_bound(time);
    EXPECT_NE(it, signal.begin())
        << reference.str() << " has no value at " << time;
    return std::prev(it)->second;
  }
};

// A small reader for the subset of the format these tests need: two-state values of at most 64
// bits, split at white space. Other tokens in the value section, such as $end, match no case and
// are skipped.
static Waveform readVcd(llvm::StringRef text) {
  Waveform waveform;
  llvm::SmallVector<llvm::StringRef> tokens;
  llvm::SplitString(text, tokens);
  size_t i = 0;
  // Declarations: $var wire WIDTH CODE REFERENCE $end.
  for (; i < tokens.size() && tokens[i] != "$enddefinitions"; ++i)
    if (tokens[i] == "$var") {
      waveform.codeOf[tokens[i + 4]] = tokens[i + 3].str();
      // Moves to the closing $end of the declaration; the loop then steps past it.
      i += 5;
    }
  uint64_t time = 0;
  // A time mark applies to all changes up to the next one. If a signal changes twice at the same
  // time, the later value wins.
  for (; i < tokens.size(); ++i) {
    llvm::StringRef token = tokens[i];
    if (token.consume_front("#")) {
      // getAsInteger returns true on failure, so false is the good result here and for the vector
      // values below.
      EXPECT_FALSE(token.getAsInteger(10, time));
    } else if (token.consume_front("b")) {
      uint64_t value = 0;
      EXPECT_FALSE(token.getAsInteger(2, value));
      // A vector change is two tokens, the bits and the code, while a scalar change joins both in
      // one, as in 1 followed by the code. Taking the code here also keeps it from being read as a
      // change itself when it starts with b, # or a digit.
      waveform.changes[tokens[++i].str()][time] = value;
    } else if (token.front() == '0' || token.front() == '1') {
      waveform.changes[token.drop_front().str()][time] = token.front() - '0';
    }
  }
  return waveform;
}

// Compares the waveform with values read straight from the simulator. The random stimulus mixes
// the controls, so that stalls and bubbles reach the file as well.
TEST_F(SimulationTest, WaveformReadsBackToTheSimulatedValues) {
  PipelineOpInterface pipeline = parse(kLatency);
  ASSERT_TRUE(pipeline);
  FailureOr<Simulator> simulator = Simulator::create(pipeline);
  ASSERT_TRUE(succeeded(simulator));
  std::string text;
  llvm::raw_string_ostream os(text);
  VcdWriter writer(os, *simulator);
  simulator->addObserver(&writer);
  Stimulus stimulus =
      makeRandomStimulus(simulator->getPorts(), /*numCycles=*/40, 3);
  unsigned a2 = 0;
  // Registers are found by name, since their index depends on how stage and latency registers are
  // ordered. If the name is missing, the index ends at the register count and the assertion below
  // stops the test.
  while (a2 < simulator->getNumRegisters() &&
         simulator->getRegisterName(a2) != "a2")
    ++a2;
  ASSERT_LT(a2, simulator->getNumRegisters());
  // Expected values, recorded before each edge.
  struct Sample {
    bool valid1, fire2, stall, done;
    uint64_t a2, out;
  };
  std::vector<Sample> samples;
  for (size_t t = 0; t < stimulus.getNumCycles(); ++t) {
    stimulus.apply(t, *simulator);
    // Evaluate and clockEdge are called one by one instead of step, because the values must be
    // read between them: after the wires have settled for the new inputs and before the registers
    // take their next values.
    simulator->evaluate();
    samples.push_back({simulator->isEnabled(1), simulator->isFiring(2),
                       simulator->getStall(), simulator->isDone(),
                       simulator->getRegisterValue(a2).getZExtValue(),
                       simulator->getOutputWord(0)});
    simulator->clockEdge();
  }
  Waveform waveform = readVcd(text);
  for (auto [t, sample] : llvm::enumerate(samples)) {
    // Each cycle takes 10 time units. Cycle t starts at 10 * t with the rising edge that ended the
    // cycle before, and the clock falls 5 units later. Cycle 0 has no edge before it, so its clock
    // is still 0 at time 0.
    uint64_t time = 10 * t;
    EXPECT_EQ(waveform.at("clk", time), t > 0 ? 1u : 0u);
    EXPECT_EQ(waveform.at("clk", time + 5), 0u);
    EXPECT_EQ(waveform.at("s1_valid", time), sample.valid1) << t;
    EXPECT_EQ(waveform.at("s2_fire", time), sample.fire2) << t;
    EXPECT_EQ(waveform.at("stall", time), sample.stall) << t;
    EXPECT_EQ(waveform.at("done", time), sample.done) << t;
    EXPECT_EQ(waveform.at("a2", time), sample.a2) << t;
    // The output is compared in each cycle, also when done is 0: in the waveform it is a plain
    // signal that shows whatever the last stage computes.
    EXPECT_EQ(waveform.at("out", time), sample.out) << t;
  }
}

// Without the wires option the waveform test above sees only ports, controls and registers. Here
// the results of the single operations are added and checked against the input and the output.
TEST_F(SimulationTest, WaveformWithWiresShowsEveryOperationResult) {
  Operation *pipeline = parse(kLatency);
  ASSERT_TRUE(pipeline);
  FailureOr<Simulator> simulator =
      Simulator::create(cast<PipelineOpInterface>(pipeline),
                        /*withWires=*/true);
  ASSERT_TRUE(succeeded(simulator));
  std::vector<std::string> names;
  // The wires come with the product in the latency body before the sum, while the printer numbers
  // the sum first, which is why v2 stands before v1.
  for (unsigned w = 0; w < simulator->getNumWires(); ++w)
    names.push_back(simulator->getWireName(w).str());
  // Named as the exported module names them: the printer numbers the
  // latency result %0, the sum %1 and the product in the latency body %2.
  EXPECT_EQ(names, (std::vector<std::string>{"v0", "v2", "v1"}));

  std::string text;
  llvm::raw_string_ostream os(text);
  VcdWriter writer(os, *simulator);
  simulator->addObserver(&writer);
  Stimulus stimulus =
      makeRandomStimulus(simulator->getPorts(), /*numCycles=*/40, 5);
  for (size_t t = 0; t < stimulus.getNumCycles(); ++t)
    stimulus.apply(t, *simulator), simulator->step();
  // The product in the latency body is a wire of the cycle's input; the
  // returned sum is the output.
  Waveform waveform = readVcd(text);
  for (size_t t = 0; t < stimulus.getNumCycles(); ++t) {
    // Stimulus columns start with the controls, so data input 0 is at kFirstInput and not at 0.
    uint64_t x = stimulus.get(t, Stimulus::kFirstInput).getZExtValue();
    // The product is read in the same cycle as its input, before the latency registers delay it.
    // The mask repeats the wrap of the 16-bit multiplication: 300 * 300 = 90000 appears as 24464.
    EXPECT_EQ(waveform.at("v2", 10 * t), (x * x) & 0xffff) << t;
    EXPECT_EQ(waveform.at("v1", 10 * t), waveform.at("out", 10 * t)) << t;
  }
}

} // namespace
