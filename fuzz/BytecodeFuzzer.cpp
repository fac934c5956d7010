//===- BytecodeFuzzer.cpp - Fuzzes the bytecode of pipeline IR ------------===//
//
// Reads the input as an MLIR bytecode file. A file that reads and verifies is
// written again at bytecode version 5, the first with native properties, and
// at the current version; both must read back and print exactly as the
// original does. The decoded module must also pass the text round trip.
//
//===----------------------------------------------------------------------===//

#include "FuzzSupport.h"

#include "mlir/Bytecode/BytecodeReader.h"
#include "mlir/Bytecode/BytecodeWriter.h"
#include "mlir/Bytecode/Encoding.h"
#include "mlir/Parser/Parser.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"

#include <cstddef>
#include <cstdint>

using namespace mlir;

/// Reads `bytes` as a bytecode module and verifies it; null on failure.
static OwningOpRef<ModuleOp> readModule(MLIRContext &context,
                                        llvm::StringRef bytes) {
  // A copy, for the alignment and the terminating NUL the reader may expect.
  llvm::SourceMgr sourceMgr;
  sourceMgr.AddNewSourceBuffer(
      llvm::MemoryBuffer::getMemBufferCopy(bytes, "input.mlirbc"),
      llvm::SMLoc());
  return parseSourceFile<ModuleOp>(sourceMgr, ParserConfig(&context));
}

/// Writes `module` at `version`, reads it back and compares its print with
/// `expected`.
static void checkBytecodeRoundTrip(ModuleOp module, int64_t version,
                                   llvm::StringRef expected) {
  MLIRContext &context = *module.getContext();
  quarn::fuzz::DiagnosticCollector diags(context);
  std::string bytes;
  llvm::raw_string_ostream os(bytes);
  BytecodeWriterConfig config;
  config.setDesiredBytecodeVersion(version);
  if (failed(writeBytecodeToFile(module, os, config)))
    quarn::fuzz::reportFault("verified IR writes as bytecode version " +
                                 std::to_string(version),
                             expected, "<write failed>", diags.getText());
  OwningOpRef<ModuleOp> reread = readModule(context, bytes);
  if (!reread)
    quarn::fuzz::reportFault("bytecode version " + std::to_string(version) +
                                 " reads back",
                             expected, "<read failed>", diags.getText());
  std::string printed = quarn::fuzz::printOp(*reread);
  if (printed != expected)
    quarn::fuzz::reportFault("bytecode version " + std::to_string(version) +
                                 " keeps the IR",
                             expected, printed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  llvm::StringRef bytes(reinterpret_cast<const char *>(data), size);
  if (!isBytecode(llvm::MemoryBufferRef(bytes, "input")))
    return 0;
  std::unique_ptr<MLIRContext> context = quarn::fuzz::makeFuzzContext();
  quarn::fuzz::DiagnosticCollector diags(*context);
  OwningOpRef<ModuleOp> module = readModule(*context, bytes);
  if (!module)
    return 0;
  quarn::fuzz::checkValueNameHooks(*module);
  quarn::fuzz::exerciseStageQueries(*module);
  std::string printed = quarn::fuzz::printOp(*module);
  checkBytecodeRoundTrip(*module, bytecode::kNativePropertiesEncoding, printed);
  checkBytecodeRoundTrip(*module, bytecode::kVersion, printed);
  quarn::fuzz::checkTextRoundTrip(*module);
  return 0;
}
