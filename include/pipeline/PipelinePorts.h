//===- PipelinePorts.h - The ports of a pipeline ----------------*- C++ -*-===//
//
// The port contract of a pipeline, which the simulator's stimulus and output
// columns, the exported module's ports and the testbench all follow: the data
// inputs in input order, then the extra inputs (values from outside the
// pipeline), then the data outputs, each with its column name and width.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_PIPELINEPORTS_H
#define QUARN_PIPELINE_PIPELINEPORTS_H

#include "pipeline/PipelineOpInterface.h"

#include "mlir/IR/BuiltinAttributes.h"
#include "mlir/IR/Value.h"
#include "llvm/ADT/SmallVector.h"

#include <optional>
#include <string>
#include <vector>

namespace quarn {
namespace pipeline {

/// One port of a pipeline. Data ports are also columns of the stimulus and
/// output files.
struct Port {
  enum class Kind { Clock, Reset, Go, Stall, Input, Extra, Output, Done };
  Kind kind = Kind::Input;
  /// The column name of a data port; the signal name of a control port.
  std::string name;
  /// The hardware width; 0 when the type has no hardware form.
  unsigned width = 0;
  /// What the port carries: the input's entry-block argument, the extra
  /// input's outside value, the output's result, `done`; null for the
  /// other control ports.
  mlir::Value value;

  bool isInput() const { return kind != Kind::Output && kind != Kind::Done; }
};

/// The data ports of a pipeline and the control signals it has.
struct PipelinePorts {
  /// The data inputs in input order, then the extra inputs `ext{i}`.
  std::vector<Port> inputs;
  unsigned numDataInputs = 0;
  std::vector<Port> outputs;
  bool hasStall = false;
  bool hasReset = false;
  /// True when the stall signal holds stage 0.
  bool stallHoldsEntry = false;
};

/// Returns the ports of `pipeline`, which must have been verified. The extra
/// inputs are `extraInputs` when given: those that `getExtraInputs` found
/// before a rewrite (`pipeline-prepare`) that may have folded away the only
/// use of an outside value, so that the ports stay those of the pipeline as
/// written; otherwise those of `pipeline` as it is.
PipelinePorts
getPorts(PipelineOpInterface pipeline,
         std::optional<llvm::ArrayRef<mlir::Value>> extraInputs = std::nullopt);

/// Returns the column names of a pipeline's data inputs: `inputNames[i]`,
/// or `in{i}` where that name is empty, missing, a control or output-file
/// keyword (`go`, `stall`, `reset`, `cycle`, `done`, `item`), the name of an
/// earlier column, `ext{m}` for one of the `numExtraInputs` extra inputs, or
/// `in{m}` for another input m.
std::vector<std::string> getInputColumnNames(mlir::ArrayAttr inputNames,
                                             unsigned numInputs,
                                             unsigned numExtraInputs);
/// Returns the column names of a pipeline's outputs by the same rule, with
/// `out{j}` in place of `in{i}` and no extra inputs.
std::vector<std::string> getOutputColumnNames(mlir::ArrayAttr outputNames,
                                              unsigned numOutputs);

/// Returns the values from outside `pipeline` that are extra inputs
/// (`ext{i}` is element i): not constants and not the pipeline's own clock,
/// stall or reset, in order of first use in the body.
llvm::SmallVector<mlir::Value> getExtraInputs(PipelineOpInterface pipeline);

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_PIPELINEPORTS_H
