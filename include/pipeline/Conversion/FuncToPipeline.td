//===- FuncToPipeline.td - From functions to pipelines -----*- tablegen -*-===//

#ifndef QUARN_PIPELINE_CONVERSION_FUNCTOPIPELINE_TD
#define QUARN_PIPELINE_CONVERSION_FUNCTOPIPELINE_TD

include "mlir/Pass/PassBase.td"

def FuncToPipelinePass : Pass<"pipeline-from-func", "::mlir::ModuleOp"> {
  let summary = "Turn plain functions into unscheduled pipelines";
  let description = [{
    Rewrites each selected `func.func` (those named by `functions`, else
    every public function with a body) whose body computes its results from
    its arguments into a function of the same name whose body is one
    `pipeline.unscheduled` named after it. Calls to functions of the module
    are inlined, every `scf.for` with constant bounds is unrolled, every
    `scf.if` becomes `arith.select`s of its results (its branches must be
    free of side effects), and the body is canonicalized, so that constants
    are folded before the pipeline is built. Private functions that no call
    uses any more are erased.

    The function keeps its data arguments and results, in order, and gains
    the pipeline's control arguments after them: `clock` (`!seq.clock`),
    `go` (`i1`), then `reset` (`i1`, unless `reset=false`) and `stall`
    (`i1`, with `stall=true`); its results gain `done` (`i1`) last. Input
    and output names come from the `llvm.name` or `sv.namehint` attribute
    of each argument and result, else they are `in{i}` and `out{j}`.

    A function that is not made of `arith` operations on signless integers,
    `scf.for` with constant bounds, pure `scf.if` and calls to such
    functions is reported (the operation and why: a dynamic bound, memory,
    side effects, an unsupported operation or type), and the pass fails
    without changing the IR.
  }];
  let options = [
    ListOption<"functions", "functions", "std::string",
               "The functions to convert (default: every public function "
               "with a body)">,
    Option<"reset", "reset", "bool", /*default=*/"true",
           "Give each pipeline a reset argument">,
    Option<"stall", "stall", "bool", /*default=*/"false",
           "Give each pipeline a stall argument">,
    Option<"maxTripCount", "max-trip-count", "unsigned", /*default=*/"4096",
           "Fail on a loop of more iterations than this">
  ];
  let dependentDialects = [
    "::quarn::pipeline::PipelineDialect", "::quarn::seq::SeqDialect",
    "::mlir::arith::ArithDialect", "::mlir::func::FuncDialect",
    "::mlir::scf::SCFDialect"
  ];
}

#endif // QUARN_PIPELINE_CONVERSION_FUNCTOPIPELINE_TD
