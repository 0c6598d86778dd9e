// The configuration text as the reader applies it to the settings and the area table.
#include "config/config_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/fatal.h"
#include "base/text_reader.h"
#include "harness/platform.h"
#include "report/console.h"
#include "run/run_state.h"

namespace {

namespace fs = std::filesystem;

// A run whose console writes into a string, with one real area directory `dir`.
class ConfigReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test_platform::MakeTempDir("config"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  struct Result {
    Settings settings;
    AreaTable areas;
    std::string console;
  };

  // Reads `text`, in which "@" stands for the area directory.
  Result Read(std::string text) {
    std::string with_dirs;
    for (char c : text) {
      if (c == '@') {
        with_dirs += dir_;
      } else {
        with_dirs += c;
      }
    }
    text = std::move(with_dirs);
    Result r;
    Console console(Console::Options{}, [&r](std::string_view s) { r.console += s; });
    RunState run(console);
    run.config_file_name = "KoBrim.cfg";
    TextReader reader(text);
    ReportedConfigMessages messages(run, run.config_file_name);
    ParseConfig(reader, run, messages);
    console.Flush();
    r.settings = run.settings;
    r.areas = run.areas;
    return r;
  }

  // The error number a fatal error gives while reading `text`, or 0.
  int FatalCode(const std::string& text) {
    try {
      Read(text);
    } catch (const FatalError& e) {
      return e.code();
    }
    return 0;
  }

  std::string dir_;
};

std::string Flags(const Settings& s) {
  std::string f;
  if (s.kill_tic) f += "K";
  if (s.replace_all) f += "R";
  if (s.copy_only) f += "C";
  if (s.uploader_by_area) f += "U";
  if (s.use_diz) f += "D";
  if (s.rename_to_arc_type) f += "A";
  if (!s.log_enabled) f += "N";
  return f;
}

// The console without the warnings (and the empty line after each).
std::string WithoutWarnings(const std::string& console) {
  std::string out;
  size_t at = 0;
  while (at < console.size()) {
    size_t end = console.find('\n', at);
    end = end == std::string::npos ? console.size() : end + 1;
    if (console.compare(at, 11, "! Warning: ") == 0) {
      end = console.compare(end, 1, "\n") == 0 ? end + 1 : end;
    } else {
      out += console.substr(at, end - at);
    }
    at = end;
  }
  return out;
}

std::string Inbound(const Settings& s) { return s.inbound_set ? "[" + s.inbound_dir + "]" : "-"; }

TEST_F(ConfigReaderTest, FileListTakesItsValueLine) {
  // The value is the file-base utility's; KoBrim takes the line so that it is never read as a
  // keyword.
  Result r = Read("FILELIST\r\nDESCRIPT.ION\r\nKILLTIC\r\n");
  EXPECT_EQ(r.settings.file_list, "DESCRIPT.ION");
  EXPECT_EQ(Flags(r.settings), "K");
  r = Read("FILELIST\r\nKILLTIC\r\n");
  EXPECT_EQ(r.settings.file_list, "KILLTIC");
  EXPECT_EQ(Flags(r.settings), "");
  EXPECT_EQ(Read("KILLTIC\r\n").settings.file_list, "");
}

TEST_F(ConfigReaderTest, FileListLayoutKeywordsTakeTheirValueLines) {
  // Values for the file-base utility, taken as they stand (it checks them); a value that looks
  // like a keyword is a value.
  Result r = Read(
      "FILELISTWIDTH\r\n50\r\nFILELISTCOLUMN\r\nKILLTIC\r\nFILELISTPREFIX\r\n | \r\n"
      "FILELISTLINES\r\n\r\nFILELISTCOUNTER\r\nFILELISTMULTILINE\r\nUSELDESC\r\n"
      "FILELISTFOR\r\nREPLACEALL\r\nFILELISTMARKER\r\n");
  const Settings::ListLayoutValues& l = r.settings.list_layout;
  EXPECT_EQ(l.width, std::optional<std::string>("50"));
  EXPECT_EQ(l.column, std::optional<std::string>("KILLTIC"));
  EXPECT_EQ(l.prefix, std::optional<std::string>(" | "));
  EXPECT_EQ(l.lines, std::optional<std::string>(""));
  EXPECT_TRUE(l.counter);
  EXPECT_TRUE(l.multi_line);
  EXPECT_EQ(l.for_reader, std::optional<std::string>("REPLACEALL"));
  EXPECT_TRUE(l.marker);
  EXPECT_TRUE(r.settings.use_ldesc);
  EXPECT_EQ(Flags(r.settings), "");
  // Written as the text the file-base utility is handed, they read back as the same values.
  for (const char* text : {"FILELIST\r\nDESCRIPT.ION\r\nFILELISTWIDTH\r\n50\r\nFILELISTCOLUMN\r\n"
                           "KILLTIC\r\nFILELISTPREFIX\r\n | \r\nFILELISTLINES\r\n\r\n"
                           "FILELISTCOUNTER\r\nFILELISTMULTILINE\r\n",
                           "FILELISTPREFIX\r\nFILELIST\r\n", "KILLTIC\r\n",
                           "FILELISTMARKER\r\nFILELISTFOR\r\nwwiv \r\nFILELISTPREFIX\r\n| \r\n"}) {
    SCOPED_TRACE(text);
    Settings first = Read(text).settings;
    Settings again = Read(ListFormText(first)).settings;
    EXPECT_EQ(again.file_list, first.file_list);
    const Settings::ListLayoutValues &a = again.list_layout, &f = first.list_layout;
    EXPECT_EQ(std::tie(a.width, a.column, a.prefix, a.lines, a.counter, a.multi_line, a.for_reader,
                       a.marker),
              std::tie(f.width, f.column, f.prefix, f.lines, f.counter, f.multi_line, f.for_reader,
                       f.marker));
  }
  r = Read("KILLTIC\r\n");
  EXPECT_FALSE(r.settings.list_layout.width.has_value());
  EXPECT_FALSE(r.settings.list_layout.for_reader.has_value());
  EXPECT_FALSE(r.settings.list_layout.marker);
  EXPECT_FALSE(r.settings.list_layout.counter);
  EXPECT_FALSE(r.settings.use_ldesc);
}

TEST_F(ConfigReaderTest, KeywordsAndTheirValueLines) {
  struct Case {
    std::string text;
    std::string flags;    // K R C U D A N for the switches that are on
    std::string inbound;  // "[dir]", or "-" when INBOUND was not read
  } cases[] = {
      {"", "", "-"},
      {"KILLTIC\r\nREPLACEALL\r\nCOPYONLY\r\nULBYAREA\r\nUSEDIZ\r\nRENTOARCTYPE\r\nNOLOG\r\n",
       "KRCUDAN", "-"},
      {"KILLTIC\r\nKILLTIC\r\n", "K", "-"},
      {"INBOUND\r\n/srv/in\r\n", "", "[/srv/in]"},
      {"INBOUND\r\n/a\r\nINBOUND\r\n/b\r\n", "", "[/b]"},
      // Keyword lines may be indented and spaced out by empty lines and tabs.
      {"\r\n\r\n   KILLTIC\r\n\t\tCOPYONLY\r\n\r\n  \r\n  INBOUND\r\n  in  \r\n", "KC", "[  in  ]"},
      // Only the exact upper-case line is a keyword (the others are warned about).
      {"KILLTIC \r\nkilltic\r\nKillTic\r\nKILLTIC;\r\nKILLTICS\r\nUSE DIZ\r\n", "", "-"},
      // Value lines are taken as they are, even empty or looking like keywords.
      {"INBOUND\r\n\r\nKILLTIC\r\n", "K", "[]"},
      {"INBOUND\r\nKILLTIC\r\n", "", "[KILLTIC]"},
      {"KOBRIMDIR\r\nKILLTIC\r\nCOPYONLY\r\n", "C", "-"},
      {"ULNAME\r\nKILLTIC\r\n", "", "-"},  // no area to name: the value is still taken
      {"INBOUND", "", "[]"},               // the data ends: the value reads as empty
      {"INBOUND\r\n", "", "[]"},
      // A Ctrl-Z ends the data wherever it stands.
      {"KILLTIC\r\n\x1a\r\nCOPYONLY\r\n", "K", "-"},
      {"KILL\x1aTIC\r\n", "", "-"},
      {"KILLTIC\x1a", "K", "-"},
      {"INBOUND\r\nin\x1a"
       "box\r\nKILLTIC\r\n",
       "", "[in]"},
      // Lines are cut at 255 characters; what is left of the line is skipped.
      {"INBOUND\r\n" + std::string(300, 'd') + "KILLTIC\r\nCOPYONLY\r\n", "C",
       "[" + std::string(255, 'd') + "]"},
      {std::string(255, ' ') + "KILLTIC\r\n", "K", "-"},  // leading blanks are skipped, not read
  };
  for (const auto& c : cases) {
    Result r = Read(c.text);
    EXPECT_EQ(Flags(r.settings), c.flags) << c.text;
    EXPECT_EQ(Inbound(r.settings), c.inbound) << c.text;
    EXPECT_EQ(WithoutWarnings(r.console), "") << c.text;
  }
}

TEST_F(ConfigReaderTest, CrLfCrAndLfLineEndsGiveTheSameSettings) {
  std::vector<std::string> lines = {"  INBOUND", "in",     "",          "KILLTIC",
                                    "AREA",      "files*", "",          "42 comment",
                                    "@",         "ULNAME", "All files", "USEDIZ"};
  std::string text[3];
  for (const auto& l : lines) {
    text[0] += l + "\r\n";
    text[1] += l + "\r";
    text[2] += l + "\n";
  }
  for (const auto& t : text) {
    Result r = Read(t);
    EXPECT_EQ(Flags(r.settings), "KD");
    EXPECT_EQ(Inbound(r.settings), "[in]");
    ASSERT_EQ(r.areas.size(), 1u);
    EXPECT_EQ(r.areas[0].tag, "FILES*");
    EXPECT_EQ(r.areas[0].number, 42);
    EXPECT_EQ(r.areas[0].path, dir_);
    EXPECT_EQ(r.areas[0].title, "All files");
  }
}

TEST_F(ConfigReaderTest, AreaNumberTokens) {
  struct Case {
    const char* line;
    int number;  // the area number, or the fatal error number when `fatal`
    bool fatal;
  } cases[] = {
      {"5", 5, false},
      {"0005", 5, false},
      {"+5", 5, false},
      {"-0", 0, false},
      {"65535", 65535, false},
      {"$1F", 31, false},
      {"$1f", 31, false},
      {"+$1F", 31, false},
      {"$FFFF", 65535, false},
      {"120 the uploads", 120, false},
      {"7\tcomment", 7, false},
      {"  \t 9", 9, false},
      {"-1", 201, true},
      {"65536", 201, true},
      {"70000", 201, true},
      {"$10000", 201, true},
      {"-$1F", 201, true},
      {"$FFFFFFFF", 201, true},  // the 32-bit pattern of -1
      {"2147483647", 201, true},
      {"-2147483648", 201, true},
      {"12x", 106, true},
      {"x", 106, true},
      {"+", 106, true},
      {"-", 106, true},
      {"$", 106, true},
      {"$G", 106, true},
      {"1.5", 106, true},
      {"0x1F", 106, true},
      {"5,6", 106, true},
      {"2147483648", 106, true},  // does not fit in 32 bits
      {"-2147483649", 106, true},
      {"4294967295", 106, true},
      {"$100000000", 106, true},
  };
  for (const auto& c : cases) {
    std::string text = std::string("AREA\r\nFILES\r\n") + c.line + "\r\n@\r\n";
    if (c.fatal) {
      EXPECT_EQ(FatalCode(text), c.number) << c.line;
      continue;
    }
    Result r = Read(text);
    ASSERT_EQ(r.areas.size(), 1u) << c.line;
    EXPECT_EQ(r.areas[0].number, c.number) << c.line;
    EXPECT_EQ(r.areas[0].path, dir_) << c.line;
  }
}

TEST_F(ConfigReaderTest, AreaEntries) {
  struct Case {
    std::string text;
    std::vector<std::string> areas;  // "<tag>|<number>|<path>|<title>", "@" for the directory
    std::string console;
  } cases[] = {
      {"AREA\r\nfiles\r\n1\r\n@\r\n", {"FILES|1|@|FILES"}, ""},
      // The number comes from the next line that holds something; the directory follows it.
      {"AREA\r\nfiles\r\n\r\n \r\n2\r\n@\r\n", {"FILES|2|@|FILES"}, ""},
      // Only a-z are upper-cased; the title keeps the upper-cased tag line, ULNAME replaces it.
      {"AREA\r\nfä-x*\r\n3\r\n@\r\nULNAME\r\nMixed Case title\r\n",
       {"Fä-X*|3|@|Mixed Case title"},
       ""},
      {"AREA\r\nF\r\n3\r\n@\r\nULNAME\r\n" + std::string(40, 't') + "\r\n",
       {"F|3|@|" + std::string(35, 't')},
       ""},
      // A long tag line: the tag keeps 10 characters, and the same line again is no duplicate.
      {"AREA\r\nabcdefghijklm\r\n1\r\n@\r\nAREA\r\nABCDEFGHIJKLM\r\n2\r\n@\r\n",
       {"ABCDEFGHIJ|1|@|ABCDEFGHIJKLM", "ABCDEFGHIJ|2|@|ABCDEFGHIJKLM"},
       ""},
      {"AREA\r\nFILES*\r\n1\r\n@\r\nAREA\r\nFILES$\r\n2\r\n@\r\n",
       {"FILES*|1|@|FILES*", "FILES$|2|@|FILES$"},
       ""},
      // A duplicate reads no number or directory; ULNAME then names the area before it.
      {"AREA\r\nFILES\r\n1\r\n@\r\nAREA\r\nfiles\r\n2\r\n@\r\nULNAME\r\nFirst\r\n",
       {"FILES|1|@|First"},
       "? Found Duplicate Area: FILES ... Ignoring duplicate. ?\n\n"},
      // The lines a duplicate leaves behind are read as keyword lines.
      {"AREA\r\nFILES\r\n1\r\n@\r\nAREA\r\nFILES\r\nKILLTIC\r\n@\r\n",
       {"FILES|1|@|FILES"},
       "? Found Duplicate Area: FILES ... Ignoring duplicate. ?\n\n"},
      {"AREA\r\nA\r\n1\r\n@\r\nAREA\r\nb\r\n2\r\n@/none\r\nULNAME\r\nFirst\r\n",
       {"A|1|@|First"},
       "! B uses nonexistant directory @/none\n\n"},
      {"AREA\r\nb\r\n2\r\n\r\n", {}, "! B uses nonexistant directory \n\n"},
      // The data ends before the number: number 0 and an empty directory line.
      {"AREA\r\nb\r\n", {}, "! B uses nonexistant directory \n\n"},
      {"AREA\r\nb\r\n7\x1a\r\n@\r\n", {}, "! B uses nonexistant directory \n\n"},
      {"AREA", {}, "!  uses nonexistant directory \n\n"},
      // ULNAME before any area names nothing.
      {"ULNAME\r\nNobody\r\nAREA\r\nA\r\n1\r\n@\r\n", {"A|1|@|A"}, ""},
  };
  for (const auto& c : cases) {
    Result r = Read(c.text);
    std::vector<std::string> areas;
    for (const auto& a : r.areas) {
      std::string path = a.path == dir_ ? "@" : a.path;
      areas.push_back(a.tag + "|" + std::to_string(a.number) + "|" + path + "|" + a.title);
      EXPECT_FALSE(a.used);
    }
    EXPECT_EQ(areas, c.areas) << c.text;
    std::string console = c.console;
    for (size_t at; (at = console.find('@')) != std::string::npos;) console.replace(at, 1, dir_);
    EXPECT_EQ(WithoutWarnings(r.console), console) << c.text;
  }
}

TEST_F(ConfigReaderTest, The65536thAcceptedAreaIsLeftOutWithAMessage) {
  std::string text;
  for (int i = 1; i <= 65537; ++i) {
    text += "AREA\r\nA" + std::to_string(i) + "\r\n" + std::to_string(i % 65536) + "\r\n@\r\n";
    if (i == 100) text += "AREA\r\nA1\r\n1\r\n@\r\n";  // duplicates do not count
  }
  text += "ULNAME\r\nLast\r\n";
  Result r = Read(text);
  ASSERT_EQ(r.areas.size(), 65535u);
  EXPECT_EQ(r.areas[255].tag, "A256");
  EXPECT_EQ(r.areas.back().tag, "A65535");
  EXPECT_EQ(r.areas.back().title, "Last");
  EXPECT_EQ(r.console,
            "? Found Duplicate Area: A1 ... Ignoring duplicate. ?\n\n"
            "! A65536 left out: no more than 65535 areas can be configured !\n\n"
            "! A65537 left out: no more than 65535 areas can be configured !\n\n");
}

}  // namespace

namespace {

// HOOK takes its four value lines whatever they hold, and leaves out (with a warning naming the
// line) an entry that cannot run; HOOKTIMEOUT takes whole seconds from 1 to a day.
TEST_F(ConfigReaderTest, HookEntriesAndTheirTimeout) {
  struct Case {
    const char* text;
    size_t hooks;         // entries taken
    int timeout;          // HOOKTIMEOUT afterwards
    const char* warning;  // part of the console text, "" for none
  } cases[] = {
      {"HOOK\nBEFORE\nfoo*\n*.ZIP\nscan \"%FILE\"\n", 1, 120, ""},
      {"HOOK\nafter\n*\n*\nrun %NAME\nHOOK\nBEFORE\nA\n*\nx\n", 2, 120, ""},
      {"HOOK\nDURING\n*\n*\nrun\nREPORT\nr.json\n", 0, 120,
       "KoBrim.cfg line 2: HOOK \"DURING\" is neither BEFORE nor AFTER"},
      {"HOOK\nBEFORE\n\n*\nrun\n", 0, 120, "line 3: HOOK area tag \"\" is empty"},
      {"HOOK\nBEFORE\n*\n*.Z IP\nrun\n", 0, 120, "line 4: HOOK file mask \"*.Z IP\""},
      {"HOOK\nBEFORE\n*\n*\n  \"\" x\n", 0, 120, "line 5: HOOK command line names no program"},
      {"HOOK\nBEFORE\n*\n*\n   \n", 0, 120, "line 5: HOOK command line names no program"},
      {"HOOKTIMEOUT\n30\n", 0, 30, ""},
      {"HOOKTIMEOUT\n0\n", 0, 120, "HOOKTIMEOUT \"0\" is not a number of seconds"},
      {"HOOKTIMEOUT\n86401\n", 0, 120, "is not a number of seconds from 1 to 86400"},
      {"HOOKTIMEOUT\n-5\n", 0, 120, "is not a number"},
      {"HOOKTIMEOUT\n$10\n", 0, 120, "is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result r = Read(c.text);
    EXPECT_EQ(r.settings.hooks.size(), c.hooks);
    EXPECT_EQ(r.settings.hook_timeout, c.timeout);
    if (*c.warning == '\0') {
      EXPECT_EQ(r.console.find("Warning"), std::string::npos) << r.console;
    } else {
      EXPECT_NE(r.console.find(c.warning), std::string::npos) << r.console;
    }
  }
  Result r = Read("HOOK\nbefore\nfoo*\n*.ZIP\nscan \"%FILE\"\nREPORT\nout/run.json\n");
  ASSERT_EQ(r.settings.hooks.size(), 1u);
  const HookEntry& hook = r.settings.hooks[0];
  EXPECT_TRUE(hook.before);
  EXPECT_EQ(hook.area_tag, "FOO*");
  EXPECT_EQ(hook.file_mask, "*.ZIP");
  EXPECT_EQ(hook.command, "scan \"%FILE\"");
  EXPECT_EQ(r.settings.report_file, "out/run.json");
}

}  // namespace
