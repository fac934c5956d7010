//===- DialectTest.cpp - Loading the pipeline dialect ---------------------===//

#include "pipeline/PipelineOps.h"

#include "mlir/IR/MLIRContext.h"
#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn;

namespace {

TEST(DialectTest, LoadingPipelineLoadsSeq) {
  MLIRContext context;
  ASSERT_EQ(context.getLoadedDialect("seq"), nullptr);
  context.getOrLoadDialect<pipeline::PipelineDialect>();
  EXPECT_NE(context.getLoadedDialect<seq::SeqDialect>(), nullptr);
  EXPECT_TRUE(seq::ClockType::get(&context));
}

TEST(DialectTest, RegisteredAttributeNames) {
  MLIRContext context;
  context.getOrLoadDialect<pipeline::PipelineDialect>();
  struct Case {
    StringRef op;
    std::vector<StringRef> names;
  } cases[] = {
      {"pipeline.latency", {"latency"}},
      {"pipeline.latency.return", {}},
      {"pipeline.return", {}},
      {"pipeline.scheduled",
       {"inputNames", "name", "outputNames", "stallability",
        "operandSegmentSizes"}},
      {"pipeline.src", {}},
      {"pipeline.stage",
       {"clockGatesPerRegister", "passthroughNames", "registerNames",
        "operandSegmentSizes"}},
      {"pipeline.unscheduled",
       {"inputNames", "name", "outputNames", "operandSegmentSizes"}},
  };
  for (const Case &c : cases) {
    std::optional<RegisteredOperationName> name =
        RegisteredOperationName::lookup(c.op, &context);
    ASSERT_TRUE(name) << c.op.str();
    std::vector<StringRef> actual;
    for (StringAttr attr : name->getAttributeNames())
      actual.push_back(attr.getValue());
    EXPECT_EQ(actual, c.names) << c.op.str();
  }
}

} // namespace
