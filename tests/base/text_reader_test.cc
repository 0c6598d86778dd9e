// The text reader: line ends and Ctrl-Z, blanks and tokens, and a file read in blocks.
#include "base/text_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/os.h"

namespace {

// Every line up to the end of the data, each read with `max`.
std::vector<std::string> Lines(TextReader& reader, size_t max) {
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine(max));
  return lines;
}

TEST(TextReader, LineEndsAndCtrlZ) {
  using L = std::vector<std::string>;
  struct Case {
    std::string data;
    size_t max;
    L lines;
  } cases[] = {
      {"a\r\nb\r\n", 80, {"a", "b"}},
      {"a\rb\nc", 80, {"a", "b", "c"}},
      {"a\n\rb", 80, {"a", "", "b"}},  // LF CR is two line ends
      {"a\r\r\nb", 80, {"a", "", "b"}},
      {"abcdef\r\ng", 3, {"abc", "g"}},  // the rest of a long line is skipped with its end
      {"a\r\nb\x1a\r\nc\r\n", 80, {"a", "b"}},
      {"\x1a"
       "a",
       80,
       {}},
      {"", 80, {}},
  };
  for (const auto& c : cases) {
    TextReader reader(c.data);
    EXPECT_EQ(Lines(reader, c.max), c.lines) << c.data;
  }
}

TEST(TextReader, SkipBlanksAndTokens) {
  std::string data = " \t\r\n\x01 KEY value\r\n  \x1a more";
  TextReader reader(data);
  ASSERT_TRUE(reader.SkipBlanks());
  EXPECT_EQ(reader.ReadToken(2), "KE");
  EXPECT_EQ(reader.Get(), ' ');
  EXPECT_EQ(reader.ReadLine(80), "value");
  EXPECT_FALSE(reader.SkipBlanks());
  EXPECT_EQ(reader.Get(), -1);
}

TEST(TextReader, FileReadInBlocksKeepsLineEndsThatStraddleABlock) {
  // The reader takes 8192 bytes at a time: put a CR LF, and a long line, across that boundary.
  std::string first(8191, 'x');
  std::string data = first + "\r\nsecond\r\n" + std::string(9000, 'y') + "\nlast";
  std::string path = (std::filesystem::temp_directory_path() / "kobrim-text-XXXXXX").string();
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary) << data;
  os::File file = os::File::Open(path, os::File::Mode::kRead);
  TextReader reader(file);
  EXPECT_EQ(Lines(reader, 10000),
            (std::vector<std::string>{first, "second", std::string(9000, 'y'), "last"}));
  file.Close();
  std::remove(path.c_str());
}

}  // namespace
