//===- VerilogNames.h - Identifiers and interfaces of exported modules ----===//
//
// What the module emitter and the testbench writer must agree on: the
// SystemVerilog identifier rules and the module signature of a pipeline (its
// ports as the pipeline's port contract gives them, with their identifiers).
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_LIB_TARGET_VERILOG_VERILOGNAMES_H
#define QUARN_LIB_TARGET_VERILOG_VERILOGNAMES_H

#include "pipeline/PipelineOps.h"
#include "pipeline/PipelinePorts.h"
#include "pipeline/PrintedNames.h"
#include "pipeline/Target/ExportVerilog.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/Support/Allocator.h"

#include <string>

namespace quarn {
namespace pipeline {
namespace verilog {

/// Hands out identifiers within one SystemVerilog scope: each is legal, no
/// keyword, and different from every identifier handed out before.
class Namespace {
public:
  /// Returns `wanted` made a legal identifier (characters other than
  /// letters, digits and `_` become `_`; a leading digit gets a
  /// `_` before it; a keyword gets a `_` after it), with `_1`, `_2`, ...
  /// appended when it is taken. The identifier lives as long as the
  /// namespace.
  llvm::StringRef add(llvm::StringRef wanted);
  /// Returns true when `name` has been handed out.
  bool contains(llvm::StringRef name) const { return used.contains(name); }

  /// Whether every bit of the signal `name` is read, false until set.
  /// `name` is an identifier that `add` handed out (the same characters in
  /// another place are not): the mark is kept with it, found without a
  /// lookup.
  static bool isFullyRead(llvm::StringRef name) {
    return Entry::GetStringMapEntryFromKeyData(name.data()).getValue();
  }
  static void setFullyRead(llvm::StringRef name, bool fullyRead) {
    Entry::GetStringMapEntryFromKeyData(name.data()).setValue(fullyRead);
  }

private:
  using Entry = llvm::StringMapEntry<bool>;
  // Allocated together: a module has one identifier per value.
  llvm::StringMap<bool, llvm::BumpPtrAllocator> used;
  llvm::StringMap<unsigned, llvm::BumpPtrAllocator> nextSuffix;
};

/// Input text (a file name, an original name) as it appears in a comment of
/// the generated SystemVerilog: backslashes, double quotes and every byte that
/// is not printable ASCII are escaped as in MLIR string literals (`\\`,
/// `\22`, `\0A`), so that no input can end the comment's line, start a new
/// one or hide text from the reader. Every input text in a comment goes
/// through it.
struct CommentText {
  llvm::StringRef text;
};
llvm::raw_ostream &operator<<(llvm::raw_ostream &os, CommentText comment);

/// The module of one pipeline as seen from outside: the control ports
/// (clock, reset, go, stall), the pipeline's data ports and `done`.
struct ModuleSignature {
  std::string name;
  llvm::SmallVector<Port> ports;
  /// The SystemVerilog identifier of each port, held by the module's
  /// namespace.
  llvm::SmallVector<llvm::StringRef> portNames;
  /// Index into `ports` of each extra input's outside value.
  llvm::DenseMap<mlir::Value, unsigned> extraPorts;
  /// The data ports, whose columns the testbench reads.
  PipelinePorts dataPorts;
};

/// Builds the signature of `pipeline`'s module, less its name, with port
/// names taken from `names` (the module's own scope) and the extra inputs
/// `extraInputs` found before preparing it (see `getPorts`). Fails, with a
/// diagnostic, on a port whose type has no hardware form.
mlir::FailureOr<ModuleSignature>
getModuleSignature(ScheduledPipelineOp pipeline,
                   llvm::ArrayRef<mlir::Value> extraInputs, Namespace &names);

/// Returns the module name that each scheduled pipeline under `root` wants:
/// its `name`, else `FUNC_pipeline{i}` with i its position among the
/// pipelines of the enclosing function (of its parent operation outside
/// functions, with `pipeline` for FUNC) in a post-order walk. One walk of
/// `root` computes them all.
llvm::DenseMap<mlir::Operation *, std::string>
getWantedModuleNames(mlir::Operation *root);

/// Prepares `module` for export (rejects unscheduled pipelines, materializes
/// registers) and calls `emit` with each scheduled pipeline, in post-order
/// (the order getWantedModuleNames numbers them in), its interface and its
/// module's namespace; stops at the first failure.
mlir::LogicalResult forEachExportedPipeline(
    mlir::ModuleOp module, const ExportVerilogOptions &options,
    llvm::function_ref<mlir::LogicalResult(ScheduledPipelineOp,
                                           ModuleSignature &, Namespace &)>
        emit);

/// The signals of a module that hold or show its state, as a testbench
/// reads them.
struct StateSignals {
  /// Per stage of the pipeline: its enable and fire signals.
  llvm::SmallVector<std::string> enables, fires;
  /// The register that drives each register argument of a stage (step 0),
  /// and register j (step j) of each latency result.
  llvm::DenseMap<std::pair<mlir::Value, unsigned>, std::string> registers;
};

/// Writes the module of `pipeline`, with value names from `valueNames`, and
/// fills `state` when given. On failure `os` may hold the beginning of the
/// module.
mlir::LogicalResult emitModule(ScheduledPipelineOp pipeline,
                               ModuleSignature &interface, Namespace &names,
                               PrintedNames &valueNames,
                               const ExportVerilogOptions &options,
                               llvm::raw_ostream &os,
                               StateSignals *state = nullptr);

} // namespace verilog
} // namespace pipeline
} // namespace quarn

#endif // QUARN_LIB_TARGET_VERILOG_VERILOGNAMES_H
