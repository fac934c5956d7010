//===- BuildPipeline.cpp - Building a pipeline through the C++ API --------===//
//
// Builds a two-stage multiply-accumulate pipeline inside a function, verifies
// it and prints it. Stage 0 multiplies the inputs; the product and the
// accumulator are registered into stage 1, the product's register clock-gated
// by the pipeline's `go`; stage 1 adds them and returns the sum.
//
// Exits with 1 when the pipeline does not verify or does not print as
// expected, so the program doubles as a check of the installed package.
//
//===----------------------------------------------------------------------===//

#include "pipeline/PipelineOps.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include <string>

using namespace mlir;
namespace pipeline = quarn::pipeline;

static const char *const kExpected = R"(module {
  func.func @mac(%arg0: i32, %arg1: i32, %arg2: i32, %arg3: !seq.clock, %arg4: i1) -> i32 {
    %sum, %done = pipeline.scheduled "mac"(%a = %arg0 : i32, %b = %arg1 : i32, %acc = %arg2 : i32) clock(%arg3) go(%arg4) entryEn(%s0_enable)  -> (sum : i32) {
      %0 = arith.muli %a, %b : i32
      pipeline.stage ^bb1 regs("product" = %0 : i32 gated by [%arg4], "addend" = %acc : i32) 
    ^bb1(%product: i32, %addend: i32, %s1_enable: i1):  // pred: ^bb0
      %1 = arith.addi %product, %addend : i32
      pipeline.return %1 : i32
    }
    return %sum : i32
  }
}
)";

/// Builds `func.func @mac` holding the pipeline into `module`.
static void buildMac(OpBuilder &builder, ModuleOp module) {
  MLIRContext *ctx = builder.getContext();
  Location loc = builder.getUnknownLoc();
  Type i1 = builder.getI1Type(), i32 = builder.getI32Type();
  Type clockType = quarn::seq::ClockType::get(ctx);

  builder.setInsertionPointToEnd(module.getBody());
  auto func = func::FuncOp::create(
      builder, loc, "mac",
      builder.getFunctionType({i32, i32, i32, clockType, i1}, {i32}));
  Block *body = func.addEntryBlock();
  builder.setInsertionPointToStart(body);
  Value go = body->getArgument(4);

  // The entry stage's arguments are the inputs, then the entry enable.
  auto pipe = pipeline::ScheduledPipelineOp::create(
      builder, loc, /*outputs=*/TypeRange{i32},
      /*inputs=*/body->getArguments().take_front(3),
      builder.getStrArrayAttr({"a", "b", "acc"}),
      builder.getStrArrayAttr({"sum"}),
      /*clock=*/body->getArgument(3), go, /*reset=*/Value(), /*stall=*/Value(),
      builder.getStringAttr("mac"));

  // Stage 1 takes the two registers as its first arguments, before the
  // enable that addStage() gave it.
  Block *stage0 = &pipe.getBody().front();
  Block *stage1 = pipe.addStage();
  stage1->insertArgument(0u, i32, loc);
  stage1->insertArgument(1u, i32, loc);

  builder.setInsertionPointToEnd(stage0);
  Value product = arith::MulIOp::create(builder, loc, stage0->getArgument(0),
                                        stage0->getArgument(1));
  SmallVector<SmallVector<Value, 6>> clockGates = {{go}, {}};
  pipeline::StageOp::create(
      builder, loc, stage1,
      /*registers=*/ValueRange{product, stage0->getArgument(2)},
      /*passthroughs=*/ValueRange{}, clockGates,
      builder.getStrArrayAttr({"product", "addend"}),
      /*passthroughNames=*/ArrayAttr());

  builder.setInsertionPointToEnd(stage1);
  Value sum = arith::AddIOp::create(builder, loc, stage1->getArgument(0),
                                    stage1->getArgument(1));
  pipeline::ReturnOp::create(builder, loc, ValueRange{sum});

  builder.setInsertionPointAfter(pipe);
  func::ReturnOp::create(builder, loc, pipe.getOutputs());
}

int main() {
  MLIRContext ctx;
  ctx.loadDialect<pipeline::PipelineDialect, func::FuncDialect,
                  arith::ArithDialect>();
  OpBuilder builder(&ctx);
  OwningOpRef<ModuleOp> module = ModuleOp::create(builder.getUnknownLoc());
  buildMac(builder, *module);

  if (failed(verify(*module))) {
    llvm::errs() << "the built pipeline does not verify\n";
    return 1;
  }
  std::string text;
  llvm::raw_string_ostream os(text);
  module->print(os);
  llvm::outs() << text;
  if (text != kExpected) {
    llvm::errs() << "the printed pipeline differs from the expected text:\n"
                 << kExpected;
    return 1;
  }
  return 0;
}
