//===- ExportVerilog.h - SystemVerilog from scheduled pipelines -*- C++ -*-===//
//
// Emits every `pipeline.scheduled` of a module as a synthesizable
// SystemVerilog module that follows the pipeline's cycle semantics, and
// writes testbenches that replay a stimulus CSV on such a module.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_TARGET_EXPORTVERILOG_H
#define QUARN_PIPELINE_TARGET_EXPORTVERILOG_H

#include "mlir/IR/BuiltinOps.h"
#include "mlir/Support/LLVM.h"
#include "llvm/Support/Error.h"
#include "llvm/Support/raw_ostream.h"

#include <string>

namespace quarn {
class RunFiles;
namespace pipeline {

/// How `exportVerilog` and `exportVerilogTestbench` name what they write.
struct ExportVerilogOptions {
  /// Put before every module name, so that the modules of several files can
  /// be simulated together.
  std::string modulePrefix;
};

/// Writes one SystemVerilog module per `pipeline.scheduled` in `module`, in
/// pre-order. Pipelines whose values cross stages through `pipeline.src` are
/// register-materialized first, which changes `module`. Ports, in order:
/// `clock`, `reset` (when the pipeline has one), `go`, `stall` (when it has
/// one), the data inputs, one `ext{i}` input per non-constant value used in
/// the pipeline but defined outside it, the data outputs, then `done`.
/// Fails, with a diagnostic, on an unscheduled pipeline, on an operation or
/// type that has no hardware form, on a pipeline that does not verify, and
/// when `module` holds no pipeline. The modules are written as they are
/// made: on failure `os` may hold the text made before it, which
/// `mlir-translate` does not keep.
mlir::LogicalResult exportVerilog(mlir::ModuleOp module, llvm::raw_ostream &os,
                                  const ExportVerilogOptions &options = {});

/// Writes the module of the only scheduled pipeline in `module` followed by a
/// testbench module `tb_<module name>` without ports. The testbench applies
/// the rows of the stimulus CSV file `stimulusPath` (columns `go`, `stall`,
/// `reset`, the input columns and the `ext{i}` columns; a missing control
/// column is 0), one per cycle, and writes the file `outputPath` in the
/// timed output CSV form: a header `cycle,done,` and the output columns, then
/// one row per cycle with the outputs in unsigned decimal where `done` is 1.
/// Fails, with a diagnostic, when the stimulus does not fit the pipeline.
mlir::LogicalResult
exportVerilogTestbench(mlir::ModuleOp module, llvm::StringRef stimulusPath,
                       llvm::StringRef outputPath, llvm::raw_ostream &os,
                       const ExportVerilogOptions &options = {});

/// Registers the `--export-verilog` and `--export-verilog-testbench`
/// translations with MLIR's translation driver.
void registerExportVerilogTranslations();

/// Notes the files that the translations' options name in `files`: with
/// `--stimulus`, the stimulus as an input and `--testbench-output`, which
/// the testbench writes when it runs, as an output. Fails when an output
/// names an input or another output.
llvm::Error addExportVerilogFiles(quarn::RunFiles &files);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_TARGET_EXPORTVERILOG_H
