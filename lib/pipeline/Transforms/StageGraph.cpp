//===- StageGraph.cpp - StageGraph pass -----------------------------------===//

#include "pipeline/Passes.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_STAGEGRAPH
#include "pipeline/Passes.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;

namespace {
struct StageGraphPass : public quarn::pipeline::impl::StageGraphBase<StageGraphPass> {
  using StageGraphBase::StageGraphBase;
  void runOnOperation() override {}
};
} // namespace

std::unique_ptr<Pass> quarn::pipeline::createStageGraphPass() {
  return std::make_unique<StageGraphPass>();
}
