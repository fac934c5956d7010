//===- QueriesTest.cpp - Region and stage queries, stage isolation --------===//
//
// getValuesUsedFromAbove and getParentStageInPipeline, and the stage
// isolation rule of the scheduled-pipeline verifier checked against a direct
// reference implementation on hand-written and generated pipelines.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/Parser/Parser.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/StringSet.h"
#include "gtest/gtest.h"

#include <functional>
#include <random>

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

namespace {

// Tests the region and stage queries on pipelines and the verifier rule that a stage may not read
// another stage's values directly. The fixture parses MLIR text without verifying it, finds
// operations by their `n` attribute and lets a test rewire operands that the text cannot express.
// For the isolation rule, `referenceIsolation` works out the first error on its own and
// `actualIsolation` captures the one from the verifier; both must agree on hand-written and on
// randomly generated pipelines. A diagnostic that no test captures counts as a failure.
class QueriesTest : public ::testing::Test {
public:
  QueriesTest() {
    context
        .loadDialect<PipelineDialect, func::FuncDialect, arith::ArithDialect>();
    // Lets the made-up `test.*` operations parse. Being unregistered, they have no known effects
    // or traits, which the isolation tests rely on.
    context.allowUnregisteredDialects();
    // Keep diagnostics free of MLIR's "see current operation" notes.
    context.printOpOnDiagnostic(false);
    // Serves as the fallback. Handlers are tried from the newest to the oldest, so the one
    // `actualIsolation` installs for a while sees the diagnostics first.
    handler.emplace(&context, [](Diagnostic &diag) {
      ADD_FAILURE() << "unexpected diagnostic: " << diag.str();
      return success();
    });
  }

  /// Parses `text` into `module` without verifying it.
  ModuleOp parse(StringRef text) {
    // Several tests need IR that breaks the isolation rule, which verification would refuse before
    // the test could look at it.
    ParserConfig config(&context, /*verifyAfterParse=*/false);
    // Replaces the previous module and destroys it, so operations and values obtained from an
    // earlier `parse` must not be used afterwards.
    module = parseSourceString<ModuleOp>(text, config);
    EXPECT_TRUE(module) << text.str();
    // The null result lets callers stop with `ASSERT_TRUE` after the failure recorded above.
    return module ? *module : ModuleOp();
  }

  /// Returns the operation carrying the attribute `n = name`.
  Operation *lookup(StringRef name) {
    // The walk does not stop at a match, so names should be unique within a module: with
    // duplicates the last one visited would win. If nothing matches, the result is null and the
    // test is marked as failed.
    Operation *found = nullptr;
    module->walk([&](Operation *op) {
      if (auto attr = op->getAttrOfType<StringAttr>("n");
          attr && attr.getValue() == name)
        found = op;
    });
    EXPECT_TRUE(found) << name.str();
    return found;
  }

  // The name must exist and its operation must have a result, as the lookup is dereferenced at
  // once. Only the first result can be reached this way.
  Value value(StringRef name) { return lookup(name)->getResult(0); }

  MLIRContext context;
  // Optional so that the constructor's body can install it once the context is set up. Declared
  // after `context`, it is destroyed first and can still unregister.
  std::optional<ScopedDiagnosticHandler> handler;
  // Declared after `context` because its operations live there and must be destroyed before it.
  OwningOpRef<ModuleOp> module;
};

/// Names a value for test output: the `n` attribute of its defining operation,
/// or `owner#index` for a block argument, where owner is the `n` attribute (or
/// the name) of the operation owning the block.
static std::string nameOf(Value value) {
  if (Operation *def = value.getDefiningOp()) {
    if (auto name = def->getAttrOfType<StringAttr>("n"))
      return name.str();
    return def->getName().getStringRef().str();
  }
  // A value without a defining operation is a block argument. The block must belong to a region of
  // some operation, since the owner is dereferenced.
  auto arg = cast<BlockArgument>(value);
  Operation *owner = arg.getOwner()->getParentOp();
  auto name = owner->getAttrOfType<StringAttr>("n");
  // The index counts within one block, so the first arguments of two stages of a pipeline named
  // `pipe` are both `pipe#0`. Tests have to avoid comparing such pairs.
  return (name ? name.str() : owner->getName().getStringRef().str()) + "#" +
         std::to_string(arg.getArgNumber());
}

// Keeps the order of the input, so comparing the lists also checks the order in which a query
// returns its values.
static std::vector<std::string> namesOf(ArrayRef<Value> values) {
  std::vector<std::string> names;
  for (Value value : values)
    names.push_back(nameOf(value));
  return names;
}

//===----------------------------------------------------------------------===//
// getValuesUsedFromAbove
//===----------------------------------------------------------------------===//

TEST_F(QueriesTest, ValuesDefinedOutsideRegion) {
  // Each operation with a name owns the region or value for one row of the table below: an empty
  // region, uses of inner values only, uses at several depths, sibling regions, and a latency body
  // and a pipeline.
  parse(R"(
    func.func @f(%x: i32, %clk: !seq.clock, %go: i1) {
      %a = "test.def"() {n = "a"} : () -> i32
      %b = "test.def"() {n = "b"} : () -> i32
      "test.region"() ({
      }) {n = "empty"} : () -> ()
      "test.region"() ({
        %i = "test.def"() {n = "i"} : () -> i32
        "test.use"(%i, %i) : (i32, i32) -> ()
        "test.region"() ({
        ^bb0(%arg: i32):
          %j = "test.def"(%i, %arg) {n = "j"} : (i32, i32) -> i32
          "test.region"() ({
            "test.use"(%i, %j, %arg) : (i32, i32, i32) -> ()
          }) : () -> ()
        }) : () -> ()
      }) {n = "inner_only"} : () -> ()
      "test.region"() ({
        "test.holder"(%b) ({
          "test.use"(%a) : (i32) -> ()
        }) : (i32) -> ()
        "test.use"(%b, %a, %x) : (i32, i32, i32) -> ()
      }) {n = "post_order"} : () -> ()
      "test.region"() ({
        %s = "test.def"() {n = "s"} : () -> i32
        "test.use"(%s) : (i32) -> ()
      }, {
        "test.use"(%a) {n = "sibling_use"} : (i32) -> ()
      }) {n = "siblings"} : () -> ()
      %out, %done = pipeline.scheduled(%in = %x : i32) clock(%clk) go(%go)
          entryEn(%s0) {n = "pipe"} -> (out : i32) {
        %v = "test.def"() {n = "v"} : () -> i32
        %lat = pipeline.latency 1 -> (i32) {
          %m = "test.def"(%in, %v, %in) {n = "m"} : (i32, i32, i32) -> i32
          pipeline.latency.return %m : i32
        } {n = "lat"}
        "test.use"(%b, %clk, %lat) : (i32, !seq.clock, i32) -> ()
        pipeline.stage ^bb1
      ^bb1(%s1: i1):
        "test.use"(%a, %b) : (i32, i32) -> ()
        pipeline.return %in : i32
      }
      return
    }
  )");
  // The lookups that follow dereference the module, so a parse failure must end the test here.
  ASSERT_TRUE(module);
  // A value of the sibling region cannot be written in the text.
  lookup("sibling_use")->insertOperands(0, value("s"));

  struct Case {
    const char *region; // `n` of the operation owning it.
    // Selects the region when the operation has several, as `siblings` does: its first region
    // defines `s`, which for its second region is a value from outside.
    unsigned index;
    std::vector<std::string> expected;
  } cases[] = {
      {"empty", 0, {}},
      {"inner_only", 0, {}},
      // The nested use of %a comes before the holder's own operand %b.
      {"post_order", 0, {"a", "b", "func.func#0"}},
      {"siblings", 0, {}},
      {"siblings", 1, {"s", "a"}},
      // Each value once, in the order of first use.
      {"lat", 0, {"pipe#0", "v"}},
      {"pipe", 0, {"b", "func.func#1", "a"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.region << " region " << c.index);
    // For `post_order`, the use nested in the holder gives `a`, the holder's own operand gives
    // `b`, and the last operation adds only `%x`, printed as `func.func#0`. For `lat`, `%in` is
    // read twice but listed once.
    Region &region = lookup(c.region)->getRegion(c.index);
    EXPECT_EQ(namesOf(pipeline::getValuesUsedFromAbove(region)), c.expected);
  }
}

//===----------------------------------------------------------------------===//
// getParentStageInPipeline
//===----------------------------------------------------------------------===//

TEST_F(QueriesTest, ParentStageInPipeline) {
  // Builds an outer pipeline of three stages whose last stage holds a latency body and a whole
  // nested pipeline, so one stage contains blocks at different depths.
  parse(R"(
    func.func @f(%x: i32, %clk: !seq.clock, %go: i1) {
      %outside = "test.def"() {n = "outside"} : () -> i32
      %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
          entryEn(%s0) {n = "outer"} -> (out : i32) {
        "test.use"(%a) {n = "in0"} : (i32) -> ()
        pipeline.stage ^bb1
      ^bb1(%s1: i1):
        pipeline.stage ^bb2
      ^bb2(%s2: i1):
        %v = "test.def"() {n = "in2"} : () -> i32
        %lat = pipeline.latency 1 -> (i32) {
          %m = "test.def"() {n = "lat2"} : () -> i32
          pipeline.latency.return %m : i32
        } {n = "lat"}
        %o, %d = pipeline.scheduled(%b = %v : i32) clock(%clk) go(%go)
            entryEn(%t0) {n = "inner"} -> (o : i32) {
          %w = "test.def"() {n = "inner0"} : () -> i32
          pipeline.return %w : i32
        }
        pipeline.return %v : i32
      }
      return
    }
  )");
  ASSERT_TRUE(module);
  // Two handles are needed because the answer for a block depends on which of the nested pipelines
  // is asked about.
  auto outer = cast<ScheduledPipelineOp>(lookup("outer"));
  auto inner = cast<ScheduledPipelineOp>(lookup("inner"));
  Region &body = outer.getBody();
  Block *stage0 = &body.front();
  Block *stage1 = &*std::next(body.begin());
  Block *stage2 = &body.back();
  Block *innerEntry = &inner.getBody().front();
  Block *latencyBody = &lookup("lat")->getRegion(0).front();
  Operation *func = lookup("outside")->getParentOp();

  // Blocks.
  EXPECT_EQ(getParentStageInPipeline(outer, stage1), stage1);
  // A block nested in a stage belongs to that stage: the body of the latency operation maps to the
  // block holding the operation.
  EXPECT_EQ(getParentStageInPipeline(outer, latencyBody), stage2);
  EXPECT_EQ(getParentStageInPipeline(outer, innerEntry), stage2);
  // The same block gave `stage2` when the outer pipeline was asked; for its own pipeline it is a
  // stage itself.
  EXPECT_EQ(getParentStageInPipeline(inner, innerEntry), innerEntry);
  // `stage2` encloses the inner pipeline and is not inside it, so there is no stage to return.
  EXPECT_EQ(getParentStageInPipeline(inner, stage2), nullptr);
  EXPECT_EQ(getParentStageInPipeline(outer, outer->getBlock()), nullptr);
  // The cast selects the overload for blocks, as a bare `nullptr` would not say which one is
  // meant. A null block gives a null stage.
  EXPECT_EQ(getParentStageInPipeline(outer, static_cast<Block *>(nullptr)),
            nullptr);

  // Operations.
  struct OpCase {
    Operation *op;
    ScheduledPipelineOp pipeline;
    // The pipeline operation is not part of its own body, so it gives null when asked about
    // itself, while the inner one lies in `stage2` of the outer one.
    Block *expected;
  } opCases[] = {
      {lookup("in0"), outer, stage0},
      {lookup("in2"), outer, stage2},
      {lookup("lat2"), outer, stage2},
      {lookup("inner0"), outer, stage2},
      {lookup("inner0"), inner, innerEntry},
      {inner, outer, stage2},
      {inner, inner, nullptr},
      {outer, outer, nullptr},
      {lookup("outside"), outer, nullptr},
      {func, outer, nullptr},
  };
  for (auto [index, c] : llvm::enumerate(opCases)) {
    SCOPED_TRACE(testing::Message() << "operation case " << index);
    EXPECT_EQ(getParentStageInPipeline(c.pipeline, c.op), c.expected);
  }
  // A clone sits in no block. The query has to end there and return null, not follow a missing
  // parent. The owning reference destroys the clone.
  OwningOpRef<Operation *> detached = lookup("outside")->clone();
  EXPECT_EQ(getParentStageInPipeline(outer, detached.get()), nullptr);

  // Values.
  struct ValueCase {
    // A result belongs to the stage where its operation sits, an argument to the stage around its
    // block. So the results of the inner pipeline are in `stage2`, while those of the outer one
    // lie outside its body and give null.
    Value value;
    Block *expected;
  } valueCases[] = {
      {stage0->getArgument(0), stage0},
      {stage1->getArgument(0), stage1},
      {value("in2"), stage2},
      {value("lat"), stage2},
      {value("lat2"), stage2},
      {innerEntry->getArgument(0), stage2},
      {inner->getResult(1), stage2},
      {outer->getResult(0), nullptr},
      {outer->getResult(1), nullptr},
      {value("outside"), nullptr},
      {func->getRegion(0).front().getArgument(0), nullptr},
  };
  for (auto [index, c] : llvm::enumerate(valueCases)) {
    // The rows have no names of their own, so the index identifies the one that failed.
    SCOPED_TRACE(testing::Message() << "value case " << index);
    EXPECT_EQ(getParentStageInPipeline(outer, c.value), c.expected);
  }
}

//===----------------------------------------------------------------------===//
// Stage isolation against a reference implementation
//===----------------------------------------------------------------------===//

/// The first error of a verification: where it was reported and its text.
struct Report {
  Location loc;
  std::string message;

  bool operator==(const Report &other) const {
    // Locations are uniqued in the context, so this compares the exact location and not its
    // printed form.
    return loc == other.loc && message == other.message;
  }
  // Written out because the generated test compares two `std::optional<Report>` with `!=`, which
  // uses the operator of the contained type.
  bool operator!=(const Report &other) const { return !(*this == other); }
};

// Used by gtest and by the mismatch message of the generated test. The argument is a `std`
// template, but argument-dependent lookup also searches the namespace of its parameter `Report`,
// which is this one.
static std::ostream &operator<<(std::ostream &os,
                                const std::optional<Report> &report) {
  if (!report)
    return os << "success";
  // A location prints only to an LLVM stream, so it goes through a string to reach the standard
  // one.
  std::string loc;
  llvm::raw_string_ostream locStream(loc);
  locStream << report->loc;
  return os << loc << ": " << report->message;
}

/// Stage isolation written out step by step: an allowed set of outside
/// values plus clock, reset and stall; then, for every operation of every
/// block in post-order, pipeline.src handling and the acceptance tests for
/// each operand: allowed, constant, stage invariant (computed by an operation
/// without regions and memory effects from such values only), and the block
/// tests, the last being the climb towards the current stage.
static std::optional<Report> referenceIsolation(ScheduledPipelineOp pipeline) {
  Region &body = pipeline.getBody();
  llvm::DenseSet<Value> allowed;
  // A value from outside that is read anywhere in the body is allowed in every stage, because it
  // does not belong to a stage.
  for (Value value : pipeline::getValuesUsedFromAbove(body))
    allowed.insert(value);
  // The control operands are allowed even if the body does not read them. That matters when one is
  // defined inside the body: the case with the stall value rewired to `%st` makes `%st` readable
  // in the next stage. Reset and stall are optional and skipped when null.
  allowed.insert(pipeline.getClock());
  if (Value reset = pipeline.getReset())
    allowed.insert(reset);
  if (Value stall = pipeline.getStall())
    allowed.insert(stall);
  bool materialized = false;
  // Each stage after the first has its enable as an argument, so a second argument means that
  // values are passed in. `^bb1(%s1)` leaves the pipeline unmaterialized and `^bb1(%rv, %s1)`
  // makes it materialized; one such stage is enough. The entry block is skipped because it also
  // holds the pipeline inputs.
  for (Block &block : llvm::drop_begin(body))
    materialized |= block.getNumArguments() > 1;
  Block *boundary = pipeline->getBlock();

  // A `std::function` so that the lambda can call itself. It keeps no results, so shared operands
  // are examined again and the call depth follows the chain of definitions; that suits the small
  // pipelines used here, not the long chain tested at the end.
  std::function<bool(Value)> isUsableAnywhere = [&](Value value) {
    if (allowed.contains(value))
      return true;
    // A block argument that is not in the allowed set has no operation to look into, so it belongs
    // to its stage.
    Operation *def = value.getDefiningOp();
    if (!def)
      return false;
    if (def->hasTrait<OpTrait::ConstantLike>())
      return true;
    // With `%c` a constant, `arith.addi %outside, %c` qualifies, as would an effect-free operation
    // without operands. A `test.def` never does: MLIR cannot show that an unregistered operation
    // is free of effects, so its result stays bound to its stage.
    return def->getNumRegions() == 0 && isMemoryEffectFree(def) &&
           llvm::all_of(def->getOperands(), isUsableAnywhere);
  };

  // Tells whether `stage` strictly encloses `block`. The search starts at the parent, so the block
  // itself is not compared; the caller does that first.
  auto climbReaches = [&](Block *block, Block *stage) {
    while (true) {
      Operation *owner = block->getParentOp();
      block = owner ? owner->getBlock() : nullptr;
      // Ends the climb at the block that holds the pipeline, or at the top of a detached
      // operation. Without this stop it would go on into the enclosing function.
      if (!block || block == boundary)
        return false;
      if (block == stage)
        return true;
    }
  };
  // Rebuilds the text that MLIR's `emitOpError` gives, with the quoted name and `op` in front, so
  // that the messages can be compared as whole strings.
  auto opError = [](Operation *op, const Twine &message) {
    return Report{
        op->getLoc(),
        ("'" + op->getName().getStringRef() + "' op " + message).str()};
  };

  std::optional<Report> report;
  for (Block &stage : body) {
    for (Operation &top : stage) {
      // The walk visits nested operations before the one that holds them. The verifier stops at
      // its first error, so this order decides which error is expected when a pipeline has
      // several.
      WalkResult result = top.walk([&](Operation *op) {
        // `pipeline.src` may read any stage of an unmaterialized pipeline, so its operand is not
        // checked at all. In a materialized one its presence is the error, even if its operand is
        // defined in the same block.
        if (isa<SourceOp>(op)) {
          if (!materialized)
            return WalkResult::advance();
          report = opError(op, "Pipeline is in register materialized mode - "
                               "pipeline.src operations are not allowed");
          return WalkResult::interrupt();
        }
        // Operands are tried in order, so the reported index is that of the first offending one.
        for (auto [index, value] : llvm::enumerate(op->getOperands())) {
          if (isUsableAnywhere(value))
            continue;
          Operation *def = value.getDefiningOp();
          Block *defBlock =
              def ? def->getBlock() : cast<BlockArgument>(value).getOwner();
          // Accepts a value from the same block, from the stage itself, or from any region nested
          // in that stage, siblings included. For a latency body value read in the next stage, the
          // climb goes from the body to the first stage and then to the boundary, so it is
          // refused.
          if (defBlock == op->getBlock() || defBlock == &stage ||
              climbReaches(defBlock, &stage))
            continue;
          // Only the advice at the end depends on the mode; the generated test uses that ending to
          // sort its outcomes.
          report = opError(
              op,
              "operand " + Twine(index) + " is defined in a different stage. " +
                  (materialized ? "Value should have been passed through block "
                                  "arguments"
                                : "Value should have been passed through a "
                                  "`pipeline.src` op"));
          return WalkResult::interrupt();
        }
        return WalkResult::advance();
      });
      // An interrupted walk ends only the walk of `top`, so the loops over operations and stages
      // must be left explicitly to keep the first error.
      if (result.wasInterrupted())
        return report;
    }
  }
  return std::nullopt;
}

/// Runs the verifier of `pipeline` alone and returns its error, if any. The
/// latency check that the verifier runs once isolation holds is LatencyTest's
/// subject: its report counts as none here.
static std::optional<Report> actualIsolation(MLIRContext &context,
                                             ScheduledPipelineOp pipeline) {
  std::vector<Report> reports;
  bool latencyReport = false;
  // Takes precedence over the fixture's handler while in scope, so an expected verifier error is
  // not counted as an unexpected diagnostic.
  ScopedDiagnosticHandler capture(&context, [&](Diagnostic &diag) {
    if (StringRef(diag.str()).starts_with("'pipeline.latency' op")) {
      // Remembered separately because `verify` still returns failure in this case, which must not
      // be mistaken for an isolation error.
      latencyReport = true;
      return success();
    }
    reports.push_back({diag.getLocation(), diag.str()});
    // Holds because the fixture turned off the note that prints the current operation. A note
    // added by the verifier would escape the comparison, as `Report` does not store it.
    EXPECT_TRUE(diag.getNotes().empty());
    return success();
  });
  // Calls the pipeline's own check directly, so nested operations are not verified and cannot add
  // errors of their own.
  bool failedVerify = failed(pipeline.verify()) && !latencyReport;
  // A failure must come with exactly one report and a success with none.
  EXPECT_EQ(reports.size(), failedVerify ? 1u : 0u);
  if (reports.empty())
    return std::nullopt;
  return reports.front();
}

// The table states no expected result: a case passes when the verifier and the reference agree on
// success, or on the location and text of the error.
TEST_F(QueriesTest, IsolationMatchesReferenceOnHandWrittenPipelines) {
  struct Case {
    const char *description;
    // Text placed between the braces of a fixed pipeline. It may use the names set up there: the
    // input `%a`, the enable `%s0`, and `%outside`, `%clk`, `%stall` and `%rst` from the function.
    const char *body;
    // Rewires uses that the text cannot express; may be null.
    std::function<void(QueriesTest &, ScheduledPipelineOp)> fixup;
  } cases[] = {
      {"routes of an unmaterialized pipeline",
       R"(%c = arith.constant {n = "c"} 1 : i32
          %v = "test.def"(%a) : (i32) -> i32
          pipeline.stage ^bb1
        ^bb1(%s1: i1):
          %r = pipeline.src %v : i32
          %lat = pipeline.latency 1 -> (i32) {
            %m = "test.def"(%r, %c, %outside, %rst, %stall, %clk)
                : (i32, i32, i32, i1, i1, !seq.clock) -> i32
            %n = "test.def"(%m, %s1) : (i32, i1) -> i32
            pipeline.latency.return %n : i32
          }
          pipeline.stage ^bb2
        ^bb2(%s2: i1):
          %l = pipeline.src %lat : i32
          pipeline.return %l, %c : i32, i32)",
       nullptr},
      {"value of a latency body used in the next stage",
       R"(%lat = pipeline.latency 1 -> (i32) {
            %m = "test.def"() {n = "m"} : () -> i32
            pipeline.latency.return %m : i32
          }
          pipeline.stage ^bb1
        ^bb1(%s1: i1):
          "test.use"(%s1) {n = "late"} : (i1) -> ()
          pipeline.return)",
       [](QueriesTest &t, ScheduledPipelineOp) {
         // Appended after `%s1`, so the error concerns operand 1. MLIR text cannot name `%m`
         // outside its region, hence the detour.
         t.lookup("late")->insertOperands(1, t.value("m"));
       }},
      {"value of a sibling region in the same stage",
       R"("test.region"() ({
            %i = "test.def"() {n = "i"} : () -> i32
          }) : () -> ()
          "test.region"() ({
          ^bb0(%arg: i32):
            "test.region"() ({
              "test.use"(%arg) {n = "deep"} : (i32) -> ()
            }) : () -> ()
          }) : () -> ()
          pipeline.return)",
       [](QueriesTest &t, ScheduledPipelineOp) {
         // `%i` is defined in a sibling region and does not dominate this use, but both lie in one
         // stage. The rule looks only at stages, so the value is accepted.
         t.lookup("deep")->insertOperands(0, t.value("i"));
       }},
      {"stall defined inside the body",
       R"(%st = "test.def"() {n = "st"} : () -> i1
          pipeline.stage ^bb1
        ^bb1(%s1: i1):
          "test.use"(%st) : (i1) -> ()
          pipeline.return)",
       [](QueriesTest &t, ScheduledPipelineOp pipeline) {
         // After this the pipeline is stalled by a value from its own first stage, which makes
         // that value readable in the second one as well.
         pipeline.getStallMutable().assign(t.value("st"));
       }},
      {"pipeline.src nested in a latency body, unmaterialized",
       R"(%v = "test.def"() : () -> i32
          pipeline.stage ^bb1
        ^bb1(%s1: i1):
          %lat = pipeline.latency 1 -> (i32) {
            %r = pipeline.src %v : i32
            pipeline.latency.return %r : i32
          }
          pipeline.return)",
       nullptr},
      {"pipeline.src nested in a latency body, materialized",
       R"(%v = "test.def"() : () -> i32
          pipeline.stage ^bb1 regs(%v : i32)
        ^bb1(%rv: i32, %s1: i1):
          %lat = pipeline.latency 1 -> (i32) {
            %r = pipeline.src %rv : i32
            pipeline.latency.return %r : i32
          }
          pipeline.return)",
       nullptr},
      {"nested pipeline in a stage",
       R"(pipeline.stage ^bb1
        ^bb1(%s1: i1):
          %w = "test.def"() : () -> i32
          %o, %d = pipeline.scheduled(%b = %w : i32) clock(%clk) go(%s1)
              entryEn(%t0) -> (o : i32) {
            %u = "test.def"(%b, %w, %t0) : (i32, i32, i1) -> i32
            pipeline.stage ^bb1
          ^bb1(%t1: i1):
            "test.use"(%u, %a) : (i32, i32) -> ()
            pipeline.return %u : i32
          }
          pipeline.return)",
       nullptr},
      {"unreachable block",
       R"(pipeline.return
        ^bb1(%s1: i1):
          "test.use"(%s1, %s0) : (i1, i1) -> ()
          pipeline.return)",
       nullptr},
  };

  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::string text =
        (llvm::Twine("func.func @f(%x: i32, %clk: !seq.clock, %go: i1, "
                     "%stall: i1, %rst: i1) {\n"
                     "  %outside = \"test.def\"() : () -> i32\n"
                     "  %done = pipeline.scheduled(%a = %x : i32) "
                     "stall(%stall) clock(%clk) reset(%rst) go(%go) "
                     "entryEn(%s0) {n = \"p\"} -> () {\n") +
         c.body + "\n  }\n  return\n}\n")
            .str();
    // A fatal check, since the lookup and the cast below need the parsed module.
    ASSERT_TRUE(parse(text));
    auto pipeline = cast<ScheduledPipelineOp>(lookup("p"));
    // Runs after parsing and before either implementation, so both see the same rewired operands.
    if (c.fixup)
      c.fixup(*this, pipeline);
    EXPECT_EQ(actualIsolation(context, pipeline), referenceIsolation(pipeline));
  }
}

/// Builds random scheduled pipelines whose stages mix local values, values
/// of other stages (also from nested regions), outside values, control
/// signals, constants, pipeline.src operations and nested regions. Every
/// pipeline has valid terminators and stage enables, so its verification
/// result is decided by stage isolation alone.
class PipelineGenerator {
public:
  // The output sequence of `std::mt19937` is fixed by the C++ standard, so a seed gives the same
  // random numbers in every run.
  PipelineGenerator(MLIRContext &context, uint32_t seed)
      : context(context), rng(seed) {}

  /// Builds one pipeline into the function of `module`.
  ScheduledPipelineOp generate(ModuleOp module) {
    // The function must come first in the module and take x, y, clock, go, stall and reset in that
    // order, since the arguments are picked by position below.
    auto func = cast<func::FuncOp>(module.getBody()->front());
    Block &entry = func.getBody().front();
    OpBuilder builder = OpBuilder::atBlockTerminator(&entry);
    i32 = builder.getI32Type();

    // These lists still hold values of the previous pipeline, whose module is gone by now, so they
    // have to be emptied before anything is picked.
    outside.clear();
    constants.clear();
    pure.clear();
    stageValues.clear();
    // Each operation before the terminator must have a result, because its first one is taken.
    for (Operation &op : entry.without_terminator())
      outside.push_back(op.getResult(0));
    Value x = entry.getArgument(0), y = entry.getArgument(1);
    Value clock = entry.getArgument(2), go = entry.getArgument(3);
    // In about half of the pipelines the optional signal is left out by passing a null value.
    Value stall = chance(50) ? entry.getArgument(4) : Value();
    Value reset = chance(50) ? entry.getArgument(5) : Value();
    llvm::append_range(outside, entry.getArguments());

    auto pipeline = ScheduledPipelineOp::create(
        builder, loc(), TypeRange{}, ValueRange{x, y},
        builder.getStrArrayAttr({"a", "b"}), builder.getStrArrayAttr({}), clock,
        go, reset, stall);
    unsigned numStages = 1 + rng() % 4;
    SmallVector<Block *> stages = {&pipeline.getBody().front()};
    // All stages are created before any is filled, so that the arguments of later stages can be
    // offered to earlier ones as wrong operands.
    for (unsigned i = 1; i < numStages; ++i)
      stages.push_back(pipeline.addStage());
    bool registers = chance(50);
    stageValues.resize(numStages);
    // Gives each stage a list that is not empty from the start, which the last fallback in
    // `pickOperand` depends on.
    for (auto [index, stage] : llvm::enumerate(stages))
      llvm::append_range(stageValues[index], stage->getArguments());

    for (auto [index, stage] : llvm::enumerate(stages)) {
      // `define` and `pickOperand` read this member, so it must be set before the stage is filled.
      current = index;
      builder.setInsertionPointToEnd(stage);
      SmallVector<Value> scope(stage->getArguments());
      fillBlock(builder, scope, /*depth=*/0);
      if (index + 1 == numStages) {
        ReturnOp::create(builder, loc(), pickOperands(scope, rng() % 2));
        continue;
      }
      Block *next = stages[index + 1];
      SmallVector<Value> passed;
      // Without `registers` a stage still passes values one time in five. A single such stage
      // turns the whole pipeline into a materialized one, where `pipeline.src` is no longer
      // allowed.
      if (registers || chance(20))
        passed = pickOperands(scope, 1 + rng() % 2);
      // New arguments go before the last one, which stays the stage enable. Starting from one
      // argument, the first value is inserted at index 0 and the second at index 1, so the order
      // matches that of `passed`.
      for (Value value : passed)
        stageValues[index + 1].push_back(next->insertArgument(
            next->getNumArguments() - 1, value.getType(), loc()));
      StageOp::create(builder, loc(), next, passed, ValueRange{});
    }
    return pipeline;
  }

private:
  bool chance(unsigned percent) { return rng() % 100 < percent; }

  Location loc() {
    // Each call gives a new line, so the generated operations have distinct locations and a report
    // on the wrong one is noticed even if the text is the same.
    return FileLineColLoc::get(&context, "generated", ++line, 0);
  }

  Value pickFrom(ArrayRef<Value> values) {
    // The list must not be empty, or the modulo would divide by zero; callers test that first or
    // use lists that start with values.
    return values[rng() % values.size()];
  }

  /// Picks an operand for an operation of the current stage whose block
  /// sees the values `scope`; now and then one of another stage.
  Value pickOperand(ArrayRef<Value> scope) {
    // The shares are 40% scope, 15% outside, 10% constants, 5% pure, 20% current stage and 10% any
    // stage. An empty list passes its share on to the next test that applies: a roll of 60 without
    // constants goes to the pure values, and without those to the current stage.
    unsigned roll = rng() % 100;
    if (roll < 40 && !scope.empty())
      return pickFrom(scope);
    if (roll < 55)
      return pickFrom(outside);
    if (roll < 65 && !constants.empty())
      return pickFrom(constants);
    if (roll < 70 && !pure.empty())
      return pickFrom(pure);
    // Unlike `scope`, this list includes values from nested regions of the stage, which gives uses
    // across sibling regions that must be accepted.
    if (roll < 90 && !stageValues[current].empty())
      return pickFrom(stageValues[current]);
    // The main source of isolation errors. The stage may also turn out to be the current one, so
    // not every such pick is a violation.
    return pickFrom(stageValues[rng() % stageValues.size()]);
  }

  SmallVector<Value> pickOperands(ArrayRef<Value> scope, unsigned count) {
    SmallVector<Value> values;
    for (unsigned i = 0; i < count; ++i)
      values.push_back(pickOperand(scope));
    return values;
  }

  /// Records a value defined in the current stage, at any depth.
  void define(SmallVectorImpl<Value> &scope, Value value) {
    // `scope` is what the current block sees and may be dropped with a nested region; the list per
    // stage lasts until the next pipeline.
    scope.push_back(value);
    stageValues[current].push_back(value);
  }

  /// Appends a few operations at the builder's insertion point.
  void fillBlock(OpBuilder &builder, SmallVectorImpl<Value> &scope,
                 unsigned depth) {
    // Appends one to four operations. Each definition is added to `scope` at once, so later ones
    // in the same block can use it.
    for (unsigned i = 0, e = 1 + rng() % 4; i < e; ++i) {
      unsigned roll = rng() % 100;
      if (roll < 15) {
        Value constant = arith::ConstantOp::create(
            builder, loc(), builder.getI32IntegerAttr(rng() % 8));
        // Listed apart from its stage as well, so that other stages read it; a constant is
        // accepted everywhere.
        constants.push_back(constant);
        define(scope, constant);
      } else if (roll < 30) {
        // Pure: stage invariant when its operands are, as it is mostly made
        // here; other stages then read it now and then.
        Value lhs = chance(70) ? pickFrom(outside) : pickOperand(scope);
        Value rhs = chance(70) && !constants.empty() ? pickFrom(constants)
                                                     : pickOperand(scope);
        // `arith.addi` takes two operands of one type, but the outside values also include the
        // clock and one-bit signals. On a mismatch the left operand is used twice.
        if (lhs.getType() != rhs.getType())
          rhs = lhs;
        Value sum = arith::AddIOp::create(builder, loc(), lhs, rhs);
        define(scope, sum);
        pure.push_back(sum);
      } else if (roll < 60 || (roll >= 70 && depth == 2)) {
        OperationState state(loc(), "test.op");
        state.addOperands(pickOperands(scope, rng() % 4));
        state.addTypes(i32);
        define(scope, builder.create(state)->getResult(0));
      } else if (roll < 70) {
        // Made without regard to the mode, so a materialized pipeline with such an operation must
        // be refused for it.
        define(scope, SourceOp::create(builder, loc(), pickOperand(scope)));
      } else {
        // Of the rolls from 70 up, those below 85 build a latency operation and the others a plain
        // region operation. The scope is passed as a read-only view, so only the result becomes
        // visible here.
        define(scope, buildRegionOp(builder, scope, depth, roll < 85));
      }
    }
  }

  /// Builds a pipeline.latency or an unregistered operation with a region
  /// whose block has an argument, and fills its body.
  Value buildRegionOp(OpBuilder &builder, ArrayRef<Value> outerScope,
                      unsigned depth, bool latency) {
    // `createBlock` moves the builder into the new block. The guard puts it back on return, so the
    // caller goes on appending to its own block.
    OpBuilder::InsertionGuard guard(builder);
    Operation *op;
    if (latency) {
      op = LatencyOp::create(builder, loc(), TypeRange{i32}, 1 + rng() % 3);
    } else {
      OperationState state(loc(), "test.region");
      state.addOperands(pickOperands(outerScope, rng() % 2));
      state.addTypes(i32);
      state.addRegion();
      op = builder.create(state);
    }
    Block *body = builder.createBlock(&op->getRegion(0));
    // A copy, so definitions inside the body do not leak into the caller's scope. They stay in the
    // list per stage, from which later picks can reach them.
    SmallVector<Value> scope(outerScope);
    if (!latency)
      define(scope, body->addArgument(i32, loc()));
    fillBlock(builder, scope, depth + 1);
    // The latency body needs its terminator, added after the filling so that it is the last
    // operation.
    if (latency)
      LatencyReturnOp::create(builder, loc(), pickOperands(scope, 1));
    return op->getResult(0);
  }

  MLIRContext &context;
  std::mt19937 rng;
  // Not reset between pipelines, so locations stay distinct over the whole run.
  unsigned line = 0;
  Type i32;
  unsigned current = 0;
  SmallVector<Value> outside;
  SmallVector<Value> constants;
  /// The results of pure operations, of any stage.
  SmallVector<Value> pure;
  // Indexed by stage: the arguments of each stage and the values defined in it so far, at any
  // depth.
  std::vector<SmallVector<Value>> stageValues;
};

TEST_F(QueriesTest, IsolationMatchesReferenceOnGeneratedPipelines) {
  // Created once, outside the loop, so that its random sequence continues and the 400 pipelines
  // differ.
  PipelineGenerator generator(context, /*seed=*/20240611);
  llvm::StringSet<> outcomes;
  for (unsigned i = 0; i < 400; ++i) {
    // The arguments are in the order `generate` expects. Parsing anew drops the previous pipeline,
    // so each iteration starts from an empty function.
    ASSERT_TRUE(parse(R"(
      func.func @f(%x: i32, %y: i32, %clk: !seq.clock, %go: i1, %stall: i1,
                   %rst: i1) {
        %o = "test.outside"() : () -> i32
        %oc = arith.constant 7 : i32
        return
      })"));
    ScheduledPipelineOp pipeline = generator.generate(*module);
    std::optional<Report> expected = referenceIsolation(pipeline);
    std::optional<Report> actual = actualIsolation(context, pipeline);
    if (expected != actual) {
      std::string text;
      llvm::raw_string_ostream os(text);
      // The generic form spells out operands and attributes without using the operation's own
      // printer.
      pipeline->print(os, OpPrintingFlags().printGenericOpForm());
      ADD_FAILURE() << "pipeline " << i << ": expected " << expected << ", got "
                    << actual << "\n"
                    << text;
      // Stops at the first mismatch, which keeps the output to one pipeline.
      return;
    }
    StringRef message = expected ? StringRef(expected->message) : "";
    // Sorts the errors by text: the ban on `pipeline.src`, the hint at block arguments, and
    // otherwise the hint at `pipeline.src`. Rewording a message can therefore change the count
    // below.
    outcomes.insert(!expected                               ? "success"
                    : message.contains("materialized mode") ? "src"
                    : message.ends_with("block arguments")  ? "block argument"
                                                            : "through src");
  }
  // The generator reaches acceptance and every kind of isolation error.
  EXPECT_EQ(outcomes.size(), 4u);
}

} // namespace

namespace {

// A chain of stage-invariant values far deeper than the call stack would
// allow a recursive check, read by the next stage: accepted, and its last
// link is invariant while one that also reads a stage value is not.
TEST_F(QueriesTest, LongStageInvariantChain) {
  std::string text = R"(
    func.func @f(%x: i32, %clk: !seq.clock, %go: i1) {
      %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
          entryEn(%s0) -> (out : i32) {
        %v0 = arith.addi %x, %x : i32
  )";
  const unsigned length = 100000;
  // The first round writes `%v1 = arith.addi %v0, %x : i32`. Each link depends on the one before,
  // so settling the last one means going through all of them.
  for (unsigned i = 1; i <= length; ++i)
    text += "%v" + std::to_string(i) + " = arith.addi %v" +
            std::to_string(i - 1) + ", %x : i32\n";
  // `%w` also reads `%a`, an argument of the entry stage, so it is bound to that stage. `%r` reads
  // the end of the chain from the next stage without `pipeline.src`, which is valid only if the
  // whole chain is found invariant.
  text += "%w = arith.addi %v" + std::to_string(length) + R"(, %a : i32
        pipeline.stage ^bb1
      ^bb1(%s1: i1):
        %r = arith.addi %v)" +
          std::to_string(length) + R"(, %x : i32
        pipeline.return %r : i32
      }
      return
    })";
  ASSERT_TRUE(parse(text));
  ScheduledPipelineOp pipeline;
  module->walk([&](ScheduledPipelineOp op) { pipeline = op; });
  EXPECT_TRUE(succeeded(pipeline.verify()));
  Block &entry = pipeline.getBody().front();
  StageInvariance invariance(pipeline);
  // The last operation of the block is the stage terminator, so two steps back from the end lies
  // `%w`. Adding an operation after `%w` in the text would break this.
  Operation *stageUse = &*std::prev(entry.end(), 2);
  EXPECT_FALSE(invariance.isStageInvariant(stageUse->getResult(0)));
  // The first operand of `%w` is the last link of the chain.
  EXPECT_TRUE(invariance.isStageInvariant(stageUse->getOperand(0)));
  EXPECT_FALSE(invariance.isStageInvariant(entry.getArgument(0)));
  EXPECT_TRUE(invariance.isUsableInEveryStage(pipeline.getInputs()[0]));
  // `%x` is usable in every stage but is not reported as stage invariant: that answer is kept for
  // values computed inside the pipeline, so code asking whether a value may be read anywhere needs
  // `isUsableInEveryStage`.
  EXPECT_FALSE(invariance.isStageInvariant(pipeline.getInputs()[0]));
}

} // namespace
