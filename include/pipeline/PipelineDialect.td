//===- PipelineDialect.td - Pipeline dialect definition ----*- tablegen -*-===//

#ifndef QUARN_PIPELINE_PIPELINEDIALECT_TD
#define QUARN_PIPELINE_PIPELINEDIALECT_TD

include "mlir/IR/DialectBase.td"

def Pipeline_Dialect : Dialect {
  let name = "pipeline";
  let cppNamespace = "::quarn::pipeline";
  let summary = "Hardware pipelines, unscheduled and scheduled";
  let description = [{
    The `pipeline` dialect describes hardware pipelines. A pipeline takes data
    inputs, a clock, an optional stall, an optional reset and a `go` start
    signal, and produces its data outputs and a one-bit `done` result.

    `pipeline.unscheduled` holds operations not yet assigned to stages.
    `pipeline.scheduled` holds one block per stage; stages are chained by
    `pipeline.stage` terminators, which carry registers and passthroughs to
    the next stage, and the last stage ends in `pipeline.return`.
    `pipeline.latency` wraps work whose results become available a fixed
    number of stages later.
  }];
  let dependentDialects = ["::quarn::seq::SeqDialect"];
  let extraClassDeclaration = [{
    /// The outputs of the tool run in this context, which the files that
    /// passes and translations write join (`writeOutputFile`); null where
    /// each file is put in place as soon as it is written.
    ::quarn::PendingOutputs *getPendingOutputs() const {
      return pendingOutputs;
    }
    void setPendingOutputs(::quarn::PendingOutputs *outputs) {
      pendingOutputs = outputs;
    }

  private:
    ::quarn::PendingOutputs *pendingOutputs = nullptr;

  public:
  }];
}

#endif // QUARN_PIPELINE_PIPELINEDIALECT_TD
