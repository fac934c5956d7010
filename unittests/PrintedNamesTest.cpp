//===- PrintedNamesTest.cpp - Value names without an AsmState -------------===//
//
// `PrintedNames` must name every value exactly as MLIR's own `AsmState`
// does, which is the oracle here: on a module of the cases that change
// names (conflicts, text the parser cannot read back, sibling regions,
// result groups, values around the pipelines), on the examples and on
// generated pipelines, valid or not, asked about the whole module or about
// its pipelines one by one as the SystemVerilog export asks.
//
//===----------------------------------------------------------------------===//

#include "PipelineGenerator.h"

#include "pipeline/PipelineOps.h"
#include "pipeline/PrintedNames.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Parser/Parser.h"

#include "gtest/gtest.h"

using namespace mlir;
using namespace quarn::pipeline;

namespace {

std::string printWith(llvm::function_ref<void(llvm::raw_ostream &)> print) {
  std::string text;
  llvm::raw_string_ostream os(text);
  print(os);
  return text;
}

/// Checks that asking `PrintedNames` about `asked` (operations under
/// `root`) names the values defined in them, their results included, as an
/// `AsmState` on `root` does. Returns the number of values compared.
unsigned expectNamesOfAsmState(Operation *root,
                               llvm::ArrayRef<Operation *> asked) {
  AsmState state(root, OpPrintingFlags().assumeVerified());
  PrintedNames names(root);
  for (Operation *op : asked)
    names.nameValuesIn(op);
  unsigned compared = 0;
  auto compare = [&](Value value) {
    std::string expected = printWith(
        [&](llvm::raw_ostream &os) { value.printAsOperand(os, state); });
    std::string actual = printWith(
        [&](llvm::raw_ostream &os) { names.printAsOperand(value, os); });
    EXPECT_EQ(actual, expected);
    ++compared;
  };
  for (Operation *op : asked)
    op->walk([&](Operation *inner) {
      for (Value result : inner->getResults())
        compare(result);
      for (Region &region : inner->getRegions())
        for (Block &block : region)
          for (Value argument : block.getArguments())
            compare(argument);
    });
  return compared;
}

/// Compares on `module` asked as a whole and pipeline by pipeline.
void expectNamesOfAsmState(ModuleOp module) {
  EXPECT_GT(expectNamesOfAsmState(module, {module}), 0u);
  llvm::SmallVector<Operation *> pipelines;
  module.walk(
      [&](PipelineOpInterface pipeline) { pipelines.push_back(pipeline); });
  expectNamesOfAsmState(module, pipelines);
}

void loadDialects(MLIRContext &context) {
  context
      .loadDialect<PipelineDialect, quarn::seq::SeqDialect, arith::ArithDialect,
                   func::FuncDialect, scf::SCFDialect>();
}

// Names given twice, or already taken outside the pipeline, get `_N`; names
// the parser cannot read back are rewritten; unnamed stage arguments,
// results after the first of a group and the values of sibling latency
// regions are numbered; a pipeline in a nested region and a second one in
// the same function go on from the function's names.
TEST(PrintedNames, CasesThatChangeNames) {
  MLIRContext context;
  loadDialects(context);
  // Whether it verifies does not matter to the names.
  ParserConfig config(&context, /*verifyAfterParse=*/false);
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(R"mlir(
func.func @f(%x: i32, %y: i32, %clk: !seq.clock, %go: i1, %c: i1) -> (i32, i1) {
  %k = arith.constant 7 : i32
  %before = arith.addi %x, %k : i32
  %out, %done = pipeline.scheduled "p"(%a = %x : i32, %arg0 = %y : i32) clock(%clk) go(%go) entryEn(%s0) -> (out : i32) {
    %one = arith.constant 1 : i32
    %t = arith.addi %a, %arg0 : i32
    %l:2 = pipeline.latency 2 -> (i32, i32) {
      %m = arith.muli %t, %t : i32
      %n = arith.addi %m, %one : i32
      pipeline.latency.return %m, %n : i32, i32
    }
    pipeline.stage ^bb1 regs("r" = %t : i32, "arg0" = %t : i32, "c7_i32" = %t : i32, "1st" = %t : i32, "a b" = %t : i32, "\C3\A9$.-x" = %t : i32, "out" = %t : i32) pass(%t : i32)
  ^bb1(%r0: i32, %r1: i32, %r2: i32, %r3: i32, %r4: i32, %r5: i32, %r6: i32, %p0: i32, %s1: i1):
    %l2 = pipeline.latency 1 -> (i32) {
      %q = arith.addi %r0, %one : i32
      pipeline.latency.return %q : i32
    }
    pipeline.stage ^bb2 regs("r" = %r0 : i32, "r" = %p0 : i32)
  ^bb2(%u0: i32, %u1: i32, %s2: i1):
    %v = arith.addi %u0, %l#1 : i32
    %w = arith.addi %v, %l2 : i32
    pipeline.return %w : i32
  }
  %after = arith.addi %out, %before : i32
  %in_if = scf.if %c -> (i32) {
    %o2, %d2 = pipeline.scheduled(%b = %after : i32) clock(%clk) go(%go) entryEn(%e0) -> (out : i32) {
      %z = arith.addi %b, %b : i32
      pipeline.return %z : i32
    }
    scf.yield %o2 : i32
  } else {
    scf.yield %after : i32
  }
  %o3, %d3 = pipeline.scheduled(%b = %in_if : i32) clock(%clk) go(%go) entryEn(%e0) -> (out : i32) {
    %z = arith.addi %b, %b : i32
    pipeline.stage ^bb1 regs(%z : i32)
  ^bb1(%zr: i32, %e1: i1):
    pipeline.return %zr : i32
  }
  return %o3, %d3 : i32, i1
}
)mlir",
                                                             config);
  ASSERT_TRUE(module);
  expectNamesOfAsmState(*module);

  // Unnamed stage arguments are numbered, unnamed inputs are `%argN`.
  module->walk([&](ScheduledPipelineOp pipeline) {
    pipeline.setInputNamesAttr(ArrayAttr::get(&context, {}));
    for (Block &block : pipeline.getBody())
      if (auto stage = dyn_cast<StageOp>(block.getTerminator()))
        stage.getProperties().registerNames = nullptr;
  });
  expectNamesOfAsmState(*module);
}

TEST(PrintedNames, Examples) {
  for (const char *name :
       {"multiply-accumulate", "stalling-pipeline", "unscheduled-latency"}) {
    MLIRContext context;
    loadDialects(context);
    std::string path = std::string(QUARN_EXAMPLES_DIR) + "/" + name + ".mlir";
    OwningOpRef<ModuleOp> module =
        parseSourceFile<ModuleOp>(path, ParserConfig(&context));
    ASSERT_TRUE(module) << path;
    expectNamesOfAsmState(*module);
  }
}

// Generated modules of every kind, those the verifiers reject among them:
// the names depend on the IR's shape only.
TEST(PrintedNames, GeneratedPipelines) {
  for (unsigned seed = 0; seed < 60; ++seed) {
    GeneratorOptions options;
    options.hardwareOps = seed % 2;
    MLIRContext context;
    OwningOpRef<ModuleOp> module =
        generatePipelines(context, getRandomBytes(seed, 1024), options);
    SCOPED_TRACE("seed " + std::to_string(seed));
    expectNamesOfAsmState(*module);
  }
}

} // namespace
