//===- Passes.td - Pipeline dialect passes -----------------*- tablegen -*-===//

#ifndef QUARN_PIPELINE_PASSES_TD
#define QUARN_PIPELINE_PASSES_TD

include "mlir/Pass/PassBase.td"

def MaterializeRegistersPass : Pass<"pipeline-materialize-registers"> {
  let summary = "Carry cross-stage values through stage registers and passthroughs";
  let description = [{
    Rewrites every scheduled pipeline that is not register materialized so
    that values crossing stages through `pipeline.src` are carried by the
    `pipeline.stage` of each stage between definition and use, and every
    `pipeline.src` is replaced by the stage argument that now holds its
    value. A value crosses each boundary once, however many later stages
    read it, and no further than its last `pipeline.src`. It travels as a
    register, except that a `pipeline.latency` result of latency L defined
    in stage s is a passthrough until it reaches stage s + L. New arguments
    follow the existing registers and passthroughs, registers first, and
    are named after the value's input name or its defining operation's
    `sv.namehint` or `name` attribute.

    Values that every stage may use (values from outside the pipeline,
    constants, and stage-invariant values: computed inside a stage only from
    such values by operations without regions and memory effects) and values
    of the using stage are not carried: their `pipeline.src` is replaced by
    the value itself. A `pipeline.src` whose result is not used is removed. Materialized pipelines and pipelines without `pipeline.src` are
    left untouched, so running the pass twice equals running it once. A
    pipeline that does not verify, or whose crossings no stage chain can
    carry (a `pipeline.src` off the chain, a stage with a second
    predecessor, a crossing of an enclosing pipeline's stages), is reported
    and the pass fails without changing the IR. With `assume-verified` the
    pipelines are taken to verify, as the caller has checked, and are not
    verified again.

    With `narrow-registers`, a value that crosses a boundary in a register
    is registered on the bits it can actually hold: where its range (the
    ranges `InferIntRangeInterface` gives the `arith` operations, followed
    through `pipeline.src` and the stages' registers and passthroughs;
    pipeline inputs, outside values and latency results can hold anything)
    has known-zero or sign-repeated high bits, an `arith.trunci` in front of
    its first register keeps the others, its registers hold those, and an
    `arith.extui` (`arith.extsi` for sign-repeated bits) restores the value
    in each stage that reads it, so that what the pipeline computes does not
    change. `index` values keep their width.
  }];
  let options = [
    Option<"narrowRegisters", "narrow-registers", "bool", /*default=*/"false",
           "Register each value on the bits its range needs">,
    Option<"assumeVerified", "assume-verified", "bool", /*default=*/"false",
           "The input verifies: do not verify the pipelines again">
  ];
  let dependentDialects = ["::quarn::pipeline::PipelineDialect",
                           "::mlir::arith::ArithDialect"];
}

def DefineArithResultsPass : Pass<"pipeline-define-arith-results"> {
  let summary = "Make the defined results of arith edge cases explicit";
  let description = [{
    Rewrites the `arith` operations inside pipeline bodies (scheduled or
    not) so that every operation is defined on every operand by LLVM and by
    SystemVerilog alike, with the results docs/Semantics.md defines. After
    the pass, inside pipelines:

    - no `divui`, `divsi`, `ceildivui`, `ceildivsi`, `floordivsi`, `remui`
      or `remsi` can have a zero divisor, and no signed one can divide the
      signed minimum by -1 (signed divisions and remainders on `i1` are
      gone: they become `andi` and the constant 0);
    - no `shli`, `shrui` or `shrsi` can have a shift amount at or past the
      width;
    - no operation carries an overflow flag (`nsw`, `nuw`) or `exact`.

    A division by zero gives 0; the signed minimum divided by -1 gives the
    minimum, and its remainder 0; a shift by at least the width gives 0, and
    `shrsi` the sign in every bit. Non-constant operands get a guard built
    from `cmpi`, `select`, `andi`, `ori`, `maxui` and `minui` in the same
    block, at the operation's location: the divisor becomes `maxui(b, 1)`
    (unsigned) or `select(b == 0 | (a == MIN & b == -1), 1, b)` (signed),
    the shift amount `select(b >= width, 0, b)` or `minui(b, width - 1)`
    (`shrsi`), and a `select` on the guard's condition gives 0 where the
    result by the safe operand differs. A constant divisor or amount needs
    no guard: a safe one is kept, an unsafe one gives the result outright
    (0, `0 - a` for a signed division by -1, `shrsi` by width - 1). Only
    signless integers and `index` are rewritten; operations on other types
    are left for the consumers to reject. A divisor or amount that is
    already safe (such a guard, or what folding leaves of one) gets no
    guard, so running the pass twice equals running it once.

    The pipeline `pipeline-prepare` runs this pass after
    `--pipeline-materialize-registers` and before
    `--pipeline-fold-constant-logic`; the simulator and the SystemVerilog
    export run that pipeline before they read a module.
  }];
  let dependentDialects = ["::mlir::arith::ArithDialect"];
}

def FoldConstantLogicPass : Pass<"pipeline-fold-constant-logic"> {
  let summary = "Fold the constant logic of every scheduled pipeline";
  let description = [{
    Folds the supported `arith` operations of every scheduled pipeline in
    stage order, with the operations' folders and the comparisons, minima
    and maxima against the least or greatest value of their ordering (which
    the folders leave alone); a folded operation is replaced by the value it
    folds to or by an `arith.constant` in its place, and a constant handed
    on as a passthrough is used as a constant in the stage that reads it.
    Folders fold only defined results; after
    `--pipeline-define-arith-results` every result is defined, so what the
    pipeline computes does not change.
  }];
  let dependentDialects = ["::mlir::arith::ArithDialect"];
}

def StageReportPass : Pass<"pipeline-stage-report"> {
  let summary = "Report the stages of every pipeline";
  let description = [{
    Writes one table per pipeline, in pre-order, headed by `pipeline #<n>`,
    its name, its form and its location. Each row is one stage in stage
    order: its index and block position, its stall kind (`NoStallSignal`,
    `FollowsStall`, `StallExempt`, `BehindExempt`), its operations at any
    depth without terminators, the registers its `pipeline.stage` hands on
    (count, total bit width of the integer ones, clock-gated count), the bits
    of the registers inside its latency operations, the passthroughs, the
    `pipeline.src` crossings and its latency operations with the stage index
    where their results are ready. For a pipeline the scheduler made (it
    records `pipeline.schedule`), the stage delays use the operator library
    it used, and each stage's slack against its clock period is shown. Blocks the stage
    chain does not reach follow, marked unreachable, and are left out of the
    totals. An unscheduled pipeline is reported as one stage. With `json`,
    the same content is written as one JSON document. Leaves the IR
    unchanged; schedule it on the top-level operation.
  }];
  let options = [
    Option<"outputFile", "output", "std::string", /*default=*/"\"-\"",
           "Where to write the report ('-' for standard error)">,
    Option<"json", "json", "bool", /*default=*/"false",
           "Write the report as JSON">,
    Option<"opLibrary", "op-library", "std::string", /*default=*/"\"\"",
           "Operator library (JSON) for the stage delays">
  ];
}

def StageGraphPass : Pass<"pipeline-stage-graph"> {
  let summary = "Draw the stage graph of every pipeline in Graphviz DOT";
  let description = [{
    Writes one DOT digraph per pipeline, left to right in stage order: stages
    as clusters (stall-exempt ones shaded, unreachable blocks dashed and
    placed last), registers as solid and passthroughs as dashed edges between
    consecutive stages labelled with the target argument's name and type
    (clock-gated registers blue, naming their gates), `pipeline.src`
    crossings as dotted edges from the defining stage (none for values that
    every stage may use, such as stage-invariant ones), and latency operations
    inside their stage with an arrow per result to the stage where it is
    ready. Leaves the IR unchanged; schedule it on the top-level operation.
  }];
  let options = [
    Option<"outputFile", "output", "std::string", /*default=*/"\"-\"",
           "Where to write the graph ('-' for standard error)">
  ];
}

//===----------------------------------------------------------------------===//
// Scheduling
//===----------------------------------------------------------------------===//

def SchedulePass : Pass<"pipeline-schedule"> {
  let summary = "Assign the operations of every unscheduled pipeline to stages";
  let description = [{
    Rewrites every `pipeline.unscheduled` into a `pipeline.scheduled` with
    the same operands, names and results, in `pipeline.src` form: the inputs
    in stage 0, each operation in the stage the schedule gives it, values of
    other stages taken in through `pipeline.src`, and the `pipeline.return`
    in the last stage. An operation whose timing has a latency L > 0 is
    wrapped in a `pipeline.latency L` of its own; an existing
    `pipeline.latency` keeps its latency. Operations chain within a stage
    while the longest combinational path stays within the clock period. A
    pipeline with a stall signal becomes one whose stages all follow it.

    The timing of each operation comes from the built-in table of the
    `arith` integer operations, overridden per operation name by the
    operator library (`op-library`, see docs/Scheduling.md). With
    `algorithm=sdc` the schedule needs the fewest register bits (the
    earliest such schedule); `algorithm=asap` puts every operation in the
    earliest stage it can take. `max-stages` fails when the schedule needs
    more stages. With `narrow-registers`, a value costs the bits that
    `--pipeline-materialize-registers` with `narrow-registers` will give
    its registers, so that the schedule optimises what that builds.

    An operation the timing model does not know, one slower than the clock
    period, a dependence cycle, a too small `max-stages` and a malformed
    operator library are reported, and the pass fails without changing the
    IR. Follow it with `--pipeline-materialize-registers` for the
    block-argument form.
  }];
  let options = [
    Option<"clockPeriod", "clock-period", "double", /*default=*/"5.0",
           "Clock period in nanoseconds">,
    Option<"opLibrary", "op-library", "std::string", /*default=*/"\"\"",
           "Operator library (JSON) overriding the built-in delays and "
           "latencies">,
    Option<"algorithm", "algorithm", "::quarn::pipeline::ScheduleAlgorithm",
           /*default=*/"::quarn::pipeline::ScheduleAlgorithm::SDC",
           "Scheduling algorithm", [{::llvm::cl::values(
             clEnumValN(::quarn::pipeline::ScheduleAlgorithm::SDC, "sdc",
                        "fewest register bits"),
             clEnumValN(::quarn::pipeline::ScheduleAlgorithm::ASAP, "asap",
                        "every operation as early as possible"))}]>,
    Option<"maxStages", "max-stages", "unsigned", /*default=*/"0",
           "Fail when the schedule needs more stages (0: no limit)">,
    Option<"narrowRegisters", "narrow-registers", "bool", /*default=*/"false",
           "Count register bits as `--pipeline-materialize-registers` "
           "with `narrow-registers` builds them">
  ];
  let dependentDialects = ["::quarn::pipeline::PipelineDialect"];
}

#endif // QUARN_PIPELINE_PASSES_TD
