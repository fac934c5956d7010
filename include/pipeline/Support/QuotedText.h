//===- QuotedText.h - Input text quoted in messages -------------*- C++ -*-===//
//
// Messages about input (a stimulus field, a column name, a file name) quote
// the text through `quoteInput`, so that control characters, a byte-order
// mark or invalid UTF-8 show as what they are and a huge field does not make
// a huge message.
//
//===----------------------------------------------------------------------===//

#ifndef QUARN_PIPELINE_SUPPORT_QUOTEDTEXT_H
#define QUARN_PIPELINE_SUPPORT_QUOTEDTEXT_H

#include "llvm/ADT/StringRef.h"

#include <string>

namespace quarn {

/// The longest input text, in bytes, that a message quotes in full.
constexpr size_t kMaxQuotedBytes = 96;

/// Returns `text` in single quotes (or `quote`), every byte that is not
/// printable ASCII, the quote and the backslash escaped as `\XX` (two hex
/// digits, as MLIR string literals write them). Of a text longer than
/// kMaxQuotedBytes, only the first two thirds of that many bytes and the last
/// third are quoted,
/// "..." between them, followed by " (N bytes)".
std::string quoteInput(llvm::StringRef text, char quote = '\'');

} // namespace quarn

#endif // QUARN_PIPELINE_SUPPORT_QUOTEDTEXT_H
