//===- ScheduleAlgorithm.h - The scheduler's algorithms ---------*- C++ -*-===//
//
// The algorithms the scheduler offers, on their own so that the pass
// declarations need not pull in the scheduler.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_SCHEDULEALGORITHM_H
#define QUARN_PIPELINE_SCHEDULEALGORITHM_H

namespace quarn {
namespace pipeline {

enum class ScheduleAlgorithm {
  /// Fewest register bits (system of difference constraints, solved exactly
  /// as a min-cost flow), the earliest such schedule.
  SDC,
  /// Every operation in the earliest stage its dependences allow.
  ASAP,
};

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_SCHEDULEALGORITHM_H
