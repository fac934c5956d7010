//===- PipelineOps.td - Pipeline operations ----------------*- tablegen -*-===//
//
// The seven operations of the `pipeline` dialect: the two pipeline
// containers and their return, the stage terminator, the cross-stage source,
// and the multi-cycle latency region with its return.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_PIPELINEOPS_TD
#define QUARN_PIPELINE_PIPELINEOPS_TD

include "pipeline/PipelineDialect.td"
include "pipeline/PipelineOpInterface.td"
include "seq/SeqDialect.td"

include "mlir/IR/OpBase.td"
include "mlir/IR/OpAsmInterface.td"
include "mlir/IR/RegionKindInterface.td"
include "mlir/Interfaces/InferTypeOpInterface.td"
include "mlir/Interfaces/SideEffectInterfaces.td"

//===----------------------------------------------------------------------===//
// Constraints
//===----------------------------------------------------------------------===//

// Pipelines never carry tokens. `TokenType` names the token type in C++.
def AnyNonTokenType
    : Type<CPred<"!::llvm::isa<::quarn::pipeline::TokenType>($_self)">,
           "any non-token type">;

def PositiveI32Attr : ConfinedAttr<I32Attr, [IntMinValue<1>]>;

class PipelineOp<string mnemonic, list<Trait> traits = []>
    : Op<Pipeline_Dialect, mnemonic, traits>;

//===----------------------------------------------------------------------===//
// Pipeline containers
//===----------------------------------------------------------------------===//

// Operands, results and properties shared by both pipeline forms. The
// attribute order is the declaration order that the generated checks follow.
defvar PipelineArguments = (ins
  Variadic<AnyNonTokenType>:$inputs,
  Optional<I1>:$stall,
  ClockType:$clock,
  Optional<I1>:$reset,
  I1:$go,
  OptionalAttr<StrAttr>:$name,
  StrArrayAttr:$inputNames,
  StrArrayAttr:$outputNames
);

defvar PipelineResults = (outs Variadic<AnyNonTokenType>:$outputs, I1:$done);

defvar PipelineBuilder = OpBuilder<(ins
  "::mlir::TypeRange":$outputs, "::mlir::ValueRange":$inputs,
  "::mlir::ArrayAttr":$inputNames, "::mlir::ArrayAttr":$outputNames,
  "::mlir::Value":$clock, "::mlir::Value":$go,
  CArg<"::mlir::Value", "{}">:$reset, CArg<"::mlir::Value", "{}">:$stall,
  CArg<"::mlir::StringAttr", "{}">:$name,
  CArg<"::mlir::ArrayAttr", "{}">:$stallability), [{
    buildPipelineLikeOp($_builder, $_state, outputs, inputs, inputNames,
                        outputNames, clock, go, reset, stall, name,
                        stallability);
  }]>;

// Declarations shared by both pipeline forms.
defvar PipelineClassDeclaration = [{
    /// Returns true when the clock and go groups hold one operand each, as
    /// the builder and the parser always make them, so that `getClock()` and
    /// `getGo()` may be called. The generated checks do not count these
    /// groups: IR from bytecode or generic text may lack one.
    bool hasClockAndGo() {
      return getODSOperands(2).size() == 1 && getODSOperands(4).size() == 1;
    }

    /// Prints the custom form where it expresses the operation exactly, and
    /// the generic form otherwise.
    static ::mlir::OperationName::PrintAssemblyFn getPrintAssemblyFn();
}];

def UnscheduledPipelineOp : PipelineOp<"unscheduled", [
    PipelineOpInterface,
    SingleBlockImplicitTerminator<"ReturnOp">,
    AttrSizedOperandSegments,
    RegionKindInterface,
    HasOnlyGraphRegion,
    DeclareOpInterfaceMethods<OpAsmOpInterface,
                              ["getAsmResultNames", "getAsmBlockArgumentNames"]>
  ]> {
  let summary = "A pipeline whose operations are not yet assigned to stages";
  let description = [{
    `pipeline.unscheduled` holds one block of operations in a graph region.
    The entry block's arguments are one per data input, then the entry
    enable. The block ends in `pipeline.return`, which hands back the data
    outputs; the last result is the one-bit `done` signal.

    Example:

    ```mlir
    %out, %done = pipeline.unscheduled "p"(%a = %x : i32) clock(%clk)
        go(%go) entryEn(%s0_enable)  -> (out : i32) {
      %0 = arith.addi %a, %a : i32
      pipeline.return %0 : i32
    }
    ```
  }];

  let arguments = PipelineArguments;
  let results = PipelineResults;
  let regions = (region SizedRegion<1>:$body);

  let skipDefaultBuilders = 1;
  let builders = [PipelineBuilder];
  let hasCustomAssemblyFormat = 1;
  // Last of all checks: the clock and go groups hold one operand each.
  let hasRegionVerifier = 1;

  let extraClassDeclaration = PipelineClassDeclaration;
}

def ScheduledPipelineOp : PipelineOp<"scheduled", [
    PipelineOpInterface,
    AttrSizedOperandSegments,
    DeclareOpInterfaceMethods<RegionKindInterface>,
    DeclareOpInterfaceMethods<OpAsmOpInterface,
                              ["getAsmResultNames", "getAsmBlockArgumentNames"]>
  ]> {
  let summary = "A pipeline whose blocks are its stages";
  let description = [{
    `pipeline.scheduled` holds an SSA control-flow region in which every block
    is one stage. Every stage but the last ends in `pipeline.stage`, naming
    the next stage and handing it registers and passthroughs; the last stage
    ends in `pipeline.return`. The last argument of every stage block is its
    one-bit stage enable.

    A stage may use only its own values, values from outside the pipeline,
    the clock, reset and stall, constants, and stage-invariant values:
    values computed inside a stage only from such values by operations
    without regions and memory effects, which are the same wire in every
    stage. Before register materialization, values of other stages arrive
    through `pipeline.src`; after it, through the stage's block arguments.

    The optional `stallability` array marks, per stage, whether a stall
    signal stalls that stage.

    Example:

    ```mlir
    %out, %done = pipeline.scheduled(%a = %x : i32) clock(%clk) go(%go)
        entryEn(%s0_enable)  -> (out : i32) {
      %0 = arith.addi %a, %a : i32
      pipeline.stage ^bb1 regs("sum" = %0 : i32)
    ^bb1(%sum: i32, %s1_enable: i1):
      pipeline.return %sum : i32
    }
    ```
  }];

  let arguments = !con(PipelineArguments,
                       (ins OptionalAttr<BoolArrayAttr>:$stallability));
  let results = PipelineResults;
  let regions = (region AnyRegion:$body);

  let skipDefaultBuilders = 1;
  let builders = [PipelineBuilder];
  let hasCustomAssemblyFormat = 1;
  let hasVerifier = 1;
  // Last of all checks: the clock and go groups hold one operand each.
  let hasRegionVerifier = 1;

  let extraClassDeclaration = PipelineClassDeclaration # [{
    /// Returns the stages reached from the entry stage by following the
    /// `pipeline.stage` successors, in stage order.
    llvm::SmallVector<mlir::Block *, 6> getOrderedStages();

    /// Maps every stage in the stage order to its index in that order.
    llvm::DenseMap<mlir::Block *, unsigned> getStageMap();

    /// Returns the last stage of the stage order.
    mlir::Block *getLastStage();

    /// Appends a new stage block, with only its `i1` stage enable argument,
    /// at the end of the body. The block is not linked into the stage chain.
    mlir::Block *addStage();

    /// Returns true when some non-entry block has more than one argument,
    /// i.e. values cross stages through block arguments.
    bool isMaterialized();

    /// Classifies a stage, by its index in the stage order, with respect to
    /// the pipeline's stall signal and stallability array.
    StageStallKind getStageKind(size_t stageIndex);

    /// Classifies every stage of the stage order, as `getStageKind` does
    /// each, in one pass: entry k is the kind of stage k.
    llvm::SmallVector<StageStallKind, 6> getStageKinds();

    /// Returns true: the body is an SSA control-flow region, whatever the
    /// index.
    static bool hasSSADominance(unsigned index) {
      return getRegionKind(index) == mlir::RegionKind::SSACFG;
    }
  }];
}

def ReturnOp : PipelineOp<"return", [
    ParentOneOf<["UnscheduledPipelineOp", "ScheduledPipelineOp"]>,
    Terminator
  ]> {
  let summary = "Returns the data outputs of a pipeline";
  let description = [{
    `pipeline.return` ends the single block of a `pipeline.unscheduled` or the
    last stage of a `pipeline.scheduled`. Its operands are the pipeline's data
    outputs; the `done` result has no return value.

    Example:

    ```mlir
    pipeline.return %a, %b : i32, i8
    ```
  }];

  let arguments = (ins Variadic<AnyNonTokenType>:$inputs);
  let builders = [OpBuilder<(ins)>];
  let assemblyFormat = "($inputs^)? attr-dict (`:` type($inputs)^)?";
  let hasVerifier = 1;
}

//===----------------------------------------------------------------------===//
// Stage transfer
//===----------------------------------------------------------------------===//

def StageOp : PipelineOp<"stage", [
    AttrSizedOperandSegments,
    HasParent<"ScheduledPipelineOp">,
    Pure,
    Terminator
  ]> {
  let summary = "Ends a stage and hands registers and passthroughs on";
  let description = [{
    `pipeline.stage` ends every stage of a `pipeline.scheduled` but the last.
    Its successor is the next stage, which receives the registers and then the
    passthroughs as its first block arguments, before its stage enable.
    Registers are clocked into the next stage, optionally gated by one or more
    one-bit clock gates; passthroughs are forwarded without a register.
    Optional names label the next stage's arguments in printed IR; an empty
    name means no name.

    Example:

    ```mlir
    pipeline.stage ^bb2 regs("a0" = %a : i32 gated by [%g0, %g1], %b : i64)
        pass("p0" = %c : i1)
    ```
  }];

  let arguments = (ins
    Variadic<AnyNonTokenType>:$registers,
    Variadic<AnyNonTokenType>:$passthroughs,
    Variadic<I1>:$clockGates,
    I64ArrayAttr:$clockGatesPerRegister,
    OptionalAttr<StrArrayAttr>:$registerNames,
    OptionalAttr<StrArrayAttr>:$passthroughNames
  );
  let successors = (successor AnySuccessor:$targetStage);

  let skipDefaultBuilders = 1;
  let builders = [
    OpBuilder<(ins "::mlir::Block *":$targetStage,
                   "::mlir::ValueRange":$registers,
                   "::mlir::ValueRange":$passthroughs)>,
    OpBuilder<(ins "::mlir::Block *":$targetStage,
                   "::mlir::ValueRange":$registers,
                   "::mlir::ValueRange":$passthroughs,
                   "::llvm::ArrayRef<::llvm::SmallVector<::mlir::Value, 6>>":
                       $registerClockGates,
                   CArg<"::mlir::ArrayAttr", "{}">:$registerNames,
                   CArg<"::mlir::ArrayAttr", "{}">:$passthroughNames)>
  ];

  let assemblyFormat = [{
    $targetStage
    custom<StageRegisters>($registers, type($registers), $clockGates,
                           $clockGatesPerRegister, $registerNames)
    custom<Passthroughs>($passthroughs, type($passthroughs), $passthroughNames)
    attr-dict
  }];
  let hasVerifier = 1;

  let extraClassDeclaration = [{
    /// Returns the clock gates of register `reg`; empty when it is ungated.
    mlir::ValueRange getClockGatesForReg(unsigned reg);

    /// Returns true when the operand segment sizes are non-negative and add
    /// up to the number of operands, so that the operand groups may be read.
    /// Every verified stage has such sizes; checks that run before the
    /// stage's own (the pipeline's, a latency's) and value naming test them
    /// first.
    bool hasValidSegmentSizes();
  }];
}

def SourceOp : PipelineOp<"src", [
    HasParent<"ScheduledPipelineOp">,
    TypesMatchWith<"input and result types are equivalent", "input", "result",
                   "$_self">,
    // The verifier's type check, settled by the input type alone.
    DeclareOpInterfaceMethods<InferTypeOpInterface, ["refineReturnTypes"]>
  ]> {
  let summary = "Takes a value of another stage into the current stage";
  let description = [{
    `pipeline.src` marks, in a stage of a scheduled pipeline that is not yet
    register materialized, where the stage takes in a value defined in
    another stage. Its result has the type of its operand.

    Example:

    ```mlir
    %r = pipeline.src %a : i32
    ```
  }];

  let arguments = (ins AnyNonTokenType:$input);
  let results = (outs AnyNonTokenType:$result);
  let assemblyFormat = "$input `:` type($input) attr-dict";
}

//===----------------------------------------------------------------------===//
// Multi-cycle latency regions
//===----------------------------------------------------------------------===//

def LatencyOp : PipelineOp<"latency", [
    SingleBlockImplicitTerminator<"LatencyReturnOp">,
    ParentOneOf<["UnscheduledPipelineOp", "ScheduledPipelineOp"]>,
    RegionKindInterface,
    HasOnlyGraphRegion
  ]> {
  let summary = "Work whose results are available a number of stages later";
  let description = [{
    `pipeline.latency` wraps work that takes more than one clock cycle. Its
    results become available `latency` stages after the stage that holds the
    operation. The single-block graph-region body ends in
    `pipeline.latency.return`, which is implied in the text when it returns
    nothing.

    Example:

    ```mlir
    %r:2 = pipeline.latency 3 -> (i32, i1) {
      %0 = arith.muli %a, %b : i32
      pipeline.latency.return %0, %c : i32, i1
    }
    ```
  }];

  let arguments = (ins PositiveI32Attr:$latency);
  let results = (outs Variadic<AnyNonTokenType>:$outputs);
  let regions = (region SizedRegion<1>:$body);

  // The usual builders, written out so that the generic one can convert its
  // attributes without a diagnostic reporter.
  let skipDefaultBuilders = 1;
  let builders = [
    OpBuilder<(ins "::mlir::TypeRange":$outputs,
                   "::mlir::IntegerAttr":$latency), [{
      $_state.getOrAddProperties<Properties>().latency = latency;
      (void)$_state.addRegion();
      $_state.addTypes(outputs);
    }]>,
    OpBuilder<(ins "::mlir::TypeRange":$outputs, "unsigned":$latency), [{
      build($_builder, $_state, outputs,
            $_builder.getIntegerAttr($_builder.getIntegerType(32), latency));
    }]>,
    OpBuilder<(ins "::mlir::TypeRange":$resultTypes,
                   "::mlir::ValueRange":$operands,
                   CArg<"::llvm::ArrayRef<::mlir::NamedAttribute>", "{}">:
                       $attributes)>,
    OpBuilder<(ins "::mlir::TypeRange":$resultTypes,
                   "::mlir::ValueRange":$operands,
                   "const Properties &":$properties,
                   CArg<"::llvm::ArrayRef<::mlir::NamedAttribute>", "{}">:
                       $discardableAttributes), [{
      $_state.addOperands(operands);
      $_state.useProperties(const_cast<Properties &>(properties));
      $_state.addAttributes(discardableAttributes);
      (void)$_state.addRegion();
      $_state.addTypes(resultTypes);
    }]>
  ];

  let assemblyFormat = [{
    $latency `->` `(` custom<LatencyResultTypes>(type($outputs)) `)` $body
    attr-dict
  }];
  let extraClassDeclaration = [{
    /// Checks the `pipeline.latency` operations of the scheduled pipeline
    /// `pipeline` one after the other in block order, and reports the first
    /// failure: an operation without results, or a result used before it is
    /// available. Takes time linear in the size of the pipeline: the
    /// pipeline's verifier runs it once, after its own checks and before the
    /// operations in it are verified, so it skips latency operations whose
    /// latency is not an integer (their own verification reports that).
    static ::mlir::LogicalResult verifyInPipeline(::mlir::Operation *pipeline);
    /// The same with the pipeline's stage map and its latency operations
    /// (those directly in its stages, in block order) already at hand.
    static ::mlir::LogicalResult verifyInPipeline(
        ::mlir::Operation *pipeline,
        const llvm::DenseMap<::mlir::Block *, unsigned> &stageMap,
        llvm::ArrayRef<LatencyOp> latencyOps);
  }];
}

def LatencyReturnOp : PipelineOp<"latency.return", [
    HasParent<"LatencyOp">,
    Terminator
  ]> {
  let summary = "Returns the values of a latency region";
  let description = [{
    `pipeline.latency.return` ends the body of a `pipeline.latency`, handing
    one value per result back to it.

    Example:

    ```mlir
    pipeline.latency.return %a, %b : i32, i1
    ```
  }];

  let arguments = (ins Variadic<AnyNonTokenType>:$inputs);
  let builders = [OpBuilder<(ins)>];
  let assemblyFormat = "($inputs^)? attr-dict (`:` type($inputs)^)?";
  let hasVerifier = 1;
}

#endif // QUARN_PIPELINE_PIPELINEOPS_TD
