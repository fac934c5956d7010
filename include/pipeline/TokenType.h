//===- TokenType.h - The token type pipelines reject ------------*- C++ -*-===//
//
// Pipeline values may be of any type except the token type. This header names
// that type for the dialect's constraints in one place.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_TOKENTYPE_H
#define QUARN_PIPELINE_TOKENTYPE_H

#include "token/TokenDialect.h"

namespace quarn {
namespace pipeline {

/// The token type that the "non-token" constraints reject.
using TokenType = ::quarn::token::TokenType;

} // namespace pipeline
} // namespace quarn

#endif // QUARN_PIPELINE_TOKENTYPE_H
