//===- StageReport.cpp - StageReport pass -----------------------------------===//

#include "pipeline/Passes.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_STAGEREPORT
#include "pipeline/Passes.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;

namespace {
struct StageReportPass : public quarn::pipeline::impl::StageReportBase<StageReportPass> {
  using StageReportBase::StageReportBase;
  void runOnOperation() override {}
};
} // namespace

std::unique_ptr<Pass> quarn::pipeline::createStageReportPass() {
  return std::make_unique<StageReportPass>();
}
