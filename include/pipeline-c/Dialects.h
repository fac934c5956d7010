/*===- Dialects.h - C API of the pipeline dialects ----------------*- C -*-===*\
|*                                                                            *|
|* Registration handles of the `pipeline`, `seq` and `token` dialects for     *|
|* MLIR's C API. The library that implements them, QuarnPipelineCAPI, also    *|
|* carries MLIR's core C API (mlir-c/IR.h) and the handles of the `func`,     *|
|* `arith` and `cf` dialects (mlir-c/Dialect/Func.h, Arith.h, ControlFlow.h), *|
|* so a C client links only that one library:                                 *|
|*                                                                            *|
|*   MlirContext ctx = mlirContextCreate();                                   *|
|*   mlirDialectHandleRegisterDialect(mlirGetDialectHandle__pipeline__(),     *|
|*                                    ctx);                                   *|
|*   mlirDialectHandleRegisterDialect(mlirGetDialectHandle__seq__(), ctx);    *|
|*                                                                            *|
\*===----------------------------------------------------------------------===*/

#ifndef QUARN_PIPELINE_C_DIALECTS_H
#define QUARN_PIPELINE_C_DIALECTS_H

#include "mlir-c/IR.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The `pipeline` dialect: pipelines, stages and latency regions.
MLIR_DECLARE_CAPI_DIALECT_REGISTRATION(Pipeline, pipeline);

/// The `seq` dialect, which provides the clock type `!seq.clock`.
MLIR_DECLARE_CAPI_DIALECT_REGISTRATION(Seq, seq);

/// The `token` dialect, which provides `!token.token`.
MLIR_DECLARE_CAPI_DIALECT_REGISTRATION(Token, token);

#ifdef __cplusplus
}
#endif

#endif /* QUARN_PIPELINE_C_DIALECTS_H */
