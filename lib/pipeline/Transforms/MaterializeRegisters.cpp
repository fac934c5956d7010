//===- MaterializeRegisters.cpp - MaterializeRegisters pass -----------------------------------===//

#include "pipeline/Passes.h"

namespace quarn {
namespace pipeline {
#define GEN_PASS_DEF_MATERIALIZEREGISTERS
#include "pipeline/Passes.h.inc"
} // namespace pipeline
} // namespace quarn

using namespace mlir;
using namespace quarn::pipeline;

namespace {
struct MaterializeRegistersPass : public quarn::pipeline::impl::MaterializeRegistersBase<MaterializeRegistersPass> {
  using MaterializeRegistersBase::MaterializeRegistersBase;
  void runOnOperation() override {}
};
} // namespace

std::unique_ptr<Pass> quarn::pipeline::createMaterializeRegistersPass() {
  return std::make_unique<MaterializeRegistersPass>();
}
