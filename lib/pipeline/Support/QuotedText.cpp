//===- QuotedText.cpp - Input text quoted in messages ---------------------===//

#include "pipeline/Support/QuotedText.h"

#include "llvm/ADT/StringExtras.h"

#include <algorithm>

/// Appends `text` to `quoted`, escaped.
static void appendEscaped(llvm::StringRef text, char quote,
                          std::string &quoted) {
  for (unsigned char c : text) {
    if (llvm::isPrint(c) && c != quote && c != '\\') {
      quoted.push_back(c);
      continue;
    }
    quoted.push_back('\\');
    quoted.push_back(llvm::hexdigit(c >> 4));
    quoted.push_back(llvm::hexdigit(c & 15));
  }
}

std::string quarn::quoteInput(llvm::StringRef text, char quote) {
  std::string quoted(1, quote);
  if (text.size() <= kMaxQuotedBytes) {
    appendEscaped(text, quote, quoted);
    return quoted + quote;
  }
  // The beginning and the end, which tell most about a field or a path.
  size_t tail = kMaxQuotedBytes / 3;
  appendEscaped(text.take_front(kMaxQuotedBytes - tail), quote, quoted);
  quoted += "...";
  appendEscaped(text.take_back(tail), quote, quoted);
  return quoted + quote + " (" + std::to_string(text.size()) + " bytes)";
}

std::string quarn::quoteLineExcerpt(llvm::StringRef line, unsigned column) {
  size_t offset = std::min<size_t>(column ? column - 1 : 0, line.size());
  size_t start = offset - std::min<size_t>(offset, kMaxQuotedBytes / 3);
  llvm::StringRef window = line.substr(start, kMaxQuotedBytes);
  std::string lead = start > 0 ? "..." : "";
  std::string excerpt = lead + quoteInput(window);
  if (start + window.size() < line.size())
    excerpt += "...";
  // The quoted text before the column, without its closing quote, is as
  // wide as what precedes the column in the excerpt.
  size_t caret = lead.size() + quoteInput(line.slice(start, offset)).size() - 1;
  return excerpt + "\n" + std::string(caret, ' ') + "^";
}
