//===- StageSummary.h - What each stage of a pipeline holds -----*- C++ -*-===//
//
// A read-only digest of the pipelines under an operation, shared by the
// stage report and the stage graph: per stage its index and block position,
// stall kind, operation count, the registers and passthroughs it hands to the
// next stage, its `pipeline.src` crossings and its latency operations.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_TRANSFORMS_STAGESUMMARY_H
#define QUARN_PIPELINE_TRANSFORMS_STAGESUMMARY_H

#include "pipeline/PipelineOps.h"
#include "pipeline/PipelineQueries.h"
#include "pipeline/Scheduling.h"

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/raw_ostream.h"

#include <optional>
#include <string>
#include <vector>

namespace quarn {
namespace pipeline {
namespace summary {

/// A register or passthrough that a `pipeline.stage` hands to its target.
struct Transfer {
  mlir::Value value;
  /// The name of the target stage's argument: the given name, or the
  /// generated `s{k}_reg{i}` / `s{k}_pass{i}` with k the target block's
  /// position.
  std::string name;
  /// The clock gates of a register; empty for passthroughs.
  mlir::ValueRange clockGates;
};

/// A `pipeline.latency` standing directly in a stage.
struct Latency {
  LatencyOp op;
  unsigned latency;
  /// The stage index at which the results become available; set only for
  /// reachable stages of scheduled pipelines. It may lie past the last stage.
  std::optional<unsigned> readyStage;
};

/// One block of a pipeline body.
struct Stage {
  mlir::Block *block = nullptr;
  /// Position of the block in the body region.
  unsigned position = 0;
  /// Index in the stage order; unset for a block the stage chain does not
  /// reach. An unscheduled pipeline's block is stage 0.
  std::optional<unsigned> index;
  /// Stall classification; unset for unreachable blocks.
  std::optional<StageStallKind> stallKind;
  /// Position of the block that the terminating `pipeline.stage` names.
  std::optional<unsigned> targetPosition;
  /// Operations in the block at any depth, terminators not counted.
  unsigned numOperations = 0;
  llvm::SmallVector<Transfer, 4> registers;
  llvm::SmallVector<Transfer, 4> passthroughs;
  llvm::SmallVector<SourceOp, 2> sources;
  llvm::SmallVector<Latency, 2> latencies;
  /// The combinational delay and critical path; set for the reachable
  /// stages of scheduled pipelines when a timing model is given.
  std::optional<StageTiming> timing;

  bool isReachable() const { return index.has_value(); }
  /// Total bit width of the integer-typed registers.
  uint64_t getRegisterBits() const;
  /// Bits of the registers inside the latency operations: each latency
  /// times the integer bit width of its results.
  uint64_t getLatencyRegisterBits() const;
  /// Number of registers with at least one clock gate.
  unsigned getNumGatedRegisters() const;
};

/// One `pipeline.scheduled` or `pipeline.unscheduled`.
struct Pipeline {
  mlir::Operation *op = nullptr;
  /// Position of the pipeline among all pipelines under the root, in
  /// pre-order; identifies unnamed pipelines.
  unsigned id = 0;
  std::optional<std::string> name;
  bool scheduled = false;
  /// Register materialized; always false for unscheduled pipelines.
  bool materialized = false;
  /// `file:line:col` of the pipeline, or the printed location.
  std::string location;
  /// The clock period the scheduler made the pipeline for, when it did.
  std::optional<Picoseconds> clockPeriod;
  /// The reachable stages in stage order, then the unreachable blocks in
  /// region order.
  std::vector<Stage> stages;

  /// Number of reachable stages.
  unsigned getNumStages() const;
  /// The stage with the given index, or null when it lies past the end.
  const Stage *getStage(unsigned index) const;
  /// Returns `pipeline #id` followed by the quoted name, if any.
  std::string getTitle() const;
  /// Returns "unscheduled", "scheduled, materialized" or "scheduled, not
  /// materialized".
  llvm::StringRef getForm() const;
};

/// Chooses the timing model for the stage timing of a scheduled pipeline;
/// null for none.
using ModelChooser =
    llvm::function_ref<const TimingModel *(ScheduledPipelineOp)>;

/// Summarizes every pipeline nested in `root` (including `root` itself), in
/// pre-order, with the stage timing under the model `chooseModel` gives,
/// when it is given.
std::vector<Pipeline> summarizePipelines(mlir::Operation *root,
                                         ModelChooser chooseModel = {});

/// Formats `loc` as `file:line:col` when it holds a file location, else as
/// MLIR prints it.
std::string formatLocation(mlir::Location loc);

/// Returns the name of `op` and where it is, e.g. "arith.muli at f.mlir:3:8".
std::string describeOperation(mlir::Operation *op);

/// Returns the enumerator name of `kind`, e.g. "StallExempt".
llvm::StringRef stringifyStallKind(StageStallKind kind);

/// Calls `write` with the stream named by `path`: standard error for "-",
/// else the output file (`writeOutputFile`), which replaces an existing file
/// once complete and, in a tool, once the tool's run has succeeded. Reports an
/// error on `op` and fails when the file is the one the IR was read from or
/// cannot be written.
mlir::LogicalResult
writeToOutput(mlir::Operation *op, llvm::StringRef path,
              llvm::function_ref<void(llvm::raw_ostream &)> write);

} // namespace summary
} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_TRANSFORMS_STAGESUMMARY_H
