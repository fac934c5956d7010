//===- QuotedText.h - Input text quoted in messages -------------*- C++ -*-===//
//
// Messages about input (a stimulus field, a column name, a file name) quote
// the text through `quoteInput`, so that control characters, a byte-order
// mark or invalid UTF-8 show as what they are and a huge field does not make
// a huge message; the line of a file under a message is quoted the same way,
// as an excerpt around the column (`quoteLineExcerpt`).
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

/// Returns an excerpt of the source line `line` around the 1-based `column`
/// for the lines under a message: at most kMaxQuotedBytes bytes of it, a
/// third of them before the column, quoted as by quoteInput, "..." outside
/// the quotes where the line goes on; then a newline and a caret under the
/// byte at `column` (under the closing quote for a column past the end).
std::string quoteLineExcerpt(llvm::StringRef line, unsigned column);

} // namespace quarn

#endif // QUARN_PIPELINE_SUPPORT_QUOTEDTEXT_H
