//===- QuotedTextTest.cpp - Excerpts of source lines in messages ----------===//
//
// The excerpt of a source line under a message: a table of lines and
// columns with the two lines expected, and every column of a long line with
// control bytes against an oracle that needs no positions: the byte under
// the caret is the first of the escaped byte at the column.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Support/QuotedText.h"

#include <gtest/gtest.h>

using quarn::kMaxQuotedBytes;
using quarn::quoteInput;
using quarn::quoteLineExcerpt;

namespace {

TEST(QuotedTextTest, LineExcerptTable) {
  std::string longLine = std::string(100, 'x') + "Y" + std::string(99, 'z');
  struct Case {
    std::string line;
    unsigned column;
    std::string expected;
  } cases[] = {
      {"abc", 2, "'abc'\n  ^"},
      // Escapes before the column move the caret by their width.
      {"a\tb", 3, "'a\\09b'\n     ^"},
      // Column 0 is the first byte; a column past the end is the closing
      // quote.
      {"abc", 0, "'abc'\n ^"},
      {"abc", 9, "'abc'\n    ^"},
      {"", 1, "''\n ^"},
      // A long line is cut on both sides of the column.
      {longLine, 101,
       "...'" + std::string(32, 'x') + "Y" + std::string(63, 'z') + "'...\n" +
           std::string(36, ' ') + "^"},
      // Near its start only after it.
      {longLine, 2,
       "'" + std::string(96, 'x') + "'...\n" + std::string(2, ' ') + "^"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(quoteLineExcerpt(c.line, c.column), c.expected)
        << "column " << c.column << " of " << quoteInput(c.line);
}

TEST(QuotedTextTest, CaretUnderEveryColumn) {
  std::string line;
  for (unsigned i = 0; i < 300; ++i)
    line += i % 7 == 0 ? static_cast<char>(i % 32)
                       : static_cast<char>('a' + i % 26);
  for (unsigned column = 1; column <= line.size(); ++column) {
    std::string excerpt = quoteLineExcerpt(line, column);
    size_t newline = excerpt.find('\n');
    ASSERT_NE(newline, std::string::npos);
    std::string text = excerpt.substr(0, newline);
    std::string caretLine = excerpt.substr(newline + 1);
    ASSERT_EQ(caretLine.find_first_not_of(' '), caretLine.size() - 1);
    size_t caret = caretLine.size() - 1;
    ASSERT_LT(caret, text.size()) << "column " << column;
    // The quoted byte at the column starts with this character.
    char expected = quoteInput(line.substr(column - 1, 1))[1];
    EXPECT_EQ(text[caret], expected) << "column " << column;
    // At most the quoted bytes, each escaped to at most three characters,
    // the quotes and the marks of cuts on both sides.
    EXPECT_LE(text.size(), 3 * kMaxQuotedBytes + 2 + 6) << "column " << column;
  }
}

} // namespace
