//===- FuzzSupport.h - Shared parts of the fuzz targets ---------*- C++ -*-===//
//
// The context set-up, diagnostic capture and round-trip oracle that the fuzz
// targets share. A violated property aborts the process with a report, so
// that libFuzzer records the input as a crash.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_FUZZ_FUZZSUPPORT_H
#define QUARN_FUZZ_FUZZSUPPORT_H

#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OwningOpRef.h"

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace fuzz {

/// Returns a single-threaded context with the dialects that pipeline IR is
/// written with loaded: pipeline, seq, token, func, arith and cf.
std::unique_ptr<mlir::MLIRContext> makeFuzzContext();

/// Collects the diagnostics of a context while it is alive instead of
/// printing them.
class DiagnosticCollector {
public:
  explicit DiagnosticCollector(mlir::MLIRContext &context);

  /// Returns the number of error diagnostics seen so far.
  unsigned getNumErrors() const { return numErrors; }
  /// Returns every diagnostic seen so far, one per line, notes indented.
  const std::string &getText() const { return text; }
  void clear();

private:
  mlir::ScopedDiagnosticHandler handler;
  unsigned numErrors = 0;
  std::string text;
};

/// Prints `op` in the custom form, or in the generic form when `generic` is
/// set. `op` must have passed verification.
std::string printOp(mlir::Operation *op, bool generic = false);

/// Parses `text` as a module and verifies it; returns null on failure.
mlir::OwningOpRef<mlir::ModuleOp> parseModule(mlir::MLIRContext &context,
                                              llvm::StringRef text);

/// Aborts with a report naming the broken property and the texts involved.
[[noreturn]] void reportFault(llvm::StringRef property, llvm::StringRef first,
                              llvm::StringRef second,
                              llvm::StringRef diagnostics = {});

/// Checks the text round trip of the pipeline operations of a verified
/// module. Operations of other dialects are first made opaque (unregistered,
/// printed in the generic form), so that only the pipeline dialect's own
/// forms are tested. The custom print, in which a pipeline that its custom
/// form cannot express takes the generic form, must parse back and print the
/// same again, and so must the generic print; the reparsed module's generic
/// print equals the original's, so the text loses nothing of the IR
/// (register and passthrough name arrays holding only empty names count as
/// absent, as the text writes neither). Equal generic prints mean equal IR,
/// so the reparsed module is not verified again. Skipped are modules whose
/// generic print does not read back as the same IR (an attribute of another
/// dialect printing as text that no parser reads, say). Aborts on a
/// violation.
void checkTextRoundTrip(mlir::ModuleOp module);

/// Calls the value-naming hooks of every pipeline in `root` directly, which
/// must name only the pipeline's own results and body arguments, each at
/// most once, whether or not the IR is valid. Aborts on a violation.
void checkValueNameHooks(mlir::Operation *root);

/// Runs the stage-graph queries of every scheduled pipeline in `root`, which
/// must return on any IR, valid or not.
void exerciseStageQueries(mlir::Operation *root);

} // namespace fuzz
} // namespace quarn

#endif // QUARN_FUZZ_FUZZSUPPORT_H
