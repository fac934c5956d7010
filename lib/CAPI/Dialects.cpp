//===- Dialects.cpp - C API registration of the pipeline dialects ---------===//

#include "pipeline-c/Dialects.h"

#include "pipeline/PipelineDialect.h"
#include "seq/SeqDialect.h"
#include "token/TokenDialect.h"

#include "mlir/CAPI/Registration.h"

// Each line defines a C function returning the dialect's handle, such as
// `mlirGetDialectHandle__pipeline__`; the second argument is pasted into that symbol, so it must
// match the header's declaration.
MLIR_DEFINE_CAPI_DIALECT_REGISTRATION(Pipeline, pipeline,
                                      quarn::pipeline::PipelineDialect)
MLIR_DEFINE_CAPI_DIALECT_REGISTRATION(Seq, seq, quarn::seq::SeqDialect)
MLIR_DEFINE_CAPI_DIALECT_REGISTRATION(Token, token, quarn::token::TokenDialect)
