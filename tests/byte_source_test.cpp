#include "common/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

using namespace forest;

namespace {

using namespace testing_support;

// Everything the source gives, read in pieces of chunk bytes; the error, if any, in *error.
std::string readAll(const std::string& path, std::size_t chunk, std::string* error) {
  ByteSource source(path);
  EXPECT_TRUE(source.isOpen()) << path;
  std::string text;
  // A read of 0 ends the loop both at the end of the data and on a failure, so the error is looked
  // at afterwards to tell the two apart.
  std::string piece(chunk, '\0');
  while (std::size_t got = source.read(piece.data(), chunk)) text.append(piece, 0, got);
  *error = source.error();
  return text;
}

// Data lines of varied bytes; 30000 lines compress (at the fastest level) to more than one block
// of compressed input.
std::string sampleText(int lines = 30000) {
  std::string text;
  // Line k = 1 is "-2 1:0.919", from 1 % 7 - 3 = -2 and 7919 % 1000 = 919.
  for (int k = 0; k < lines; ++k) {
    text += std::to_string(k % 7 - 3) + " " + std::to_string(k) + ":0." +
            std::to_string(k * 7919 % 1000) + "\n";
  }
  return text;
}

// The first two bytes decide, whatever the name: gzip with or without the suffix is decompressed,
// plain text named *.gz is read as it is.
TEST(ByteSourceTest, GzipIsDecompressedByItsMagicNotItsName) {
  // Large pieces on a large text, and the smallest pieces (two bytes tell gzip) on a small one.
  const std::pair<int, std::size_t> sizes[] = {
      {30000, 4096}, {30000, std::size_t(1) << 20}, {300, 2}};
  for (const auto& [lines, chunk] : sizes) {
    TempDir dir;
    const std::string text = sampleText(lines);
    writeFile(dir.file("plain"), text);
    writeFile(dir.file("data.gz"), gzipped(text));
    writeFile(dir.file("no suffix"), gzipped(text));
    writeFile(dir.file("two members.gz"),
              gzipped(text.substr(0, 1000)) + gzipped(text.substr(1000)));
    writeFile(dir.file("plain text.gz"), text);
    for (const char* name : {"plain", "data.gz", "no suffix", "two members.gz", "plain text.gz"}) {
      std::string error;
      EXPECT_EQ(readAll(dir.file(name), chunk, &error), text) << name << " in pieces of " << chunk;
      EXPECT_EQ(error, "") << name;
    }
  }
}

TEST(ByteSourceTest, ShortAndEmptyFiles) {
  TempDir dir;
  writeFile(dir.file("one byte"), "\x1f");
  writeFile(dir.file("empty"), "");
  writeFile(dir.file("empty.gz"), "");
  writeFile(dir.file("nothing compressed.gz"), gzipped(""));
  // The lone byte is the first of the two that mark gzip, so by itself it must come out unchanged.
  // An empty file counts as empty text, not as truncated gzip, even when named .gz.
  const std::pair<const char*, const char*> cases[] = {
      {"one byte", "\x1f"}, {"empty", ""}, {"empty.gz", ""}, {"nothing compressed.gz", ""}};
  for (const auto& [name, content] : cases) {
    std::string error;
    EXPECT_EQ(readAll(dir.file(name), 64, &error), content) << name;
    EXPECT_EQ(error, "") << name;
  }
}

TEST(ByteSourceTest, DamagedGzipIsAnError) {
  TempDir dir;
  const std::string text = sampleText();
  const std::string compressed = gzipped(text);
  std::string flipped = compressed;
  flipped[compressed.size() / 2] = static_cast<char>(flipped[compressed.size() / 2] ^ 0x55);
  writeFile(dir.file("truncated.gz"), compressed.substr(0, compressed.size() / 2));
  writeFile(dir.file("flipped.gz"), flipped);
  writeFile(dir.file("trailing garbage.gz"), compressed + "garbage");
  const std::pair<const char*, const char*> cases[] = {
      {"truncated.gz", "truncated gzip data"},
      {"flipped.gz", "corrupt gzip data: "},
      {"trailing garbage.gz", "corrupt gzip data: incorrect header check"},
  };
  for (const auto& [name, reason] : cases) {
    std::string error;
    readAll(dir.file(name), 4096, &error);
    EXPECT_EQ(error.rfind(reason, 0), 0u) << name << ": " << error;
  }
}

TEST(ByteSourceTest, DashIsStandardInputCompressedOrNot) {
  TempDir dir;
  const std::string text = sampleText();
  writeFile(dir.file("plain"), text);
  writeFile(dir.file("packed"), gzipped(text));
  for (const char* name : {"plain", "packed"}) {
    // dup keeps the real standard input under another number, so dup2 can put it back at the end
    // of each round, whatever happened to descriptor 0 in between.
    const int saved = dup(STDIN_FILENO);
    const int file = open(dir.file(name).c_str(), O_RDONLY);
    dup2(file, STDIN_FILENO);
    close(file);
    std::string error;
    EXPECT_EQ(readAll("-", 1000, &error), text) << name;
    EXPECT_EQ(error, "");
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
}

TEST(ByteSourceTest, MissingFileIsNotOpen) {
  ByteSource source("/nonexistent/file.gz");
  EXPECT_FALSE(source.isOpen());
  char byte[2];
  EXPECT_EQ(source.read(byte, 2), 0u);
}

}  // namespace
