//===- SchedulePass.cpp - Schedule every unscheduled pipeline -------------===//
//
// Schedules every `pipeline.unscheduled` under the operation: each is
// scheduled completely before any IR changes, so that a pipeline that
// cannot be scheduled is reported and everything is left as it was.
//
//===----------------------------------------------------------------------===//

#include "PassFiles.h"
#include "pipeline/Passes.h"
#include "pipeline/Scheduling.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_SCHEDULEPASS
#include "pipeline/Passes.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;

namespace {
struct SchedulePass
    : public quarn::pipeline::impl::SchedulePassBase<SchedulePass> {
  using SchedulePassBase::SchedulePassBase;

  void appendFiles(std::vector<PassFile> &files) const {
    appendPassFile(files, *this, opLibrary, /*isOutput=*/false);
  }

  // MLIR calls this before the pass is given any operation, so a bad clock period or an unreadable
  // library ends the run before scheduling starts. With no library named, `model` keeps its
  // default-constructed value.
  LogicalResult initialize(MLIRContext *context) override {
    if (failed(checkClockPeriod(clockPeriod, UnknownLoc::get(context))))
      return failure();
    if (opLibrary.empty())
      return success();
    FailureOr<TimingModel> library =
        TimingModel::loadLibrary(context, opLibrary);
    if (failed(library))
      return failure();
    model = std::move(*library);
    return success();
  }

  void runOnOperation() override {
    llvm::SmallVector<std::pair<UnscheduledPipelineOp, Schedule>> plans;
    bool failedAny = false;
    // The walk goes on past a failure, so one run tries every pipeline instead of stopping at the
    // first that has no schedule.
    getOperation()->walk([&](UnscheduledPipelineOp pipeline) {
      FailureOr<SchedulingProblem> problem = SchedulingProblem::build(
          pipeline, model, toPicoseconds(clockPeriod), narrowRegisters);
      // A problem that could not be built counts as a failed schedule, so the one check below
      // covers both steps and `solve` is only called on a problem that exists.
      FailureOr<Schedule> schedule = succeeded(problem)
                                         ? problem->solve(algorithm, maxStages)
                                         : FailureOr<Schedule>(failure());
      if (failed(schedule))
        failedAny = true;
      else
        plans.emplace_back(pipeline, std::move(*schedule));
    });
    if (failedAny)
      return signalPassFailure();
    IRRewriter rewriter(&getContext());
    ScheduleRecord record{toPicoseconds(clockPeriod), opLibrary};
    // The walk has ended by now, so turning unscheduled operations into scheduled ones cannot
    // disturb the traversal.
    for (auto &[pipeline, schedule] : plans) {
      ScheduledPipelineOp scheduled =
          applySchedule(rewriter, pipeline, schedule);
      // The record leaves the clock period and library path with the scheduled pipeline, where the
      // stage report looks them up to time its stages with the same library.
      rewriter.modifyOpInPlace(scheduled, [&] { record.attachTo(scheduled); });
      segmentLatencies(rewriter, scheduled, model, record.clockPeriod);
    }
  }

  TimingModel model;
};
} // namespace

bool quarn::pipeline::appendScheduleFiles(Pass &pass,
                                          std::vector<PassFile> &files) {
  return appendFilesOf<SchedulePass>(pass, files);
}
