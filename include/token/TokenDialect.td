//===- TokenDialect.td - Token type dialect ----------------*- tablegen -*-===//
//
// A tiny dialect holding a parameterless token type: a value that carries no
// data and only orders or links operations. Pipeline values may never be
// tokens.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_TOKEN_TOKENDIALECT_TD
#define QUARN_TOKEN_TOKENDIALECT_TD

include "mlir/IR/DialectBase.td"
include "mlir/IR/AttrTypeBase.td"

def Token_Dialect : Dialect {
  let name = "token";
  let cppNamespace = "::quarn::token";
  let summary = "A parameterless token type";
  let useDefaultTypePrinterParser = 1;
}

def Token_TokenType : TypeDef<Token_Dialect, "Token"> {
  let mnemonic = "token";
  let summary = "token";
  let description = [{
    A value without data, written `!token.token`.
  }];
}

#endif // QUARN_TOKEN_TOKENDIALECT_TD
