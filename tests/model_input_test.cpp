#include "model/model_input.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

// Looking at the first token takes nothing: the stream gives it and all that follows, across as
// many blocks as it takes.
TEST(ModelInputTest, FirstTokenIsLookedAtNotTaken) {
  std::string weights;
  for (int i = 0; i < 30000; ++i) weights += std::to_string(i) + ":0.125 ";
  const struct {
    const char* name;
    std::string text;
    bool multiclass;
  } cases[] = {
      {"single-class", "class: 3\n30000\n" + weights + "\n", false},
      {"multiclass", "classes: 1 2\nclass: 1\n2\n\nclass: 2\n2\n\n", true},
      {"blank lines first", "\n \t\n" + std::string(70000, ' ') + "classes:\tx", true},
      {"the token alone", "classes:", true},
      {"a longer token", "classes:x 1", false},
      {"a shorter text", "class", false},
      {"blanks only", " \n\n", false},
      {"empty", "", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("m"), c.text);
    ModelInput input;
    ASSERT_TRUE(input.open(dir.file("m")).isOk());
    EXPECT_EQ(input.firstTokenIs("classes:"), c.multiclass);
    const std::string read{std::istreambuf_iterator<char>(input.stream()),
                           std::istreambuf_iterator<char>()};
    const std::size_t start = c.text.find_first_not_of(" \t\n");
    EXPECT_EQ(read, start == std::string::npos ? "" : c.text.substr(start));
    EXPECT_TRUE(input.finish(Status::ok()).isOk());
  }
  ModelInput absent;
  EXPECT_EQ(absent.open(dir.file("absent")).message(), "read model fails");
}

// A read that fails is reported over whatever the reader made of the text it got.
TEST(ModelInputTest, AFailedReadIsNoEndOfTheText) {
  TempDir dir;
  ModelInput input;
  ASSERT_TRUE(input.open(dir.path().string()).isOk());
  EXPECT_FALSE(input.firstTokenIs("classes:"));
  EXPECT_EQ(input.finish(Status::error("missing the header")).message(),
            "cannot read " + dir.path().string() + ": Is a directory");
}

}  // namespace
