/*
 * Checks how one line of a data file becomes a label and a feature vector, and which lines count
 * as comments. The parsing tests go through one helper that runs parseDataLine on a string and
 * returns the outcome as plain values, which tables of cases then compare. Accepted lines are
 * checked for label and features, refused ones for the exact wording of the reason. Numeric values
 * are held to what strtod returns for the same text. No state is shared between tests, so they can
 * run in any order.
 */
#include "common/data_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace forest;

namespace {

struct Parsed {
  bool ok = false;
  int label = 0;
  std::vector<std::pair<uint32_t, double>> features;
  std::string reason;
};

Parsed parse(const std::string& line, LabelRule labelRule = LabelRule::kRequired) {
  Parsed result;
  simple_sparse_vector features;
  // If this pair survived, even a line without features, such as "-1", would fail its comparison.
  features.push_back(99, 99);  // must be replaced
  result.ok = parseDataLine(line.data(), line.data() + line.size(), &result.label, &features,
                            &result.reason, 0, labelRule);
  // Copied into standard pairs so that a whole feature list can be compared with ==.
  for (const IndexValuePair& p : features) result.features.push_back({p.index, p.value});
  return result;
}

using Features = std::vector<std::pair<uint32_t, double>>;

TEST(DataLineTest, WellFormedLines) {
  struct Case {
    std::string line;
    int label;
    Features features;
  };
  // Blank lines are accepted as label 0 without features, and features given out of order come
  // back sorted by index: 9, 2, 5 becomes 2, 5, 9. A value too small for a double, such as 1e-400,
  // reads as zero instead of being refused. Since -0.0 == 0.0, the comparison does not check the
  // sign of a zero.
  const std::vector<Case> cases = {
      {"1 3:0.5 7:2 # note", 1, {{3, 0.5}, {7, 2}}},
      {"-1", -1, {}},
      {"", 0, {}},
      {"   ", 0, {}},
      {" # not a comment line", 0, {}},
      {"+1 1:0.125 2:-1 13:1 ", 1, {{1, 0.125}, {2, -1}, {13, 1}}},
      {"2\t0:3e-5\t\t4:+.25\r", 2, {{0, 3e-5}, {4, 0.25}}},
      {"-7 5:1e-400 6:1E+3 7:-0", -7, {{5, 0.0}, {6, 1000}, {7, -0.0}}},
      {"1 1:1e154 2:-8e153", 1, {{1, 1e154}, {2, -8e153}}},  // a squared norm of 1.64e308
      {"2147483647 2147483646:1", 2147483647, {{2147483646u, 1}}},
      {"-2147483648 1:1#x:y", -2147483648, {{1, 1}}},
      {"1 9:1 2:2 5:3", 1, {{2, 2}, {5, 3}, {9, 1}}},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.line);
    ASSERT_TRUE(p.ok) << c.line << ": " << p.reason;
    EXPECT_EQ(p.label, c.label) << c.line;
    EXPECT_EQ(p.features, c.features) << c.line;
  }
}

TEST(DataLineTest, ValuesEqualStrtod) {
  // Includes inputs where rounding is delicate: 9007199254740993 is 2^53 + 1, halfway between two
  // doubles, and 5e-324 is the smallest positive subnormal. The comparison below is exact, so an
  // error in the last bit fails.
  const char* values[] = {"0.1",
                          "-0.260274",
                          "0.290323",
                          "1e-7",
                          "123456789012345678901234567890",
                          "5e-324",
                          "2.2250738585072011e-308",
                          "0.333333",
                          "7.",
                          "-.5e2",
                          "9007199254740993",
                          "0.1000000000000000055511151231257827",
                          "-0",
                          "12345678901234567.5"};
  for (const char* text : values) {
    const Parsed p = parse(std::string("1 1:") + text);
    ASSERT_TRUE(p.ok) << text;
    EXPECT_EQ(p.features[0].second, std::strtod(text, nullptr)) << text;
  }
}

TEST(DataLineTest, RandomDecimalsEqualStrtod) {
  // The fixed seed yields the same texts on every run, so a failure can be reproduced.
  std::mt19937_64 random(3);
  for (int k = 0; k < 100000; ++k) {
    // Digits on both sides of the point, up to 20 significant digits, some with exponents.
    std::string text = random() % 2 ? "-" : "";
    // At least one digit is kept, so the text never starts with a bare point: 12345678901 cut to
    // three characters gives "123".
    text += std::to_string(random() % 100000000000ull).substr(0, 1 + random() % 11);
    text += ".";
    // The cut may leave nothing, which also covers texts ending in the point, such as "123.".
    text += std::to_string(random()).substr(0, random() % 12);
    // The cast comes before the subtraction because random() is unsigned: 5 - 20 would wrap around
    // instead of giving -15. Exponents range from -20 to 19.
    if (k % 5 == 0) text += "e" + std::to_string(static_cast<int>(random() % 40) - 20);
    const Parsed p = parse("1 1:" + text);
    ASSERT_TRUE(p.ok) << text << ": " << p.reason;
    ASSERT_EQ(p.features[0].second, std::strtod(text.c_str(), nullptr)) << text;
  }
}

// Expected for two different overflows: 1e300 squared is already too large alone, while two values
// of 1e154 have squares of 1e308 that fit singly but add up to 2e308.
constexpr const char* kSquaredNormOverflows =
    "the squared norm of the features is not finite (the sum of the squared values must stay below "
    "1.8e308)";

TEST(DataLineTest, MalformedLinesAreRejectedWithAReason) {
  struct Case {
    std::string line;
    std::string reason;
  };
  // The largest index accepted is 2147483646, so that index plus one still fits a 32-bit int.
  // Repeats are caught even when another feature stands between them, as in 5, 3, 5. When several
  // features are bad, the first is reported. In the last case the quoted token keeps 57
  // characters, "3:" and 55 sevens, before the dots.
  const std::vector<Case> cases = {
      {"1.5 1:2", "label \"1.5\" is not an integer"},
      {"abc", "label \"abc\" is not an integer"},
      {"2147483648", "label \"2147483648\" is not an integer"},
      {"1:0.5 2:1", "label \"1:0.5\" is not an integer"},
      {"1 3:x", "feature \"3:x\" has no readable value"},
      {"1 3:", "feature \"3:\" has no readable value"},
      {"1 3:1e999", "feature \"3:1e999\" has no readable value"},
      {"1 1:inf 2:nan", "feature \"1:inf\" has no readable value"},
      {"1 3:-infinity", "feature \"3:-infinity\" has no readable value"},
      {"1 3:nan", "feature \"3:nan\" has no readable value"},
      {"1 3:0.5x", "feature \"3:0.5x\" has no readable value"},
      {"1 :5", "feature \":5\" is not index:value"},
      {"1 5", "feature \"5\" is not index:value"},
      {"1 -3:1", "feature \"-3:1\" is not index:value"},
      {"1 3 : 1", "feature \"3\" is not index:value"},
      {"1 2147483647:1", "feature index \"2147483647\" is above 2147483646"},
      {"1 99999999999999999999999:1",
       "feature index \"99999999999999999999999\" is above 2147483646"},
      {"1 3:1 3:2", "feature index 3 is repeated"},
      {"1 5:1 3:2 5:2", "feature index 5 is repeated"},
      {"-1 1:1e300", kSquaredNormOverflows},
      {"1 1:1e154 2:1e154", kSquaredNormOverflows},
      // Quoted text is escaped and cut, so that a binary file cannot drive the terminal.
      {"\x1b[2J 1:1", "label \"\\x1b[2J\" is not an integer"},
      {"1 3:" + std::string(100, '7') + "x",
       "feature \"3:" + std::string(55, '7') + "...\" has no readable value"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.line);
    EXPECT_FALSE(p.ok) << c.line;
    EXPECT_EQ(p.reason, c.reason) << c.line;
  }
}

// A file to be scored without labels: a line may start with its first feature or with "?"; any
// other first token is still a label, and everything after it is read as ever.
TEST(DataLineTest, OptionalLabels) {
  struct Case {
    std::string line;
    bool ok;
    int label;
    Features features;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"? 3:0.5 7:2", true, 0, {{3, 0.5}, {7, 2}}, ""},
      {"?", true, 0, {}, ""},
      {"  ?\t1:1\r", true, 0, {{1, 1}}, ""},
      {"3:0.5 7:2 # note", true, 0, {{3, 0.5}, {7, 2}}, ""},
      {"9:1 2:2", true, 0, {{2, 2}, {9, 1}}, ""},
      {"-1 4:1", true, -1, {{4, 1}}, ""},
      {"", true, 0, {}, ""},
      {"?? 1:1", false, 0, {}, "label \"??\" is not an integer"},
      {"? ? 1:1", false, 0, {}, "feature \"?\" is not index:value"},
      {"1.5 1:2", false, 0, {}, "label \"1.5\" is not an integer"},
      {"3:x", false, 0, {}, "feature \"3:x\" has no readable value"},
      {":5 1:1", false, 0, {}, "feature \":5\" is not index:value"},
      {"3:1 3:2", false, 0, {}, "feature index 3 is repeated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed p = parse(c.line, LabelRule::kOptional);
    ASSERT_EQ(p.ok, c.ok) << p.reason;
    EXPECT_EQ(p.reason, c.reason);
    // For a refused line, the label and features in the table are only placeholders.
    if (!c.ok) continue;
    EXPECT_EQ(p.label, c.label);
    EXPECT_EQ(p.features, c.features);
  }
  // Without the rule, neither form is a line of a data file.
  EXPECT_EQ(parse("? 1:1").reason, "label \"?\" is not an integer");
  // The same text is accepted above under kOptional, with label 0 and two features.
  EXPECT_EQ(parse("3:0.5 7:2").reason, "label \"3:0.5\" is not an integer");
}

TEST(DataLineTest, CommentLines) {
  const std::string comment = "# header";
  EXPECT_TRUE(isCommentLine(comment.data(), comment.data() + comment.size()));
  const std::string indented = " # header";
  EXPECT_FALSE(isCommentLine(indented.data(), indented.data() + indented.size()));
  // An empty range is no comment even though the byte at its start is '#', so the end must be
  // checked before that byte is read.
  EXPECT_FALSE(isCommentLine(comment.data(), comment.data()));
}

}  // namespace
