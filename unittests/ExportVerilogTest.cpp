//===- ExportVerilogTest.cpp - The SystemVerilog export from C++ ----------===//

#include "pipeline/Target/ExportVerilog.h"
#include "pipeline/PipelineOps.h"
#include "seq/SeqDialect.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Parser/Parser.h"

#include "gtest/gtest.h"

using namespace mlir;

namespace {

/// Parses `text` without verifying it.
OwningOpRef<ModuleOp> parseUnverified(MLIRContext &context,
                                      llvm::StringRef text) {
  context.loadDialect<quarn::pipeline::PipelineDialect, quarn::seq::SeqDialect,
                      arith::ArithDialect, func::FuncDialect>();
  ParserConfig config(&context, /*verifyAfterParse=*/false);
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(text, config);
  EXPECT_TRUE(module);
  return module;
}

/// Parses `text` without verifying it, exports it and returns the RTL.
std::string exportText(MLIRContext &context, llvm::StringRef text) {
  OwningOpRef<ModuleOp> module = parseUnverified(context, text);
  std::string rtl;
  llvm::raw_string_ostream os(rtl);
  EXPECT_TRUE(succeeded(quarn::pipeline::exportVerilog(*module, os)));
  return rtl;
}

// A value computed in stage 0 only from outside values is the same wire in
// every stage: stage 2 reads that wire, no register carries it.
TEST(ExportVerilog, StageInvariantValueIsOneWireForEveryStage) {
  MLIRContext context;
  std::string rtl = exportText(context, R"mlir(
func.func @f(%x: i32, %y: i32, %e: i32, %clk: !seq.clock, %go: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled "p"(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0) -> (out : i32) {
    %t = arith.addi %e, %y : i32
    %u = arith.addi %a, %t : i32
    pipeline.stage ^bb1 regs("u" = %u : i32)
  ^bb1(%ur: i32, %s1: i1):
    pipeline.stage ^bb2 regs("u" = %ur : i32)
  ^bb2(%ur2: i32, %s2: i1):
    %r = arith.addi %ur2, %t : i32
    pipeline.return %r : i32
  }
  return %o, %d : i32, i1
}
)mlir");
  EXPECT_NE(rtl.find("assign v0 = ext0 + ext1;"), std::string::npos) << rtl;
  EXPECT_NE(rtl.find("assign v2 = u_0 + v0;"), std::string::npos) << rtl;
  // No register carries the invariant value.
  EXPECT_EQ(rtl.find("v0 <="), std::string::npos) << rtl;
}

// Several pipelines give several modules, with unique names.
TEST(ExportVerilog, ModuleNamesAreUnique) {
  MLIRContext context;
  std::string rtl = exportText(context, R"mlir(
func.func @f(%x: i8, %clk: !seq.clock, %go: i1) -> (i8, i8, i1) {
  %o, %d = pipeline.scheduled "same"(%a = %x : i8) clock(%clk) go(%go) entryEn(%s0) -> (y : i8) {
    pipeline.return %a : i8
  }
  %o2, %d2 = pipeline.scheduled "same"(%b = %x : i8) clock(%clk) go(%go) entryEn(%s1) -> (y : i8) {
    pipeline.return %b : i8
  }
  return %o, %o2, %d : i8, i8, i1
}
)mlir");
  EXPECT_NE(rtl.find("module same ("), std::string::npos) << rtl;
  EXPECT_NE(rtl.find("module same_1 ("), std::string::npos) << rtl;
}

// Unless the caller says it has verified the module, the export verifies
// it: a pipeline that does not verify is reported and nothing is written.
TEST(ExportVerilog, UnverifiedModuleIsVerifiedByDefault) {
  MLIRContext context;
  OwningOpRef<ModuleOp> module = parseUnverified(context, R"mlir(
func.func @f(%x: i32, %clk: !seq.clock, %go: i1) -> (i32, i1) {
  %o, %d = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go) entryEn(%s0) -> (out : i32) {
    pipeline.stage ^bb1
  ^bb1(%s1: i1):
    %s = arith.addi %a, %a : i32
    pipeline.return %s : i32
  }
  return %o, %d : i32, i1
}
)mlir");
  std::string message;
  ScopedDiagnosticHandler handler(&context, [&](Diagnostic &diagnostic) {
    message = diagnostic.str();
    return success();
  });
  std::string rtl;
  llvm::raw_string_ostream os(rtl);
  EXPECT_TRUE(failed(quarn::pipeline::exportVerilog(*module, os)));
  EXPECT_NE(message.find("is defined in a different stage"), std::string::npos)
      << message;
  EXPECT_EQ(rtl, "");
}

} // namespace
