// Reading a description file: the lines kept from text, and the file found, read and deleted.
#include "archive/description.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archive_run.h"
#include "base/text_reader.h"
#include "harness/temp_dir.h"
#include "report/console.h"

namespace fs = std::filesystem;

namespace {

// Wraps the text in a TextReader and returns what ReadDescriptionText keeps, so that one
// comparison checks content, order and number of lines together.
DescLines Read(const std::string& text) {
  TextReader reader(text);
  return ReadDescriptionText(reader);
}

std::string Lines(int count, const std::string& line_end) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + line_end;
  return text;
}

TEST(DescriptionText, KeepsTheFirst25NonBlankLinesOf80Characters) {
  // Twenty characters over the limit. The row that puts "Next" after it also shows that the
  // cut-off rest is dropped and does not turn into a line of its own.
  const std::string long_line(100, 'x');
  struct Case {
    const char* what;
    std::string text;
    DescLines expected;
  };
  // Leading blanks go before the 80 characters are counted: four blanks and 100 x give 80 x, where
  // counting from the start of the line would leave 76.
  const Case cases[] = {
      {"two lines", "First\r\nSecond\r\n", {"First", "Second"}},
      {"the last line needs no line end", "First\r\nSecond", {"First", "Second"}},
      {"blank lines vanish", "\r\n\r\nFirst\r\n \t \r\n\r\nSecond\r\n\r\n", {"First", "Second"}},
      {"leading blanks go, trailing blanks stay", "  \tIndented  \r\n", {"Indented  "}},
      {"an empty file", "", {}},
      {"a file of blank lines", " \r\n\t\r\n\r\n   ", {}},
      {"lines ending in LF alone", "First\nSecond\n", {"First", "Second"}},
      {"Ctrl-Z ends the data", "First\r\n\x1aSecond\r\n", {"First"}},
      {"a line of 100 characters", long_line + "\r\nNext\r\n", {std::string(80, 'x'), "Next"}},
      {"80 characters counted from the first non-blank one",
       "    " + long_line + "\r\n",
       {std::string(80, 'x')}},
      {"code page 437 bytes are kept", "\xC9\xCD\xBB Box\r\n", {"\xC9\xCD\xBB Box"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.expected) << c.what;

  DescLines thirty = Read(Lines(30, "\r\n"));
  // An ASSERT, since front() and back() below are undefined on an empty list.
  ASSERT_EQ(thirty.size(), 25u);
  EXPECT_EQ(thirty.front(), "line 1");
  EXPECT_EQ(thirty.back(), "line 25");
}

// The description file is looked for in the current directory.
class DescriptionFile : public ::testing::Test {
 protected:
  DescriptionFile() : console_({}, [this](std::string_view s) { out_ += s; }), run_(console_) {}
  void SetUp() override {
    run_.settings.use_diz = true;
    run_.settings.log_enabled = false;
  }
  // Flushes first so that text still held by the console is included. out_ is never emptied: each
  // call returns everything written since the test began.
  std::string Output() {
    console_.Flush();
    return out_;
  }

  TempDir tmp_{"desc", true};
  std::string dir_ = tmp_.path();
  // Must stay declared before console_, whose callback appends to it, and console_ before run_,
  // which is built from it: members are constructed in order of declaration.
  std::string out_;
  Console console_;
  ArchiveRun run_;
};

TEST_F(DescriptionFile, IsReadAndDeleted) {
  // Written in lower case but asked for in upper case below, so the file has to be found whatever
  // its case. The temporary stream closes at the end of the statement, before the file is read.
  std::ofstream("file_id.diz", std::ios::binary) << Lines(30, "\n");
  // Old content has to be replaced: appending to it would give 26 lines instead of 25.
  DescLines lines{"left from before"};
  ReadDescriptionLines(run_, "FILE_ID.DIZ", lines);
  EXPECT_EQ(lines.size(), 25u);
  EXPECT_FALSE(fs::exists("file_id.diz"));
  EXPECT_TRUE(run_.settings.use_diz);
  EXPECT_EQ(Output(), "");
}

TEST_F(DescriptionFile, BlankFileGivesNoLinesAndIsDeleted) {
  // A file that is found but holds only blanks is not a missing one: it gives no lines, yet
  // use_diz stays on.
  std::ofstream("DESC.SDI", std::ios::binary) << "\r\n  \r\n";
  DescLines lines;
  ReadDescriptionLines(run_, "DESC.SDI", lines);
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(fs::exists("DESC.SDI"));
  EXPECT_TRUE(run_.settings.use_diz);
}

TEST_F(DescriptionFile, MissingFileIsReportedAndSwitchesUseDizOff) {
  DescLines lines{"left from before"};
  ReadDescriptionLines(run_, "FILE_ID.DIZ", lines);
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(run_.settings.use_diz);
  EXPECT_EQ(Output(), "! FILE_ID.DIZ not found!\n\n");

  // From then on no archive is looked into.
  std::string desc_path = "untouched";
  // The call above switched use_diz off, so this one returns false, leaves desc_path alone and
  // adds nothing to the output.
  EXPECT_FALSE(FindDescriptionFile(run_, "in", "FOO.ZIP", desc_path));
  EXPECT_EQ(desc_path, "untouched");
  EXPECT_EQ(Output(), "! FILE_ID.DIZ not found!\n\n");
}

}  // namespace
