//===- PipelineQueries.h - Region and stage queries -------------*- C++ -*-===//

#ifndef QUARN_PIPELINE_PIPELINEQUERIES_H
#define QUARN_PIPELINE_PIPELINEQUERIES_H

#include "pipeline/PipelineOps.h"
#include "pipeline/PrintedNames.h"

#include "mlir/IR/AsmState.h"
#include "mlir/IR/Block.h"
#include "mlir/IR/BuiltinAttributes.h"
#include "mlir/IR/Region.h"
#include "mlir/IR/Value.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"

#include <functional>
#include <string>

namespace quarn {
namespace pipeline {

/// Returns the values used inside `region`, at any depth, but defined outside
/// it, without duplicates and in the order of their first use. Operations are
/// visited in post-order, so uses in nested regions come before the uses of
/// the operation holding them.
llvm::SmallVector<mlir::Value, 6> getValuesUsedFromAbove(mlir::Region &region);

/// Returns true when `value` is the result of a constant-like operation.
bool isConstant(mlir::Value value);

/// Returns entry `index` of the name array `names` when `names` is an array
/// (unverified IR may hold any attribute, or none) and the entry a string;
/// null otherwise.
mlir::StringAttr getNameAt(mlir::Attribute names, size_t index);

/// Returns the stage of `pipeline` that contains `block`: the block itself
/// when it is a stage, else the stage holding the operation that owns its
/// region, and so on outward. Returns null when `block` is not nested in the
/// pipeline's body.
mlir::Block *getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                      mlir::Block *block);

/// Returns the stage of `pipeline` that contains `op`, or null.
mlir::Block *getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                      mlir::Operation *op);

/// Returns the stage of `pipeline` that defines `value`, or null.
mlir::Block *getParentStageInPipeline(ScheduledPipelineOp pipeline,
                                      mlir::Value value);

/// Returns the stage that follows `stage` in the stage chain: the successor
/// of the `pipeline.stage` ending it. Returns null when `stage` ends in
/// anything else, has no operation, or ends in a `pipeline.stage` that lacks
/// its successor (which only unverified IR does).
mlir::Block *getNextStage(mlir::Block *stage);

/// Returns the stage chain from `entry` (which may be null): `entry`, then
/// each stage's next stage (getNextStage), up to the last stage or, on a
/// cyclic chain, up to the first stage reached twice, which is left out and
/// makes `isCyclic` (when given) true.
llvm::SmallVector<mlir::Block *, 6> getStageChain(mlir::Block *entry,
                                                  bool *isCyclic = nullptr);

/// The two kinds of value that a `pipeline.stage` hands to its target stage.
enum class TransferKind { Register, Passthrough };

/// Returns the name of the target-stage argument that receives register or
/// passthrough `index`: entry `index` of `names` (the stage's
/// `registerNames` or `passthroughNames`, may be null) when it is a non-empty
/// string, else `s{k}_reg{i}` or `s{k}_pass{i}`, with k the position of the
/// target block in the pipeline body and i = `index`.
std::string getTransferName(mlir::ArrayAttr names, TransferKind kind,
                            unsigned index, unsigned targetPosition);

/// Returns the name of latency register `cycle` (1 to the latency) of result
/// `result` of the `ordinal`-th `pipeline.latency` directly in stage `stage`
/// (its index in the stage order): `s{stage}_latency{ordinal}_result{result}
/// _reg{cycle}`, without the blank. The simulator's registers and the
/// exported module's signals carry this name.
std::string getLatencyRegisterName(unsigned stage, unsigned ordinal,
                                   unsigned result, unsigned cycle);

/// Returns the signal name of `value` from its printed name in `state`:
/// without the `%`, and with a `v` in front of a numbered value (`%3` is
/// `v3`, `%4#1` is `v4#1`). The simulator's waveform and the exported module
/// name wires this way.
std::string getSignalName(mlir::Value value, mlir::AsmState &state);
/// The same from the names of `names`, which named `value`'s region, made
/// in `buffer`.
llvm::StringRef getSignalName(mlir::Value value, PrintedNames &names,
                              llvm::SmallVectorImpl<char> &buffer);

/// Answers which values of a pipeline every stage may use directly. Besides
/// the values the stage isolation rule accepts from anywhere (values defined
/// outside the pipeline, its clock, reset and stall, constants), those are
/// the stage-invariant values: results of an operation inside the body that
/// has no regions and no memory effects and whose operands are all such
/// values. A stage-invariant value is the same wire in every stage and every
/// cycle. The same rule applies to the graph region of an unscheduled
/// pipeline, where it names the values that any stage of a schedule may use
/// without a register. Answers are cached, so one instance answers many
/// questions about one pipeline in time linear in the operations it looks
/// at; the IR must not change meanwhile.
class StageInvariance {
public:
  /// Operations for which it returns true are never invariant (the
  /// scheduler excludes the operations it puts into latency regions).
  using Exclusion = std::function<bool(mlir::Operation *)>;

  explicit StageInvariance(PipelineOpInterface pipeline,
                           Exclusion excluded = nullptr);

  /// Returns true when every stage of the pipeline may use `value`.
  bool isUsableInEveryStage(mlir::Value value);

  /// Returns true when `value` is computed inside the pipeline and stage
  /// invariant.
  bool isStageInvariant(mlir::Value value);

  /// Returns true when `op` is inside the pipeline and its results are
  /// stage invariant.
  bool isStageInvariant(mlir::Operation *op);

private:
  /// Returns true for values defined outside the body, the clock, reset and
  /// stall, and constants.
  bool isFreeValue(mlir::Value value);
  bool isInvariantOp(mlir::Operation *op);
  /// Returns true when `op` may compute a stage-invariant value, judged by
  /// the operation alone.
  bool mayBeInvariant(mlir::Operation *op) const;

  enum class State { Visiting, Invariant, Variant };
  /// The body of the pipeline asked about.
  mlir::Region *body;
  /// Its clock, reset and stall, where present.
  llvm::SmallVector<mlir::Value, 3> controls;
  Exclusion excluded;
  llvm::DenseMap<mlir::Operation *, State> states;
};

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_PIPELINEQUERIES_H
