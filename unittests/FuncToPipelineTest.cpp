//===- FuncToPipelineTest.cpp - Plain functions through the whole flow ----===//
//
// The designs of examples/designs/ and generated functions go through
// `--pipeline-flow`; the timed simulation of the scheduled pipeline, on
// random stimulus with stalls-free go and reset patterns, must deliver at
// every `done` what the original function computes on the accepted item:
//
// - for the designs, golden models written in plain C++ (and the CRC-32 of
//   "123456789", 0xCBF43926);
// - for generated functions (loops, nested and triangular, branches, calls,
//   widths 1 to 64), an interpreter of the original `func`/`scf` IR that
//   evaluates each `arith` operation with MLIR's own folder on constants,
//   sharing no code with the conversion, the scheduler or the simulator.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Conversion/FuncToPipeline.h"
#include "pipeline/Simulation/Simulator.h"
#include "pipeline/Simulation/Stimulus.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Func/Extensions/InlinerExtension.h"
#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "llvm/Support/FileSystem.h"
#include "gtest/gtest.h"

#include <functional>
#include <random>

using namespace mlir;
using namespace quarn::pipeline;
using llvm::APInt;

namespace {

using Reference = std::function<SmallVector<APInt>(ArrayRef<APInt>)>;

// Prints an operation for failure messages, so that a failing generated function can be read and
// rerun from the log.
static std::string show(Operation *op) {
  std::string text;
  llvm::raw_string_ostream(text) << *op;
  return text;
}

// Owns the context that the tests parse and build their modules in. The modules are locals of the
// test bodies and are destroyed before it.
class FuncToPipelineTest : public ::testing::Test {
protected:
  // Dialects are loaded up front because the tests create operations directly and passes may not
  // load dialects while they run in parallel.
  FuncToPipelineTest() : context(makeRegistry()) {
    context.loadAllAvailableDialects();
  }

  // Static because it runs in the initializer of `context`, before the fixture is complete.
  static DialectRegistry makeRegistry() {
    DialectRegistry registry;
    registry.insert<PipelineDialect, quarn::seq::SeqDialect,
                    arith::ArithDialect, func::FuncDialect, scf::SCFDialect>();
    // Attaches the inlining interface to the `func` dialect; without it calls such as those to the
    // generated `helper` could not be inlined.
    func::registerInlinerExtension(registry);
    return registry;
  }

  /// Runs the whole flow on `module` and returns its one scheduled pipeline.
  ScheduledPipelineOp runFlow(ModuleOp module, double clockPeriod = 5,
                              llvm::StringRef opLibrary = "") {
    // The module is rewritten in place, so a caller that needs the original must clone it first.
    // On failure a null operation is returned, which the callers test before they use it.
    PassManager pm(&context);
    HardwareFlowOptions options;
    options.clockPeriod = clockPeriod;
    options.opLibrary = opLibrary.str();
    buildHardwareFlowPipeline(pm, options);
    if (failed(pm.run(module)))
      return {};
    // The walk keeps the last pipeline it meets and leaves `found` null if there is none, so a
    // flow that succeeds without producing a pipeline also reads as a failure.
    ScheduledPipelineOp found;
    module.walk([&](ScheduledPipelineOp op) { found = op; });
    return found;
  }

  MLIRContext context;
};

//===----------------------------------------------------------------------===//
// Timed simulation against a reference
//===----------------------------------------------------------------------===//

/// Simulates `pipeline` for `cycles` random cycles and checks the outputs
/// at every `done` against `reference` on the item accepted. Returns the
/// number of items compared.
static unsigned compareWithReference(ScheduledPipelineOp pipeline,
                                     const Reference &reference,
                                     unsigned cycles, uint64_t seed) {
  // The `EXPECT` records the failure but does not leave the function, so the explicit return below
  // is what keeps a failed simulator from being dereferenced.
  FailureOr<sim::Simulator> simulator = sim::Simulator::create(pipeline);
  EXPECT_TRUE(succeeded(simulator));
  if (failed(simulator))
    return 0;
  const PipelinePorts &interface = simulator->getPorts();
  // The reference is given the data inputs only. A constant left as an extra input port would be
  // missing from its arguments, hence the check.
  EXPECT_EQ(interface.numDataInputs, interface.inputs.size())
      << "constants must be folded into the pipeline";
  // Fixed by `cycles` and `seed`, so a failure repeats when the test runs again.
  sim::Stimulus stimulus = sim::makeRandomStimulus(interface, cycles, seed);
  unsigned lastStage = simulator->getNumStages() - 1, compared = 0;
  // Indexed by item number and holding the cycle in which that item entered stage 0.
  std::vector<size_t> acceptedIn;
  for (size_t cycle = 0; cycle < stimulus.getNumCycles(); ++cycle) {
    // The order within a cycle matters: drive the inputs, evaluate, observe, and only then apply
    // the clock edge, which moves the items on.
    stimulus.apply(cycle, *simulator);
    simulator->evaluate();
    // Recorded before `isDone` is looked at. In a pipeline with a single stage an item is accepted
    // and finished in the same cycle, and its entry must already exist.
    if (simulator->isFiring(0)) {
      uint64_t item = *simulator->getItemInStage(0);
      // Grows the table to cover the new item and never shrinks it: item 4 on a table of 3 entries
      // gives 5.
      acceptedIn.resize(std::max<size_t>(acceptedIn.size(), item + 1));
      acceptedIn[item] = cycle;
    }
    if (simulator->isDone()) {
      // The item leaving now is generally not the one entering, so the stage's own item number is
      // used to find its inputs.
      uint64_t item = *simulator->getItemInStage(lastStage);
      SmallVector<APInt> inputs;
      // Reads the inputs from the cycle of acceptance, since the ports may have carried other
      // random values in the cycles between then and `done`.
      for (unsigned port = 0; port < interface.numDataInputs; ++port)
        inputs.push_back(
            stimulus.get(acceptedIn[item], sim::Stimulus::kFirstInput + port));
      SmallVector<APInt> expected = reference(inputs);
      // Walks the values the reference gives, so the reference decides how many outputs are
      // compared.
      for (auto [index, value] : llvm::enumerate(expected))
        EXPECT_EQ(simulator->getOutput(index), value)
            << "output " << index << " of item " << item << " in cycle "
            << cycle << ", seed " << seed;
      ++compared;
    }
    simulator->clockEdge();
  }
  // Callers demand a minimum, because a pipeline that never reports `done` would otherwise pass
  // without one comparison.
  return compared;
}

//===----------------------------------------------------------------------===//
// The designs
//===----------------------------------------------------------------------===//

static uint32_t crc32Byte(uint32_t crc, uint8_t data) {
  // Updates the raw register by one byte, lowest bit first. The starting value of all ones and the
  // final complement are left to the caller, so that steps can be chained.
  crc ^= data;
  // Subtracting the low bit from 0 gives a mask: 0 leaves the shifted value alone, and 1 becomes
  // 0xFFFFFFFF and lets the whole polynomial through.
  for (int bit = 0; bit < 8; ++bit)
    crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  return crc;
}

// Takes the lowest byte first, so 0x34333231 is consumed as the characters 1, 2, 3, 4 and equals
// four calls of `crc32Byte`.
static uint32_t crc32Word(uint32_t crc, uint32_t data) {
  for (int byte = 0; byte < 4; ++byte)
    crc = crc32Byte(crc, uint8_t(data >> (8 * byte)));
  return crc;
}

/// The largest r with r * r <= x, by bisection.
static uint32_t isqrtBisect(uint32_t x) {
  // Keeps low * low <= x < high * high. It holds at the start for any 32-bit x, because 65536
  // squared is 2^32.
  uint64_t low = 0, high = 65536;
  while (high - low > 1) {
    // Lies strictly between the bounds, so the interval shrinks each time, from 65536 to 1 in 16
    // halvings. For x = 99 it ends with low = 9 and high = 10.
    uint64_t middle = (low + high) / 2;
    (middle * middle <= x ? low : high) = middle;
  }
  return low;
}

// Applies four steps of three shifts each. Zero maps to itself; 1 becomes 0x2001 after the first
// shift, is unchanged by the second and ends the first step as 0x42021, which is 270369.
static uint32_t xorshift32x4(uint32_t x) {
  for (int step = 0; step < 4; ++step) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
  }
  return x;
}

// Moves bit i to position 31 - i, so 1 becomes 0x80000000 and a second application restores the
// input.
static uint32_t bitReverse(uint32_t x) {
  uint32_t reversed = 0;
  for (int bit = 0; bit < 32; ++bit)
    reversed |= ((x >> bit) & 1u) << (31 - bit);
  return reversed;
}

// Weights 1, 3, 3, 1, summed in unsigned arithmetic after sign extension, where wrapping is
// defined. For -1, 0, 0, -1 the sum is 0xFFFFFFFF + 0xFFFFFFFF = 0xFFFFFFFE, which reads as -2.
static int32_t fir4(int16_t x0, int16_t x1, int16_t x2, int16_t x3) {
  return int32_t(uint32_t(x0) + 3u * uint32_t(int32_t(x1)) +
                 3u * uint32_t(int32_t(x2)) + uint32_t(int32_t(x3)));
}

// Wraps modulo 2^32 like 32-bit hardware: 0xFFFFFFFF * 2 + 1 * 3 is 0xFFFFFFFE + 3, which leaves
// 1.
static uint32_t dot2(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) {
  return a0 * b0 + a1 * b1;
}

// Pairs a design file with the C++ function it must match. The model sees its inputs as
// zero-extended words and returns the output in the low `outputWidth` bits.
struct Design {
  const char *file;
  std::function<uint64_t(ArrayRef<uint64_t>)> model;
  unsigned outputWidth;
};

// The order of each model's arguments follows the data inputs of the pipeline, since the test
// hands them over by position. The two square roots share one model, as they must compute the same
// function.
static const Design kDesigns[] = {
    {"crc32-byte.mlir",
     [](ArrayRef<uint64_t> in) { return crc32Byte(in[0], in[1]); }, 32},
    {"crc32-word.mlir",
     [](ArrayRef<uint64_t> in) { return crc32Word(in[0], in[1]); }, 32},
    {"isqrt.mlir", [](ArrayRef<uint64_t> in) { return isqrtBisect(in[0]); },
     16},
    {"isqrt-sized.mlir",
     [](ArrayRef<uint64_t> in) { return isqrtBisect(in[0]); }, 16},
    {"fir4.mlir",
     [](ArrayRef<uint64_t> in) {
       // Goes through `uint32_t` so that a negative sum is not sign-extended: -2 becomes
       // 0xFFFFFFFE, which fits the 32-bit output, and not a word with its upper half set. The
       // inputs are cut to 16 bits by the parameter types.
       return uint64_t(uint32_t(fir4(in[0], in[1], in[2], in[3])));
     },
     32},
    {"xorshift32.mlir",
     [](ArrayRef<uint64_t> in) { return xorshift32x4(in[0]); }, 32},
    {"bit-reverse.mlir",
     [](ArrayRef<uint64_t> in) { return bitReverse(in[0]); }, 32},
    {"dot2.mlir",
     [](ArrayRef<uint64_t> in) { return dot2(in[0], in[1], in[2], in[3]); },
     32},
};

// Checks the models themselves on values known independently, because a wrong model would make the
// comparison with the designs meaningless.
TEST_F(FuncToPipelineTest, GoldenModelsHoldOnKnownValues) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : llvm::StringRef("123456789"))
    crc = crc32Byte(crc, c);
  EXPECT_EQ(~crc, 0xCBF43926u);
  // The same nine characters as two words and one byte, which ties the byte order of `crc32Word`
  // to that of `crc32Byte`.
  EXPECT_EQ(
      ~crc32Byte(crc32Word(crc32Word(0xFFFFFFFFu, 0x34333231u), 0x38373635u),
                 '9'),
      0xCBF43926u);
  // Includes values on both sides of a perfect square, such as 3 and 4 or 99 and 100, and the two
  // ends of the input range.
  for (auto [x, root] : {std::pair<uint32_t, uint32_t>{0, 0},
                         {3, 1},
                         {4, 2},
                         {99, 9},
                         {100, 10},
                         {0xFFFFFFFF, 65535}})
    EXPECT_EQ(isqrtBisect(x), root) << x;
  EXPECT_EQ(xorshift32x4(1), 0x1255994Fu); // 270369 after one step
  EXPECT_EQ(bitReverse(1), 0x80000000u);
  EXPECT_EQ(fir4(1, 1, 1, 1), 8);
  EXPECT_EQ(fir4(-1, 0, 0, -1), -2);
  EXPECT_EQ(dot2(3, 5, 7, 11), 76u);
  EXPECT_EQ(dot2(0xFFFFFFFF, 1, 2, 3), 1u);
}

// Runs each design through the flow at the default clock period and compares it with its model on
// random items.
TEST_F(FuncToPipelineTest, DesignsSimulateLikeTheirGoldenModels) {
  for (const Design &design : kDesigns) {
    SCOPED_TRACE(design.file);
    std::string path =
        std::string(QUARN_EXAMPLES_DIR) + "/designs/" + design.file;
    OwningOpRef<ModuleOp> module = parseSourceFile<ModuleOp>(path, &context);
    ASSERT_TRUE(module);
    ScheduledPipelineOp pipeline = runFlow(*module);
    ASSERT_TRUE(pipeline);
    // Adapts the word-based model to `APInt`. The inputs are zero-extended whatever their sign,
    // and a model that needs signed values converts them itself.
    Reference reference = [&](ArrayRef<APInt> inputs) {
      SmallVector<uint64_t> words;
      for (const APInt &input : inputs)
        words.push_back(input.getZExtValue());
      return SmallVector<APInt>{APInt(design.outputWidth, design.model(words))};
    };
    // Of 300 simulated cycles more than 50 must deliver an item, which keeps a design that hardly
    // ever finishes from passing.
    EXPECT_GT(compareWithReference(pipeline, reference, 300, 11), 50u);
  }
}

/// Multiplications that the operator library makes pipelined units, longer
/// than a stage: the scheduler spreads each over the regions of its cycles,
/// as partial products and carry-save adders. The timed simulation gives
/// a * b + c at every width and split, and the untimed evaluation every
/// product of 4-bit operands.
TEST_F(FuncToPipelineTest, MultipliersSpreadOverTheirCyclesKeepTheirProducts) {
  // The latency is written into the library file and is also the number of one-cycle regions
  // expected in the result.
  struct Case {
    unsigned width;
    double clockPeriod;
    unsigned latency;
  };
  for (Case c : {Case{32, 2.2, 2}, Case{32, 1.1, 4}, Case{4, 0.5, 3},
                 Case{13, 0.9, 3}, Case{64, 1.5, 4}}) {
    SCOPED_TRACE(std::to_string(c.width) + " bits at " +
                 std::to_string(c.clockPeriod) + " ns");
    std::string type = "i" + std::to_string(c.width);
    // Builds a function with a product and a sum, so the multiplier's result is used inside the
    // pipeline and is not just returned.
    std::string source = "func.func @mac(%a: " + type + ", %b: " + type +
                         ", %c: " + type + ") -> " + type +
                         " {\n  %p = arith.muli %a, %b : " + type +
                         "\n  %y = arith.addi %p, %c : " + type +
                         "\n  return %y : " + type + "\n}\n";
    OwningOpRef<ModuleOp> module =
        parseSourceString<ModuleOp>(source, &context);
    ASSERT_TRUE(module);
    llvm::SmallString<64> library;
    int fd;
    // The call returns an error code, which converts to true on failure, hence the inverted
    // assertion.
    ASSERT_FALSE(
        llvm::sys::fs::createTemporaryFile("multiplier", "json", fd, library));
    {
      // The inner scope closes the file, and so flushes it, before the flow opens it by name.
      llvm::raw_fd_ostream os(fd, /*shouldClose=*/true);
      // For the first case this writes {"operations": {"arith.muli": {"delay": 0.1, "latency":
      // 2}}}.
      os << R"({"operations": {"arith.muli": {"delay": 0.1, "latency": )"
         << c.latency << "}}}";
    }
    ScheduledPipelineOp pipeline = runFlow(*module, c.clockPeriod, library);
    // Removed once the flow has run and before its result is asserted, so a failing flow does not
    // leave the file behind.
    llvm::sys::fs::remove(library);
    ASSERT_TRUE(pipeline);
    unsigned regions = 0;
    pipeline.walk([&](LatencyOp latency) {
      // No region may span more than one cycle. A multiplier of latency 4 has to appear as four
      // regions of latency 1, and not as one region of latency 4.
      EXPECT_EQ(latency.getLatency(), 1u);
      ++regions;
    });
    EXPECT_EQ(regions, c.latency);
    // `APInt` arithmetic wraps at the operand width, just as `arith.muli` and `arith.addi` do.
    Reference reference = [&](ArrayRef<APInt> in) {
      return SmallVector<APInt>{in[0] * in[1] + in[2]};
    };
    EXPECT_GT(compareWithReference(pipeline, reference, 300, c.width), 50u);
    // At 4 bits there are only 256 operand pairs, few enough to try them all; the wider cases rest
    // on the random simulation above.
    if (c.width != 4)
      continue;
    FailureOr<sim::UntimedEvaluator> evaluator =
        sim::UntimedEvaluator::create(pipeline);
    ASSERT_TRUE(succeeded(evaluator));
    for (uint64_t a = 0; a < 16; ++a)
      for (uint64_t b = 0; b < 16; ++b) {
        evaluator->setInput(0, a);
        evaluator->setInput(1, b);
        // With a zero addend the output is the bare product.
        evaluator->setInput(2, 0);
        evaluator->evaluate();
        // Only the low 4 bits remain: 15 * 15 is 225, which leaves 1.
        EXPECT_EQ(evaluator->getOutputWord(0), a * b % 16) << a << " * " << b;
      }
  }
}

/// The CRC-32 of "123456789", chained through the converted byte and word
/// pipelines as a hardware user would: two words, then the last byte.
TEST_F(FuncToPipelineTest, ConvertedCrcOfTheCheckString) {
  // Leaves the check of the parsed module to the caller, as a file that cannot be read gives a
  // null module.
  auto load = [&](const char *file) {
    return parseSourceFile<ModuleOp>(
        std::string(QUARN_EXAMPLES_DIR) + "/designs/" + file, &context);
  };
  OwningOpRef<ModuleOp> byteModule = load("crc32-byte.mlir");
  OwningOpRef<ModuleOp> wordModule = load("crc32-word.mlir");
  ASSERT_TRUE(byteModule && wordModule);
  ScheduledPipelineOp bytePipeline = runFlow(*byteModule);
  ScheduledPipelineOp wordPipeline = runFlow(*wordModule);
  ASSERT_TRUE(bytePipeline && wordPipeline);
  FailureOr<sim::UntimedEvaluator> byteStep =
      sim::UntimedEvaluator::create(bytePipeline);
  FailureOr<sim::UntimedEvaluator> wordStep =
      sim::UntimedEvaluator::create(wordPipeline);
  ASSERT_TRUE(succeeded(byteStep) && succeeded(wordStep));
  // Performs one update of the register and returns the new one, which becomes the first input of
  // the next call. Input 0 is the register and input 1 the data, as in the C++ models.
  auto apply = [](sim::UntimedEvaluator &step, uint64_t crc, uint64_t data) {
    step.setInput(0, crc);
    step.setInput(1, data);
    step.evaluate();
    return step.getOutputWord(0);
  };
  uint64_t crc = 0xFFFFFFFF;
  crc = apply(*wordStep, crc, 0x34333231); // "1234"
  crc = apply(*wordStep, crc, 0x38373635); // "5678"
  crc = apply(*byteStep, crc, '9');
  // The register is held in 64 bits, so the complement also sets the upper 32, and the mask
  // removes them before the comparison.
  EXPECT_EQ(~crc & 0xFFFFFFFF, 0xCBF43926u);
  // Starts again with the byte pipeline alone, so an error in the word pipeline can be told from
  // one in the byte pipeline.
  crc = 0xFFFFFFFF;
  for (char c : llvm::StringRef("123456789"))
    crc = apply(*byteStep, crc, uint8_t(c));
  EXPECT_EQ(~crc & 0xFFFFFFFF, 0xCBF43926u);
}

/// The square root unrolled in the widths its steps can hold computes what
/// the 32-bit loop computes, through the untimed evaluation of both
/// scheduled pipelines: on every x below 2^16, and for every step k and
/// every root q of its k bits on x whose top 2k bits are (q + 1)^2 - 1 (the
/// largest remainder, 2q, that step can leave) and q^2, the low bits of x
/// random, so that each step's widths are filled.
TEST_F(FuncToPipelineTest, SizedSquareRootEqualsTheLoop) {
  // Parses, converts and wraps one design. The module is destroyed when the lambda returns, so the
  // evaluator has to work without it from then on.
  auto evaluatorOf =
      [&](const char *file) -> std::optional<sim::UntimedEvaluator> {
    OwningOpRef<ModuleOp> module = parseSourceFile<ModuleOp>(
        std::string(QUARN_EXAMPLES_DIR) + "/designs/" + file, &context);
    // A file that does not parse skips the flow, and the null pipeline then takes the same exit as
    // a failed flow. The period of 2.2 applies to both designs.
    ScheduledPipelineOp pipeline = module ? runFlow(*module, 2.2) : nullptr;
    if (!pipeline)
      return std::nullopt;
    FailureOr<sim::UntimedEvaluator> evaluator =
        sim::UntimedEvaluator::create(pipeline);
    if (failed(evaluator))
      return std::nullopt;
    return std::move(*evaluator);
  };
  std::optional<sim::UntimedEvaluator> loop = evaluatorOf("isqrt.mlir");
  std::optional<sim::UntimedEvaluator> sized = evaluatorOf("isqrt-sized.mlir");
  ASSERT_TRUE(loop && sized);
  unsigned mismatches = 0;
  // Feeds one x to both evaluators and requires that they agree with each other and with
  // `isqrtBisect`, so an error common to both designs is noticed too.
  auto compare = [&](uint32_t x) {
    loop->setInput(0, x);
    sized->setInput(0, x);
    loop->evaluate();
    sized->evaluate();
    if (sized->getOutputWord(0) == loop->getOutputWord(0) &&
        loop->getOutputWord(0) == isqrtBisect(x))
      return;
    // Reports the first five mismatches in full and merely counts the rest, which keeps the log
    // readable when a whole range of inputs is wrong.
    if (++mismatches <= 5)
      ADD_FAILURE() << "x = " << x << ": sized " << sized->getOutputWord(0)
                    << ", loop " << loop->getOutputWord(0) << ", expected "
                    << isqrtBisect(x);
  };
  for (uint32_t x = 0; x < (1u << 16); ++x)
    compare(x);
  // A fixed seed, so that the low bits are the same in each run.
  std::mt19937 random(22);
  for (unsigned k = 1; k <= 16; ++k) {
    // The number of bits of x that step k has not reached yet: 30 for k = 1 and none for k = 16.
    unsigned below = 32 - 2 * k;
    for (uint64_t q = 0; q < (uint64_t(1) << k); ++q) {
      // Computed in 64 bits and cut to `below` bits, so it cannot disturb the chosen top bits. At
      // k = 16 nothing lies below them and no number is drawn.
      uint64_t low = below ? random() & ((uint64_t(1) << below) - 1) : 0;
      // The smallest and the largest top value with root q. For k = 2 and q = 2 they are 4 and 8,
      // which leave remainders of 0 and 4, the latter being 2q.
      for (uint64_t top : {q * q, (q + 1) * (q + 1) - 1})
        if (top < (uint64_t(1) << (2 * k)))
          compare(uint32_t(top << below | low));
    }
  }
  // Needed for the final count, as mismatches after the fifth are not reported one by one.
  EXPECT_EQ(mismatches, 0u);
}

//===----------------------------------------------------------------------===//
// An interpreter of the original functions
//===----------------------------------------------------------------------===//

/// Evaluates `func`, `scf` and `arith` IR on concrete values; each `arith`
/// operation is computed by its folder on constant operands.
class FoldingInterpreter {
public:
  // The symbol table is built once and later resolves the callee of each `func.call`.
  explicit FoldingInterpreter(ModuleOp module) : symbols(module) {}

  // Each call gets its own environment, so values of the caller are not visible in the callee and
  // repeated calls do not see old results. Only the first block is run, which suffices for
  // structured control flow.
  SmallVector<APInt> call(func::FuncOp func, ArrayRef<APInt> args) {
    llvm::DenseMap<Value, APInt> env;
    for (auto [arg, value] : llvm::zip(func.getArguments(), args))
      env[arg] = value;
    return run(func.front(), env);
  }

private:
  /// Runs `block` and returns the operands of its terminator.
  SmallVector<APInt> run(Block &block, llvm::DenseMap<Value, APInt> &env) {
    // Copies the current values out of the environment. This matters for loops, where the next
    // iteration overwrites the entries that these were read from.
    auto values = [&](ValueRange range) {
      SmallVector<APInt> result;
      for (Value value : range)
        result.push_back(env.lookup(value));
      return result;
    };
    // Operations run in block order, so operands are bound before they are read; nested regions
    // share the environment and can read values from outside.
    for (Operation &op : block) {
      if (isa<func::ReturnOp, scf::YieldOp>(op))
        return values(op.getOperands());
      SmallVector<APInt> results;
      if (auto loop = dyn_cast<scf::ForOp>(op)) {
        // The initial values double as the loop's results, so a loop with no iterations returns
        // them unchanged.
        results = values(loop.getInitArgs());
        APInt iv = env.lookup(loop.getLowerBound());
        APInt upper = env.lookup(loop.getUpperBound());
        APInt step = env.lookup(loop.getStep());
        // The comparison is signed and the upper bound exclusive: from 1 to 5 by 2 the body runs
        // for 1 and 3. Where the lower bound is not below the upper one it does not run at all.
        for (; iv.slt(upper); iv += step) {
          env[loop.getInductionVar()] = iv;
          for (auto [arg, value] : llvm::zip(loop.getRegionIterArgs(), results))
            env[arg] = value;
          // The yielded values become the arguments of the next iteration or, after the last one,
          // the results of the loop.
          results = run(*loop.getBody(), env);
        }
      } else if (auto branch = dyn_cast<scf::IfOp>(op)) {
        Region &taken = env.lookup(branch.getCondition()).isOne()
                            ? branch.getThenRegion()
                            : branch.getElseRegion();
        // An `scf.if` without results may lack its else region; then nothing runs and `results`
        // stays empty.
        if (!taken.empty())
          results = run(taken.front(), env);
      } else if (auto callOp = dyn_cast<func::CallOp>(op)) {
        results = call(symbols.lookup<func::FuncOp>(callOp.getCallee()),
                       values(callOp.getOperands()));
      } else {
        // Handles what is left, constants included: they have no operands and fold to their own
        // value.
        results = fold(op, env);
      }
      // Binds the results of loops, branches, calls and folded operations alike, so later
      // operations need not know where a value came from.
      for (auto [result, value] : llvm::zip(op.getResults(), results)) {
        env[result] = value;
      }
    }
    // Reached only if a block ends without a return or a yield.
    return {};
  }

  // Evaluates one operation by offering its folder a constant for each operand. The folder may
  // answer with a constant or with an existing value, and both are resolved to a number.
  static SmallVector<APInt> fold(Operation &op,
                                 llvm::DenseMap<Value, APInt> &env) {
    SmallVector<Attribute> operands;
    for (Value operand : op.getOperands())
      operands.push_back(
          IntegerAttr::get(operand.getType(), env.lookup(operand)));
    SmallVector<OpFoldResult> folded;
    SmallVector<APInt> results;

    // Folders may update the operation in place; fold a copy.
    Operation *copy = op.clone();
    // An in-place update counts as success but gives no results, so the number of results has to
    // match before the fold is accepted as an evaluation.
    bool evaluated = succeeded(copy->fold(operands, folded)) &&
                     folded.size() == op.getNumResults();
    // Erasing the copy is harmless for the answers: a value among them is an operand, such as x
    // for x + 0, and belongs to the original IR.
    copy->erase();
    // Records the failure and returns one zero per result, so that the caller still has something
    // to bind and the test ends with a message.
    if (!evaluated) {
      ADD_FAILURE() << "cannot evaluate " << op.getName().getStringRef().str();
      return SmallVector<APInt>(op.getNumResults(), APInt(1, 0));
    }
    for (OpFoldResult result : folded) {
      results.push_back(
          isa<Attribute>(result)
              ? cast<IntegerAttr>(cast<Attribute>(result)).getValue()
              : env.lookup(cast<Value>(result)));
    }
    return results;
  }

  SymbolTable symbols;
};

//===----------------------------------------------------------------------===//
// Generated functions
//===----------------------------------------------------------------------===//

/// Builds random functions of `arith` integer operations with `scf.for`
/// loops (constant bounds, possibly empty, possibly triangular), `scf.if`
/// branches with results, and calls to a private helper. Every operation is
/// defined on all inputs: shift amounts are masked below the width, and
/// divisors are made odd (and narrow, to fit the clock period).
class FunctionGenerator {
public:
  // The generator is seeded here and nowhere else, so a seed named in a failure message rebuilds
  // its function. `loc` is taken from `builder` and must stay declared after it.
  FunctionGenerator(MLIRContext *context, uint64_t seed)
      : rng(seed), builder(context), loc(builder.getUnknownLoc()) {}

  // The helper is built first, because calls in `top` need it. It starts at depth 2, where
  // `buildStatements` emits plain operations only, so the helper contains no loops, branches or
  // calls and cannot recurse.
  OwningOpRef<ModuleOp> generate() {
    OwningOpRef<ModuleOp> module = ModuleOp::create(loc);
    builder.setInsertionPointToEnd(module->getBody());
    helper = buildFunction("helper", /*depth=*/2, /*isPrivate=*/true);
    // `buildFunction` leaves the builder inside the body it filled, so the insertion point must
    // return to the module before the next function.
    builder.setInsertionPointToEnd(module->getBody());
    buildFunction("top", /*depth=*/0, /*isPrivate=*/false);
    return module;
  }

private:
  // Gives a number from 0 to bound - 1. The bound must not be 0.
  unsigned draw(unsigned bound) { return rng() % bound; }

  // Mixes powers of two with width 5, which exercises the shift mask, and width 1, where sign and
  // value share a bit.
  Type drawType() {
    static const unsigned kWidths[] = {1, 5, 8, 16, 32, 64};
    return builder.getIntegerType(kWidths[draw(std::size(kWidths))]);
  }

  // Draws one to three inputs, one or two results and three to eight statements. The loop limits
  // are held in `e`, so each count is drawn once and not again on each pass.
  func::FuncOp buildFunction(StringRef name, unsigned depth, bool isPrivate) {
    SmallVector<Type> inputs;
    for (unsigned i = 0, e = 1 + draw(3); i < e; ++i)
      inputs.push_back(drawType());
    SmallVector<Type> outputs;
    for (unsigned i = 0, e = 1 + draw(2); i < e; ++i)
      outputs.push_back(drawType());
    auto func = func::FuncOp::create(builder, loc, name,
                                     builder.getFunctionType(inputs, outputs));
    if (isPrivate)
      func.setPrivate();
    Block *body = func.addEntryBlock();
    builder.setInsertionPointToStart(body);
    // The pool holds the values visible at the current point. It starts with at least one
    // argument, so `pick` never draws from an empty pool.
    SmallVector<Value> pool(body->getArguments());
    buildStatements(pool, 3 + draw(6), depth);
    func::ReturnOp::create(builder, loc, pickResults(pool, outputs));
    return func;
  }

  Value pick(ArrayRef<Value> pool) {
    // Favour recent values, so that chains grow deep.
    unsigned size = pool.size();
    // Half of the picks come from the last four values, or fewer in a small pool. With ten values
    // these are indices 6 to 9; the other half may take any index.
    unsigned recent = std::min(size, 4u);
    return draw(2) ? pool[size - 1 - draw(recent)] : pool[draw(size)];
  }

  // Converts between integer widths, so any pool value can serve where a type is required.
  // Widening chooses at random between sign and zero extension, which give different values when
  // the top bit is set.
  Value coerce(Value value, Type type) {
    unsigned from = value.getType().getIntOrFloatBitWidth();
    unsigned to = type.getIntOrFloatBitWidth();
    if (from == to)
      return value;
    if (from > to)
      return arith::TruncIOp::create(builder, loc, type, value);
    if (draw(2))
      return arith::ExtSIOp::create(builder, loc, type, value);
    return arith::ExtUIOp::create(builder, loc, type, value);
  }

  // Supplies values for a list of required types; returns, branch yields and call arguments all go
  // through it.
  SmallVector<Value> pickResults(ArrayRef<Value> pool, TypeRange types) {
    SmallVector<Value> results;
    for (Type type : types)
      results.push_back(coerce(pick(pool), type));
    return results;
  }

  Value buildOperation(ArrayRef<Value> pool) {
    Value a = pick(pool);
    // Binary `arith` operations need operands of one type, so the second follows the width of the
    // first.
    Value b = coerce(pick(pool), a.getType());
    Type type = a.getType();
    unsigned width = type.getIntOrFloatBitWidth();
    // Lets a 64-bit number be cut to the width of `type`, so the caller may pass any random word.
    auto constant = [&](uint64_t value) -> Value {
      return arith::ConstantOp::create(
          builder, loc,
          IntegerAttr::get(type, APInt(width, value, /*isSigned=*/false,
                                       /*implicitTrunc=*/true)));
    };
    // Numbers 0 to 12 have cases and 13 falls to the default. Shifts own three of the fourteen
    // numbers and so come up more often than, say, additions.
    switch (draw(14)) {
    case 0:
      return arith::AddIOp::create(builder, loc, a, b);
    case 1:
      return arith::SubIOp::create(builder, loc, a, b);
    case 2:
      return arith::MulIOp::create(builder, loc, a, b);
    case 3:
      return arith::AndIOp::create(builder, loc, a, b);
    case 4:
      return arith::OrIOp::create(builder, loc, a, b);
    case 5:
      return arith::XOrIOp::create(builder, loc, a, b);
    case 6:
    case 7:
    case 8: {
      // Masks the amount with a power of two minus one that stays below the width: width 5 gives
      // mask 3, width 64 gives 63, and width 1 gives 0, the only amount defined there.
      Value amount = arith::AndIOp::create(
          builder, loc, b, constant(llvm::bit_floor(width) - 1));
      // One third are left shifts; the rest are split evenly between logical and arithmetic right
      // shifts.
      if (draw(3) == 0)
        return arith::ShLIOp::create(builder, loc, a, amount);
      if (draw(2))
        return arith::ShRUIOp::create(builder, loc, a, amount);
      return arith::ShRSIOp::create(builder, loc, a, amount);
    }
    case 9: {
      if (width > 16) // A wider divider is slower than the clock period.
        return arith::XOrIOp::create(builder, loc, a, b);
      // Setting the low bit makes the divisor nonzero, and unsigned division has no other
      // undefined case.
      Value odd = arith::OrIOp::create(builder, loc, b, constant(1));
      if (draw(2))
        return arith::DivUIOp::create(builder, loc, a, odd);
      return arith::RemUIOp::create(builder, loc, a, odd);
    }
    case 10:
      return draw(2) ? Value(arith::MaxSIOp::create(builder, loc, a, b))
                     : Value(arith::MinUIOp::create(builder, loc, a, b));
    case 11: {
      // The ten integer predicates are numbered 0 to 9, so each draw is a valid one.
      auto predicate = static_cast<arith::CmpIPredicate>(draw(10));
      return arith::CmpIOp::create(builder, loc, predicate, a, b);
    }
    case 12: {
      Value condition = coerce(pick(pool), builder.getI1Type());
      return arith::SelectOp::create(builder, loc, condition, a, b);
    }
    default:
      // A random constant; the helper lambda keeps its low bits only.
      return constant(rng());
    }
  }

  void buildStatements(SmallVector<Value> &pool, unsigned count,
                       unsigned depth) {
    for (unsigned i = 0; i < count; ++i) {
      // From depth 2 on only plain operations are made, which bounds the nesting. Above that, two
      // numbers in ten give a loop, one a branch and one a call; the rest give operations, which
      // also take over when there is no helper.
      unsigned kind = depth < 2 ? draw(10) : 0;
      if (kind == 1 || kind == 2)
        buildLoop(pool, depth);
      else if (kind == 3)
        buildBranch(pool, depth);
      else if (kind == 4 && helper)
        buildCall(pool);
      else
        pool.push_back(buildOperation(pool));
    }
  }

  /// A loop of 0 to 4 iterations from 0 to 2; nested loops may run up to
  /// the outer induction variable.
  void buildLoop(SmallVector<Value> &pool, unsigned depth) {
    auto index = [&](int64_t value) -> Value {
      return arith::ConstantIndexOp::create(builder, loc, value);
    };
    int64_t lower = draw(3), step = 1 + draw(2);
    // The factor is the exact number of iterations: lower 1, step 2 and factor 3 give an upper
    // bound of 7, so the variable takes 1, 3 and 5. A factor of 0 makes an empty loop.
    Value upper = index(lower + step * draw(5));
    // Taking the innermost enclosing induction variable as the bound makes the loop triangular.
    // The variable may be at or below `lower`, and then the inner loop is empty in that iteration.
    if (!ivs.empty() && draw(2))
      upper = ivs.back();
    SmallVector<Value> inits;
    for (unsigned i = 0, e = 1 + draw(2); i < e; ++i)
      inits.push_back(pick(pool));
    auto loop = scf::ForOp::create(builder, loc, index(lower), upper,
                                   index(step), inits);
    OpBuilder::InsertionGuard guard(builder);
    builder.setInsertionPointToStart(loop.getBody());
    // Makes the variable available as a bound to loops built in this body. It is popped once the
    // body is done, as it is not visible after the loop.
    ivs.push_back(loop.getInductionVar());
    // The body works on a copy, because values defined inside a loop must not be used outside it.
    SmallVector<Value> inner(pool);
    llvm::append_range(inner, loop.getRegionIterArgs());
    // The induction variable has index type, which the other operations here cannot mix with
    // integers, so an integer copy of random width enters the pool instead.
    inner.push_back(arith::IndexCastOp::create(builder, loc, drawType(),
                                               loop.getInductionVar()));
    buildStatements(inner, 1 + draw(4), depth + 1);
    // Some loops only pass their values round.
    SmallVector<Value> yielded;
    auto iterArgs = loop.getRegionIterArgs();
    // One time in three a yield hands on the next iteration argument instead of a computed value.
    // With two arguments this can swap them on each iteration; with one it returns the argument
    // itself.
    for (auto [i, type] : llvm::enumerate(loop.getResultTypes()))
      yielded.push_back(coerce(
          draw(3) ? pick(inner) : iterArgs[(i + 1) % iterArgs.size()], type));
    scf::YieldOp::create(builder, loc, yielded);
    ivs.pop_back();
    builder.setInsertionPointAfter(loop);
    // Of all that the loop made, only its results are visible to the statements that follow.
    llvm::append_range(pool, loop.getResults());
  }

  // Both arms yield the same drawn types, as `scf.if` requires, and only the results of the branch
  // enter the outer pool.
  void buildBranch(SmallVector<Value> &pool, unsigned depth) {
    Value condition = coerce(pick(pool), builder.getI1Type());
    SmallVector<Type> types;
    for (unsigned i = 0, e = 1 + draw(2); i < e; ++i)
      types.push_back(drawType());
    auto branch = scf::IfOp::create(builder, loc, types, condition,
                                    /*addThenBlock=*/true,
                                    /*addElseBlock=*/true);
    OpBuilder::InsertionGuard guard(builder);
    for (Region *region : {&branch.getThenRegion(), &branch.getElseRegion()}) {
      builder.setInsertionPointToStart(&region->front());
      // A fresh copy for each arm, so that the else arm cannot use a value defined in the then
      // arm.
      SmallVector<Value> inner(pool);
      // An arm may have no statements at all and then yields values from outside.
      buildStatements(inner, draw(4), depth + 1);
      scf::YieldOp::create(builder, loc, pickResults(inner, types));
    }
    builder.setInsertionPointAfter(branch);
    llvm::append_range(pool, branch.getResults());
  }

  void buildCall(SmallVector<Value> &pool) {
    // The arguments are fitted to the helper's parameter types, since a call must match its
    // signature exactly.
    auto call = func::CallOp::create(
        builder, loc, helper,
        pickResults(pool, helper.getFunctionType().getInputs()));
    llvm::append_range(pool, call.getResults());
  }

  std::mt19937_64 rng;
  OpBuilder builder;
  Location loc;
  // Null until `generate` has built the helper; `buildStatements` tests it before it makes a call.
  func::FuncOp helper;
  // The induction variables of the loops being built, innermost last.
  SmallVector<Value> ivs;
};

// For each seed a random function is converted and simulated, and the interpreter running the
// untouched original supplies the expected outputs.
TEST_F(FuncToPipelineTest, GeneratedFunctionsSimulateLikeTheOriginal) {
  unsigned items = 0, loops = 0, branches = 0, calls = 0;
  const unsigned kFunctions = 400;
  for (uint64_t seed = 1; seed <= kFunctions; ++seed) {
    OwningOpRef<ModuleOp> module = FunctionGenerator(&context, seed).generate();
    // Catches errors of the generator itself, which would otherwise look like failures of the
    // flow.
    ASSERT_TRUE(succeeded(verify(*module))) << "seed " << seed;
    // The flow rewrites the module in place, so the interpreter needs a copy taken beforehand.
    OwningOpRef<ModuleOp> original = module->clone();
    original->walk([&](Operation *op) {
      loops += isa<scf::ForOp>(op);
      branches += isa<scf::IfOp>(op);
      calls += isa<func::CallOp>(op);
    });
    // The dividers the generator draws (up to 16 bits) take up to 20.3 ns.
    ScheduledPipelineOp pipeline = runFlow(*module, /*clockPeriod=*/25);
    ASSERT_TRUE(pipeline) << "seed " << seed << "\n"
                          << show(original->getOperation());
    FoldingInterpreter interpreter(*original);
    auto top = SymbolTable(*original).lookup<func::FuncOp>("top");
    // Called once per finished item with the inputs that item was accepted with; each call
    // interprets `top` from the start.
    Reference reference = [&](ArrayRef<APInt> inputs) {
      return interpreter.call(top, inputs);
    };
    items += compareWithReference(pipeline, reference, 40, seed);
    // Stops at the first seed that fails and prints its function, instead of repeating the output
    // for hundreds of others.
    if (HasFailure()) {
      ADD_FAILURE() << "seed " << seed << ":\n"
                    << show(original->getOperation());
      return;
    }
  }
  // The functions exercise what they claim to.
  EXPECT_GT(loops, kFunctions / 2);
  // The counts cover operations in the generated IR, not how often they run. With 400 functions
  // the bounds are 200 loops, 100 branches and 100 calls, and more than 4000 items, or ten per
  // function on average.
  EXPECT_GT(branches, kFunctions / 4);
  EXPECT_GT(calls, kFunctions / 4);
  EXPECT_GT(items, kFunctions * 10);
}

//===----------------------------------------------------------------------===//
// Failure
//===----------------------------------------------------------------------===//

/// A function that does not convert leaves the module as it was, the
/// functions that did convert included.
TEST_F(FuncToPipelineTest, FailureLeavesTheModuleUnchanged) {
  // `@fine` could be converted on its own: its bounds are constants and its callee is in the
  // module. `@dynamic` takes its upper bound from the argument `%n`, so its number of iterations
  // is not known and the pass has to fail.
  const char *source = R"mlir(
    func.func @fine(%x: i8) -> i8 {
      %c0 = arith.constant 0 : index
      %c2 = arith.constant 2 : index
      %c1 = arith.constant 1 : index
      %r = scf.for %i = %c0 to %c2 step %c1 iter_args(%a = %x) -> (i8) {
        %b = func.call @twice(%a) : (i8) -> i8
        scf.yield %b : i8
      }
      return %r : i8
    }
    func.func private @twice(%x: i8) -> i8 {
      %y = arith.addi %x, %x : i8
      return %y : i8
    }
    func.func @dynamic(%x: i8, %n: i32) -> i8 {
      %c0 = arith.constant 0 : index
      %c1 = arith.constant 1 : index
      %m = arith.index_cast %n : i32 to index
      %r = scf.for %i = %c0 to %m step %c1 iter_args(%a = %x) -> (i8) {
        %b = arith.muli %a, %a : i8
        scf.yield %b : i8
      }
      return %r : i8
    }
  )mlir";
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(source, &context);
  ASSERT_TRUE(module);
  std::string before, after;
  // Printed before the pass runs; the comparison at the end is on this text.
  llvm::raw_string_ostream(before) << **module;
  // The pass is meant to fail here, so its diagnostics are swallowed and do not clutter the test
  // output.
  context.getDiagEngine().registerHandler([](Diagnostic &) {});
  PassManager pm(&context);
  // Runs the conversion alone and not the whole flow, so any change seen in the module comes from
  // this pass.
  pm.addPass(createFuncToPipelinePass());
  EXPECT_TRUE(failed(pm.run(*module)));
  llvm::raw_string_ostream(after) << **module;
  EXPECT_EQ(before, after);
}

} // namespace
