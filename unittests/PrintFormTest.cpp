//===- PrintFormTest.cpp - Custom or generic form of printed pipelines ----===//
//
// A pipeline prints in its custom form where that form expresses it exactly,
// and in the generic form otherwise. Each layout below is built through the
// C++ builders, verified, printed, parsed back and printed again: the form
// must be the expected one, and the reparsed module must have the same
// generic form as the built one.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "gtest/gtest.h"

#include <functional>

using namespace mlir;
using namespace quarn;
using namespace quarn::pipeline;

namespace {

/// A change to the pipeline as built, and the form it should print in.
struct Layout {
  const char *label;
  bool custom;
  std::function<void(Operation *, Builder &)> change;
  /// The scheduled verifier wants an `i1` last argument in the entry block,
  /// so some layouts only verify as an unscheduled pipeline.
  bool onlyUnscheduled = false;
};

static void setNames(Operation *op, Builder &b, StringRef key,
                     ArrayRef<StringRef> names) {
  op->setAttr(key, b.getStrArrayAttr(names));
}

static Block &entryOf(Operation *op) { return op->getRegion(0).front(); }

/// The layouts, as changes of a pipeline with the inputs `a : i32` and
/// `b : i1`, the output `o : i32`, and the entry block (i32, i1, i1).
static const Layout kLayouts[] = {
    {"as built", true, [](Operation *, Builder &) {}},
    {"empty input names", true,
     [](Operation *op, Builder &b) {
       setNames(op, b, "inputNames", {"", ""});
     }},
    {"input name that the enable's generated name has", true,
     [](Operation *op, Builder &b) {
       setNames(op, b, "inputNames", {"s0_enable", "b"});
     }},
    {"input name with a space", false,
     [](Operation *op, Builder &b) {
       setNames(op, b, "inputNames", {"a b", "b"});
     }},
    {"input name given twice", false,
     [](Operation *op, Builder &b) {
       setNames(op, b, "inputNames", {"a", "a"});
     }},
    {"input name made of digits", false,
     [](Operation *op, Builder &b) {
       setNames(op, b, "inputNames", {"7", "b"});
     }},
    {"empty input name next to a numbered one", false,
     [](Operation *op, Builder &b) {
       setNames(op, b, "inputNames", {"", "0"});
     }},
    {"input name of a value outside the pipeline", false,
     [](Operation *op, Builder &b) {
       setNames(op, b, "inputNames", {"arg0", "b"});
     }},
    {"input name that the done result has", false,
     [](Operation *op, Builder &b) {
       setNames(op, b, "inputNames", {"done", "b"});
     }},
    {"inputNames shorter than the inputs", false,
     [](Operation *op, Builder &b) { setNames(op, b, "inputNames", {"a"}); }},
    {"inputNames longer than the inputs", false,
     [](Operation *op, Builder &b) {
       setNames(op, b, "inputNames", {"a", "b", "c"});
     }},
    {"outputNames shorter than the outputs", false,
     [](Operation *op, Builder &b) { setNames(op, b, "outputNames", {}); }},
    {"outputNames longer than the outputs", false,
     [](Operation *op, Builder &b) {
       setNames(op, b, "outputNames", {"o", "p"});
     }},
    {"output names that are no keywords", true,
     [](Operation *op, Builder &b) {
       setNames(op, b, "outputNames", {"a b\"\\"});
     }},
    {"empty output name", true,
     [](Operation *op, Builder &b) { setNames(op, b, "outputNames", {""}); }},
    {"pipeline name of any bytes", true,
     [](Operation *op, Builder &b) {
       op->setAttr("name", b.getStringAttr(StringRef("\0q\"\\\xff\n", 6)));
     }},
    {"typed pipeline name", false,
     [](Operation *op, Builder &b) {
       op->setAttr("name", StringAttr::get("p", b.getI32Type()));
     }},
    {"typed input name", false,
     [](Operation *op, Builder &b) {
       op->setAttr("inputNames",
                   b.getArrayAttr({StringAttr::get("a", b.getI32Type()),
                                   b.getStringAttr("b")}));
     }},
    {"typed output name", false,
     [](Operation *op, Builder &b) {
       op->setAttr("outputNames",
                   b.getArrayAttr({StringAttr::get("o", b.getI8Type())}));
     }},
    {"discardable attribute", true,
     [](Operation *op, Builder &b) { op->setAttr("foo", b.getUnitAttr()); }},
    {"entry block without the enable", false,
     [](Operation *op, Builder &) { entryOf(op).eraseArgument(2); }},
    {"entry block without arguments", false,
     [](Operation *op, Builder &) { entryOf(op).eraseArguments(0, 3); },
     /*onlyUnscheduled=*/true},
    {"fewer entry arguments than inputs", false,
     [](Operation *op, Builder &) { entryOf(op).eraseArgument(1); }},
    {"more entry arguments than inputs", false,
     [](Operation *op, Builder &b) {
       entryOf(op).insertArgument(2u, b.getI8Type(), op->getLoc());
     }},
    {"entry argument of another type than its input", false,
     [](Operation *op, Builder &b) {
       entryOf(op).getArgument(0).setType(b.getI64Type());
     }},
    {"signed entry enable", false,
     [](Operation *op, Builder &b) {
       entryOf(op).getArgument(2).setType(
           b.getIntegerType(1, /*isSigned=*/true));
     }},
};

static std::string print(Operation *op, bool generic = false) {
  OpPrintingFlags flags;
  if (generic)
    flags.printGenericOpForm();
  std::string text;
  llvm::raw_string_ostream os(text);
  op->print(os, flags);
  return text;
}

template <typename OpTy> class PrintFormTest : public ::testing::Test {
protected:
  PrintFormTest() : builder(&context) {
    context.loadDialect<PipelineDialect, func::FuncDialect>();
  }

  /// Builds `func.func @f(%x: i32, %go: i1, %clk: !seq.clock)` holding the
  /// pipeline that `layout` changes.
  OwningOpRef<ModuleOp> build(const Layout &layout) {
    Location loc = builder.getUnknownLoc();
    OwningOpRef<ModuleOp> module = ModuleOp::create(loc);
    builder.setInsertionPointToEnd(module->getBody());
    Type i1 = builder.getI1Type(), i32 = builder.getI32Type();
    auto fn = func::FuncOp::create(
        builder, loc, "f",
        builder.getFunctionType({i32, i1, seq::ClockType::get(&context)}, {}));
    Block *entry = fn.addEntryBlock();
    builder.setInsertionPointToEnd(entry);
    Value x = entry->getArgument(0), go = entry->getArgument(1);
    auto pipeline =
        OpTy::create(builder, loc, TypeRange{i32}, ValueRange{x, go},
                     builder.getStrArrayAttr({"a", "b"}),
                     builder.getStrArrayAttr({"o"}), entry->getArgument(2), go);
    func::ReturnOp::create(builder, loc);
    builder.setInsertionPointToEnd(&pipeline.getBody().front());
    ReturnOp::create(builder, loc, ValueRange{x});
    layout.change(pipeline, builder);
    return module;
  }

  /// Returns true when `text` holds the pipeline in the generic form.
  static bool isGeneric(const std::string &text) {
    return text.find(("\"" + OpTy::getOperationName() + "\"(").str()) !=
           std::string::npos;
  }

  MLIRContext context;
  OpBuilder builder;
};

using PipelineOpTypes =
    ::testing::Types<UnscheduledPipelineOp, ScheduledPipelineOp>;
TYPED_TEST_SUITE(PrintFormTest, PipelineOpTypes, );

TYPED_TEST(PrintFormTest, ParsesBackAsTheSameOperation) {
  for (const Layout &layout : kLayouts) {
    if (layout.onlyUnscheduled &&
        std::is_same_v<TypeParam, ScheduledPipelineOp>)
      continue;
    SCOPED_TRACE(layout.label);
    OwningOpRef<ModuleOp> module = this->build(layout);
    ASSERT_TRUE(succeeded(verify(*module)));

    std::string text = print(*module);
    EXPECT_EQ(this->isGeneric(text), !layout.custom) << text;
    OwningOpRef<ModuleOp> reparsed =
        parseSourceString<ModuleOp>(text, &this->context);
    ASSERT_TRUE(reparsed) << text;
    EXPECT_EQ(print(*reparsed, /*generic=*/true),
              print(*module, /*generic=*/true));
    EXPECT_EQ(print(*reparsed), text);
  }
}

// A discardable attribute under the name of a property cannot be written in
// the attribute dictionary, which sets the property.
TYPED_TEST(PrintFormTest, DiscardableAttributeWithAPropertyName) {
  Layout layout{"", false, [](Operation *op, Builder &b) {
                  op->setDiscardableAttr("name", b.getStringAttr("d"));
                }};
  OwningOpRef<ModuleOp> module = this->build(layout);
  ASSERT_TRUE(succeeded(verify(*module)));
  std::string text = print(*module);
  EXPECT_TRUE(this->isGeneric(text)) << text;
}

} // namespace
