//===- DialectTest.cpp - Loading the pipeline dialect ---------------------===//

#include "pipeline/PipelineOps.h"

#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OwningOpRef.h"
#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn;

namespace {

// Loading `pipeline` alone must bring `seq` with it, since the ports of a pipeline use the clock
// type of that dialect.
TEST(DialectTest, LoadingPipelineLoadsSeq) {
  MLIRContext context;
  // Establishes that a fresh context has no `seq` yet; without this the check after the load would
  // not show where the dialect came from.
  ASSERT_EQ(context.getLoadedDialect("seq"), nullptr);
  context.getOrLoadDialect<pipeline::PipelineDialect>();
  EXPECT_NE(context.getLoadedDialect<seq::SeqDialect>(), nullptr);
  // A type can only be created once its dialect has registered it in the context, so this shows
  // that `seq` is usable and not just present.
  EXPECT_TRUE(seq::ClockType::get(&context));
}

/// A stand-in for a `seq` dialect that itself loads `pipeline` while it is
/// being constructed, as a dialect depending on pipelines would.
class LoadsPipelineSeqDialect : public Dialect {
public:
  // MLIR cannot derive a type id from the name of a class in an anonymous namespace, so the id has
  // to be defined explicitly.
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(LoadsPipelineSeqDialect)

  explicit LoadsPipelineSeqDialect(MLIRContext *context)
      : Dialect(getDialectNamespace(), context,
                TypeID::get<LoadsPipelineSeqDialect>()) {
    // Runs inside the constructor, while the context still counts `seq` as being loaded. That is
    // the moment the test needs; a load after construction would find `seq` complete.
    pipelineWhileLoading =
        context->getOrLoadDialect<pipeline::PipelineDialect>();
  }
  // Shares its namespace with the real `SeqDialect`, so the context sees `seq` itself as the
  // dialect in progress.
  static constexpr StringLiteral getDialectNamespace() { return "seq"; }

  // Stays null if the nested load gives no dialect, which the child process turns into exit code
  // 1.
  Dialect *pipelineWhileLoading = nullptr;
};

TEST(DialectTest, LoadingPipelineWhileSeqLoadsDoesNotRequestSeqAgain) {
  // Requesting "seq" again while it loads would stop the process, so the
  // scenario runs in a child process that must exit normally.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if the nested load returned a dialect, `seq` is still the class
  // defined above and the operations of `pipeline` are registered. A crash or an exit code of 1
  // fails the test in the parent.
  EXPECT_EXIT(
      {
        MLIRContext context(MLIRContext::Threading::DISABLED);
        auto *seqDialect = context.getOrLoadDialect<LoadsPipelineSeqDialect>();
        bool ok =
            seqDialect && seqDialect->pipelineWhileLoading &&
            context.getLoadedDialect("seq") == seqDialect &&
            RegisteredOperationName::lookup("pipeline.scheduled", &context);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Checks the region kind through the interface and through the static methods of the operation
// classes, which must agree: dominance holds exactly where the kind is `SSACFG`.
TEST(DialectTest, RegionKinds) {
  MLIRContext context;
  context.getOrLoadDialect<pipeline::PipelineDialect>();
  struct Case {
    StringRef op;
    RegionKind kind;
  } cases[] = {
      {pipeline::LatencyOp::getOperationName(), RegionKind::Graph},
      {pipeline::ScheduledPipelineOp::getOperationName(), RegionKind::SSACFG},
      {pipeline::UnscheduledPipelineOp::getOperationName(), RegionKind::Graph},
  };
  for (const Case &c : cases) {
    // The operation has one empty region and no operands or attributes. It would not pass as a
    // real pipeline, but it is never verified here and the region kind needs no more.
    OperationState state(UnknownLoc::get(&context), c.op);
    state.addRegion();
    OwningOpRef<Operation *> op = Operation::create(state);
    auto kinds = dyn_cast<RegionKindInterface>(op.get());
    ASSERT_TRUE(kinds) << c.op.str();
    // The answer does not depend on the index.
    for (unsigned index : {0u, 3u}) {
      // Index 3 does not exist on an operation with one region; it is asked for all the same, to
      // show that the index is ignored.
      EXPECT_EQ(kinds.getRegionKind(index), c.kind) << c.op.str();
      EXPECT_EQ(kinds.hasSSADominance(index), c.kind == RegionKind::SSACFG)
          << c.op.str();
    }
  }
  // The operation classes answer without the interface as well.
  EXPECT_TRUE(pipeline::ScheduledPipelineOp::hasSSADominance(1));
  EXPECT_FALSE(pipeline::UnscheduledPipelineOp::hasSSADominance(1));
  EXPECT_FALSE(pipeline::LatencyOp::hasSSADominance(1));
}

// Pins the attribute names and their order, since the vectors are compared element by element:
// swapping two names fails as much as losing one.
TEST(DialectTest, RegisteredAttributeNames) {
  MLIRContext context;
  context.getOrLoadDialect<pipeline::PipelineDialect>();
  struct Case {
    StringRef op;
    ArrayRef<StringRef> (*table)();
    std::vector<StringRef> names;
  } cases[] = {
      {"pipeline.latency", pipeline::LatencyOp::getAttributeNames, {"latency"}},
      {"pipeline.latency.return",
       pipeline::LatencyReturnOp::getAttributeNames,
       {}},
      {"pipeline.return", pipeline::ReturnOp::getAttributeNames, {}},
      {"pipeline.scheduled",
       pipeline::ScheduledPipelineOp::getAttributeNames,
       {"inputNames", "name", "outputNames", "stallability",
        "operandSegmentSizes"}},
      {"pipeline.src", pipeline::SourceOp::getAttributeNames, {}},
      {"pipeline.stage",
       pipeline::StageOp::getAttributeNames,
       {"clockGatesPerRegister", "passthroughNames", "registerNames",
        "operandSegmentSizes"}},
      {"pipeline.unscheduled",
       pipeline::UnscheduledPipelineOp::getAttributeNames,
       {"inputNames", "name", "outputNames", "operandSegmentSizes"}},
  };
  for (const Case &c : cases) {
    std::optional<RegisteredOperationName> name =
        RegisteredOperationName::lookup(c.op, &context);
    ASSERT_TRUE(name) << c.op.str();
    // Copied out as plain strings because the registration holds the names as `StringAttr`, while
    // the static tables hold `StringRef`.
    std::vector<StringRef> registered;
    for (StringAttr attr : name->getAttributeNames())
      registered.push_back(attr.getValue());
    EXPECT_EQ(registered, c.names) << c.op.str();
    // The table in the class and the names registered in the context are compared with the same
    // list, so neither can drift from the other.
    EXPECT_EQ(std::vector<StringRef>(c.table()), c.names) << c.op.str();
  }
}

} // namespace
