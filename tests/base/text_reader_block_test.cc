// Lines cut to their maximum and Ctrl-Z where the file reader changes blocks (8192 bytes): the
// reader takes runs of characters at once, so a block end must not cut or end a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text_reader.h"
#include "os/os.h"

namespace {

std::vector<std::string> ReadAll(const std::string& data, size_t max) {
  std::string path = (std::filesystem::temp_directory_path() / "kobrim-blocks-XXXXXX").string();
  int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary) << data;
  os::File file = os::File::Open(path, os::File::Mode::kRead);
  TextReader reader(file);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine(max));
  file.Close();
  std::remove(path.c_str());
  return lines;
}

TEST(TextReaderBlocks, CutsAndEndsAcrossTheBlockBoundary) {
  using L = std::vector<std::string>;
  const std::string x8190(8190, 'x');
  struct Case {
    const char* what;
    std::string data;
    size_t max;
    L lines;
  } cases[] = {
      {"cut before the boundary", x8190 + "abcdef\r\nnext", 8192, {x8190 + "ab", "next"}},
      {"cut after the boundary", x8190 + "abcdef\r\nnext", 8194, {x8190 + "abcd", "next"}},
      {"CR at the end of a block, LF in the next",
       std::string(8191, 'x') + "\r\nb",
       10000,
       {std::string(8191, 'x'), "b"}},
      {"Ctrl-Z first in the second block",
       std::string(8192, 'x') + "\x1a" + "more",
       10000,
       {std::string(8192, 'x')}},
      {"Ctrl-Z inside a line", x8190 + "ab\x1a" + "cd\r\n", 10000, {x8190 + "ab"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.data, c.max), c.lines) << c.what;
}

}  // namespace
