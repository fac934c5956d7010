//===- QuotedText.cpp - Input text quoted in messages ---------------------===//

#include "pipeline/Support/QuotedText.h"

#include "llvm/ADT/StringExtras.h"

/// Appends `text` to `quoted`, escaped.
static void appendEscaped(llvm::StringRef text, std::string &quoted) {
  for (unsigned char c : text) {
    if (llvm::isPrint(c) && c != '\'' && c != '\\') {
      quoted.push_back(c);
      continue;
    }
    quoted.push_back('\\');
    quoted.push_back(llvm::hexdigit(c >> 4));
    quoted.push_back(llvm::hexdigit(c & 15));
  }
}

std::string quarn::quoteInput(llvm::StringRef text) {
  std::string quoted = "'";
  if (text.size() <= kMaxQuotedBytes) {
    appendEscaped(text, quoted);
    return quoted + "'";
  }
  // The beginning and the end, which tell most about a field or a path.
  size_t tail = kMaxQuotedBytes / 3;
  appendEscaped(text.take_front(kMaxQuotedBytes - tail), quoted);
  quoted += "...";
  appendEscaped(text.take_back(tail), quoted);
  return quoted + "' (" + std::to_string(text.size()) + " bytes)";
}
