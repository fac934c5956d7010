//===- Passes.td - Pipeline dialect passes -----------------*- tablegen -*-===//

#ifndef QUARN_PIPELINE_PASSES_TD
#define QUARN_PIPELINE_PASSES_TD

include "mlir/Pass/PassBase.td"

def MaterializeRegisters : Pass<"pipeline-materialize-registers"> {
  let summary = "Carry cross-stage values through stage registers and passthroughs";
  let description = [{
    Rewrites every scheduled pipeline that is not register materialized so
    that values crossing stages through `pipeline.src` are carried by the
    `pipeline.stage` of each stage between definition and use.
  }];
  let constructor = "::quarn::pipeline::createMaterializeRegistersPass()";
  let dependentDialects = ["::quarn::pipeline::PipelineDialect"];
}

def StageReport : Pass<"pipeline-stage-report"> {
  let summary = "Report the stages of every pipeline";
  let description = [{
    Writes one table per pipeline: per stage its stall kind, operation count,
    registers, passthroughs and latency operations. Leaves the IR unchanged.
  }];
  let constructor = "::quarn::pipeline::createStageReportPass()";
  let options = [
    Option<"outputFile", "output", "std::string", /*default=*/"\"-\"",
           "Where to write the report ('-' for standard error)">,
    Option<"json", "json", "bool", /*default=*/"false",
           "Write the report as JSON">
  ];
}

def StageGraph : Pass<"pipeline-stage-graph"> {
  let summary = "Draw the stage graph of every pipeline in Graphviz DOT";
  let description = [{
    Writes one DOT graph per pipeline: stages as clusters in stage order,
    registers and passthroughs as edges between consecutive stages, and
    latency operations inside their stage. Leaves the IR unchanged.
  }];
  let constructor = "::quarn::pipeline::createStageGraphPass()";
  let options = [
    Option<"outputFile", "output", "std::string", /*default=*/"\"-\"",
           "Where to write the graph ('-' for standard error)">
  ];
}

#endif // QUARN_PIPELINE_PASSES_TD
