//===- StageStallKind.h - Stall classification of a stage -------*- C++ -*-===//

#ifndef QUARN_PIPELINE_STAGESTALLKIND_H
#define QUARN_PIPELINE_STAGESTALLKIND_H

namespace quarn {
namespace pipeline {

/// How a stage of a scheduled pipeline responds to the pipeline's stall
/// signal.
enum class StageStallKind {
  /// The pipeline has no stall signal.
  NoStallSignal = 0,
  /// The stage stalls with the stall signal.
  FollowsStall = 1,
  /// The stallability array marks the stage not stallable.
  StallExempt = 2,
  /// The stage is stallable, but an earlier stage (not counting stage 0) is
  /// marked not stallable.
  BehindExempt = 3,
};

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_STAGESTALLKIND_H
