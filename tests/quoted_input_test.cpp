#include "common/quoted_input.h"

#include <gtest/gtest.h>

#include <string>

using namespace forest;

namespace {

TEST(QuotedInputTest, PrintableTextIsQuotedAsItIs) {
  EXPECT_EQ(quoteInput(""), "\"\"");
  EXPECT_EQ(quoteInput("3:x"), "\"3:x\"");
  EXPECT_EQ(quoteInput("a \"b\" ~"), "\"a \"b\" ~\"");
}

TEST(QuotedInputTest, BytesOutsidePrintableAsciiAreEscaped) {
  EXPECT_EQ(quoteInput("\x1b[2J"), "\"\\x1b[2J\"");
  EXPECT_EQ(quoteInput(std::string("a\0b", 3)), "\"a\\x00b\"");
  EXPECT_EQ(quoteInput("\t\r\n\x7f\xff\xc3\xa9"), "\"\\x09\\x0d\\x0a\\x7f\\xff\\xc3\\xa9\"");
  // The backslash is escaped too, so that a shown \x1b always stands for the byte.
  EXPECT_EQ(quoteInput("\\x1b"), "\"\\x5cx1b\"");
}

TEST(QuotedInputTest, LongTextIsCutWithAMarkAtWholeEscapes) {
  const std::string fits(kQuotedInputLength, 'a');
  EXPECT_EQ(quoteInput(fits), "\"" + fits + "\"");
  EXPECT_EQ(quoteInput(fits + "b"), "\"" + std::string(kQuotedInputLength - 3, 'a') + "...\"");
  // 14 escapes take 56 characters; the 15th would end past the room left beside the mark.
  const std::string escapes(100, '\x01');
  std::string expected = "\"";
  for (int k = 0; k < 14; ++k) expected += "\\x01";
  EXPECT_EQ(quoteInput(escapes), expected + "...\"");
  EXPECT_EQ(quoteInput(std::string(1 << 20, 'z')).size(), kQuotedInputLength + 2);
}

}  // namespace
