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
  /// Reset clears the data and latency registers as well as the valid
  /// bits. The cycle semantics keep data registers under reset and start
  /// every register at 0 by the declarations' initial values, which
  /// simulators honour and ASIC flows ignore: with this option one reset
  /// cycle after power-up brings the registers to that start state, where a
  /// later reset clears clock-gated registers that the simulator keeps.
  bool resetClearsData = false;
  /// The caller has verified the module (as the translation driver does
  /// after parsing): the export's preparation then does not verify it
  /// again, which at 10,000 stages is about a fifth of the export's work.
  /// The module must then verify; the default verifies it.
  bool inputVerified = false;
};

/// Writes one SystemVerilog module per `pipeline.scheduled` in `module`, in
/// pre-order. Pipelines whose values cross stages through `pipeline.src` are
/// register-materialized first, which changes `module`. Ports, in order:
/// `clock`, `reset` (when the pipeline has one), `go`, `stall` (when it has
/// one), the data inputs, one `ext{i}` input per non-constant value used in
/// the pipeline but defined outside it, the data outputs, then `done`.
/// Fails, with a diagnostic, on an unscheduled pipeline, on an operation or
/// type that has no hardware form, on a pipeline that does not verify
/// (unless `options.inputVerified` says it does), and when `module` holds no
/// pipeline. The modules are written as they are made: on failure `os` may
/// hold the text made before it, which `mlir-translate` does not keep.
mlir::LogicalResult exportVerilog(mlir::ModuleOp module, llvm::raw_ostream &os,
                                  const ExportVerilogOptions &options = {});

/// What `exportVerilogTestbench` reads and makes the testbench write.
struct TestbenchOptions {
  /// The stimulus CSV file that the testbench replays (columns `go`,
  /// `stall`, `reset`, the input columns and the `ext{i}` columns; a missing
  /// control column is 0).
  std::string stimulusPath;
  /// The timed output CSV file that the testbench writes: a header
  /// `cycle,done,` and the output columns, then one row per cycle with the
  /// outputs in unsigned decimal where `done` is 1.
  std::string outputPath = "rtl.csv";
  /// When not empty, the state CSV file that the testbench writes as well:
  /// per cycle, in hexadecimal, the signals of `pipeline-sim`'s VCD in its
  /// order, the clock left out: `go`, `stall` and `reset` (those the module
  /// has), each stage's enable and fire, every register in the simulator's
  /// order, the outputs and `done`. The header names the RTL signals.
  std::string statePath;
  /// When not empty, the stimulus goes to this file, one hexadecimal vector
  /// per cycle, which the testbench reads with `$readmemh`, rather than
  /// into the testbench's text: simulators that compile the testbench
  /// (Verilator) then compile far less.
  std::string vectorsPath;
  /// Writes the module under test before the testbench; without it the
  /// testbench goes with the module that `exportVerilog` writes.
  bool includeModule = true;
};

/// Writes the module of the only scheduled pipeline in `module` (unless
/// `testbench.includeModule` is false) followed by a testbench module
/// `tb_<module name>` without ports, which applies the stimulus rows one per
/// cycle and writes the files of `testbench`. Fails, with a diagnostic,
/// when the stimulus does not fit the pipeline.
mlir::LogicalResult
exportVerilogTestbench(mlir::ModuleOp module, const TestbenchOptions &testbench,
                       llvm::raw_ostream &os,
                       const ExportVerilogOptions &options = {});

/// Registers the `--export-verilog` and `--export-verilog-testbench`
/// translations with MLIR's translation driver.
void registerExportVerilogTranslations();

/// Notes the files that the translations' options name in `files`: with
/// `--stimulus`, the stimulus as an input and as outputs
/// `--testbench-output` and `--testbench-state`, which the testbench writes
/// when it runs, and `--testbench-vectors`. Fails when an output names an
/// input or another output.
llvm::Error addExportVerilogFiles(quarn::RunFiles &files);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_TARGET_EXPORTVERILOG_H
