//===- SeqDialect.td - Sequential logic dialect ------------*- tablegen -*-===//
//
// A minimal `seq` dialect: it provides the clock type that hardware pipelines
// take as their clock operand.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_SEQ_SEQDIALECT_TD
#define QUARN_SEQ_SEQDIALECT_TD

include "mlir/IR/DialectBase.td"
include "mlir/IR/AttrTypeBase.td"

def Seq_Dialect : Dialect {
  let name = "seq";
  let cppNamespace = "::quarn::seq";
  let summary = "Types for sequential hardware";
  let description = [{
    The `seq` dialect supplies the clock type used by hardware pipelines.
  }];
  let useDefaultTypePrinterParser = 1;
}

class Seq_Type<string name, string typeMnemonic> : TypeDef<Seq_Dialect, name> {
  let mnemonic = typeMnemonic;
}

def ClockType : Seq_Type<"Clock", "clock"> {
  let summary = "A type for clock-carrying wires";
  let description = [{
    The type of a clock signal, written `!seq.clock`. It has no parameters.
  }];
}

#endif // QUARN_SEQ_SEQDIALECT_TD
