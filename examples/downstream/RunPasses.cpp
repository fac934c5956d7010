//===- RunPasses.cpp - Latency regions, passes and bytecode ---------------===//
//
// Builds a three-stage pipeline whose entry stage squares its input in a
// two-stage `pipeline.latency` and whose last stage reads the square through
// a `pipeline.src`; runs register materialization, canonicalization and CSE
// on it with a PassManager; writes the result as bytecode and reads it back.
//
// Exits with 1 when a step fails or the bytecode does not read back as the
// same module, so the program doubles as a check of the installed package.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Passes.h"
#include "pipeline/PipelineOps.h"

#include "mlir/Bytecode/BytecodeWriter.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Transforms/Passes.h"
#include "llvm/Support/raw_ostream.h"

#include <string>

using namespace mlir;
namespace pipeline = quarn::pipeline;

/// Builds `func.func @square` holding the pipeline into `module`.
static void buildSquare(OpBuilder &builder, ModuleOp module) {
  MLIRContext *ctx = builder.getContext();
  Location loc = builder.getUnknownLoc();
  Type i1 = builder.getI1Type(), i32 = builder.getI32Type();

  builder.setInsertionPointToEnd(module.getBody());
  auto func = func::FuncOp::create(
      builder, loc, "square",
      builder.getFunctionType({i32, quarn::seq::ClockType::get(ctx), i1},
                              {i32}));
  Block *body = func.addEntryBlock();
  builder.setInsertionPointToStart(body);
  auto pipe = pipeline::ScheduledPipelineOp::create(
      builder, loc, /*outputs=*/TypeRange{i32},
      /*inputs=*/ValueRange{body->getArgument(0)},
      builder.getStrArrayAttr({"x"}), builder.getStrArrayAttr({"sq"}),
      /*clock=*/body->getArgument(1), /*go=*/body->getArgument(2));

  // Three stages, none with more than its enable: values cross stages
  // through `pipeline.src` until register materialization.
  Block *stage0 = &pipe.getBody().front();
  Block *stage1 = pipe.addStage();
  Block *stage2 = pipe.addStage();

  // [latency]
  // Stage 0: a latency region of 2 stages. Its body is one block, which the
  // caller creates, ending in `pipeline.latency.return`.
  builder.setInsertionPointToEnd(stage0);
  auto latency = pipeline::LatencyOp::create(builder, loc,
                                             /*outputs=*/TypeRange{i32},
                                             /*latency=*/2u);
  builder.createBlock(&latency.getBody());
  Value x = stage0->getArgument(0);
  Value square = arith::MulIOp::create(builder, loc, x, x);
  pipeline::LatencyReturnOp::create(builder, loc, ValueRange{square});

  builder.setInsertionPointAfter(latency);
  pipeline::StageOp::create(builder, loc, stage1, /*registers=*/{},
                            /*passthroughs=*/{});
  builder.setInsertionPointToEnd(stage1);
  pipeline::StageOp::create(builder, loc, stage2, /*registers=*/{},
                            /*passthroughs=*/{});

  // Stage 2, two stages later: the result is available and arrives through
  // a `pipeline.src`.
  builder.setInsertionPointToEnd(stage2);
  auto src =
      pipeline::SourceOp::create(builder, loc, latency.getOutputs().front());
  pipeline::ReturnOp::create(builder, loc, ValueRange{src.getResult()});
  // [latency]

  builder.setInsertionPointAfter(pipe);
  func::ReturnOp::create(builder, loc, pipe.getOutputs().front());
}

static std::string print(ModuleOp module) {
  std::string text;
  llvm::raw_string_ostream os(text);
  module->print(os);
  return text;
}

int main() {
  MLIRContext ctx;
  ctx.loadDialect<pipeline::PipelineDialect, func::FuncDialect,
                  arith::ArithDialect>();
  OpBuilder builder(&ctx);
  OwningOpRef<ModuleOp> module = ModuleOp::create(builder.getUnknownLoc());
  buildSquare(builder, *module);
  if (failed(verify(*module))) {
    llvm::errs() << "the built pipeline does not verify\n";
    return 1;
  }

  // [passes]
  // The pipeline passes come from Quarn::PipelineTransforms; MLIR's own
  // passes from the MLIR library it links.
  PassManager pm(&ctx);
  pm.addPass(pipeline::createMaterializeRegistersPass());
  pm.addPass(createCanonicalizerPass());
  pm.addPass(createCSEPass());
  if (failed(pm.run(*module))) {
    llvm::errs() << "the passes failed\n";
    return 1;
  }
  // [passes]

  // [bytecode]
  // Write the module as bytecode into a string, then read it back; a file
  // works the same with llvm::raw_fd_ostream and parseSourceFile.
  std::string bytes;
  llvm::raw_string_ostream bytecode(bytes);
  if (failed(writeBytecodeToFile(*module, bytecode))) {
    llvm::errs() << "writing bytecode failed\n";
    return 1;
  }
  OwningOpRef<ModuleOp> readBack =
      parseSourceString<ModuleOp>(bytes, ParserConfig(&ctx));
  // [bytecode]

  if (!readBack || print(*readBack) != print(*module)) {
    llvm::errs() << "the bytecode does not read back as the same module\n";
    return 1;
  }
  llvm::outs() << print(*readBack);
  return 0;
}
