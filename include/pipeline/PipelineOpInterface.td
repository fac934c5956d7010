//===- PipelineOpInterface.td - Both pipeline forms --------*- tablegen -*-===//
//
// What `pipeline.unscheduled` and `pipeline.scheduled` share, as one op
// interface: code that handles either form asks it rather than switching on
// the two classes.
//
// The dialect's layouts are fixed by stored files (bytecode, generic text)
// and by callers outside this repository, and are kept on purpose even where
// another shape would read better: the enable is the last argument of every
// stage block, the entry stage's included; `stallability` is an array of
// booleans, one per stage; the clock gates of a `pipeline.stage` are one
// operand group with their counts per register in `clockGatesPerRegister`;
// the checks run in the order they do now (each operation's generated checks,
// then its verifier, then its region verifier), which decides which message
// a broken operation gets; the public headers keep their names
// (`pipeline/PipelineOps.h`, `pipeline/Passes.h`, ...); and the dialect's
// diagnostic texts stay word for word. This interface therefore adds no
// verifier of its own.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_PIPELINEOPINTERFACE_TD
#define QUARN_PIPELINE_PIPELINEOPINTERFACE_TD

include "mlir/IR/OpBase.td"

def PipelineOpInterface : OpInterface<"PipelineOpInterface"> {
  let cppNamespace = "::quarn::pipeline";
  let description = [{
    A pipeline in either form: its data inputs, its control operands (clock,
    optional stall and reset, go), its body, its results and its names. The
    methods are those each pipeline operation defines; an unverified
    operation may lack the clock or go (see `hasClockAndGo`).
  }];

  let methods = [
    InterfaceMethod<"Returns the data inputs.",
      "::mlir::Operation::operand_range", "getInputs">,
    InterfaceMethod<"Returns the stall signal, or null.",
      "::mlir::Value", "getStall">,
    InterfaceMethod<"Returns the clock.", "::mlir::Value", "getClock">,
    InterfaceMethod<"Returns the reset signal, or null.",
      "::mlir::Value", "getReset">,
    InterfaceMethod<"Returns the go signal.", "::mlir::Value", "getGo">,
    InterfaceMethod<[{
        Returns true when the clock and go groups hold one operand each, so
        that `getClock()` and `getGo()` may be called.
      }], "bool", "hasClockAndGo">,
    InterfaceMethod<"Returns the body region.", "::mlir::Region &", "getBody">,
    InterfaceMethod<"Returns the data outputs, without `done`.",
      "::mlir::Operation::result_range", "getOutputs">,
    InterfaceMethod<"Returns the one-bit `done` result.",
      "::mlir::Value", "getDone">,
    InterfaceMethod<"Returns the pipeline's name, or null.",
      "::mlir::StringAttr", "getNameAttr">,
    InterfaceMethod<"Returns the names of the data inputs.",
      "::mlir::ArrayAttr", "getInputNames">,
    InterfaceMethod<"Returns the names of the data outputs.",
      "::mlir::ArrayAttr", "getOutputNames">,
    InterfaceMethod<[{
        Returns the stored `inputNames` property as it is, which unverified
        IR may hold as any attribute or none.
      }], "::mlir::Attribute", "getStoredInputNames", (ins), [{}], [{
        return $_op.getProperties().inputNames;
      }]>,
    InterfaceMethod<[{
        Returns the stored `outputNames` property as it is.
      }], "::mlir::Attribute", "getStoredOutputNames", (ins), [{}], [{
        return $_op.getProperties().outputNames;
      }]>,
    InterfaceMethod<[{
        Returns the stored size of the input operand group, which unverified
        IR may hold as anything.
      }], "int32_t", "getStoredNumInputs", (ins), [{}], [{
        return $_op.getProperties().operandSegmentSizes[0];
      }]>,
  ];

  let extraSharedClassDeclaration = [{
    /// Returns the entry block's argument of each data input.
    ::mlir::Block::BlockArgListType getInputArguments() {
      return $_op.getBody().front().getArguments().take_front(
          $_op.getInputs().size());
    }

    /// Returns the control signals present besides go: the clock (when the
    /// operation has one), then reset and stall where present.
    ::llvm::SmallVector<::mlir::Value, 3> getClockResetAndStall() {
      ::llvm::SmallVector<::mlir::Value, 3> controls;
      if ($_op.hasClockAndGo())
        controls.push_back($_op.getClock());
      for (::mlir::Value control : {$_op.getReset(), $_op.getStall()})
        if (control)
          controls.push_back(control);
      return controls;
    }
  }];
}

#endif // QUARN_PIPELINE_PIPELINEOPINTERFACE_TD
