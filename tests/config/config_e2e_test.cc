// The configuration file end to end: what a run shows, logs and exits with for a given file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "harness/e2e.h"
#include "harness/platform.h"

namespace {

const std::regex kStartLine("KoBrim running at \\d\\d:\\d\\d:\\d\\d on \\d\\d-\\d\\d-\\d{4}\n\n");
const std::string kLooking = "Looking for TIC files in ";
const std::string kNoTics = "! No TIC files found in ";

// One line of the area listing with `blanks` blanks before the arrow.
std::string AreaLine(const std::string& tag, int number, size_t blanks, const std::string& path) {
  return "     AREA: " + tag + " #" + std::to_string(number) + std::string(blanks, ' ') + " ---> " +
         path + "\n";
}

struct Outcome {
  int exit_code = -1;
  std::string console;  // after the start line, up to the inbound scan
  std::string inbound;  // the directory the scan looked in, "-" when it did not run
  std::string log;      // after the start line, up to the scan's report; "-" when no log is left
  std::string err;
};

class ConfigE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    MakeDir("files");
    env_["RA"] = Path("ra");  // never run: no TIC files arrive here
  }

  // Writes `text` as "KoBrim.cfg" (unless empty), runs and cuts the run's own lines away.
  Outcome RunWith(const std::string& text, const std::vector<std::string>& args = {}) {
    if (!text.empty()) Write("KoBrim.cfg", text);
    RunResult r = Run(args);
    Outcome o;
    o.exit_code = r.exit_code;
    o.err = r.err;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.out, m, kStartLine)) << r.out;
    EXPECT_EQ(m.prefix().str(), "KoBrim version 2.2\n\n");
    std::string rest = m.suffix().str();
    size_t scan = rest.find(kLooking);
    o.inbound = "-";
    if (scan != std::string::npos) {
      size_t end = rest.find("...\n", scan);
      o.inbound = rest.substr(scan + kLooking.size(), end - scan - kLooking.size());
      rest.resize(scan);
    }
    o.console = rest;
    if (!Exists("kobrim.log")) {
      o.log = "-";
      return o;
    }
    std::string log = Read("kobrim.log");
    // This run's section: an empty line, then the start line.
    size_t start = log.rfind("KoBrim running at ");
    EXPECT_TRUE(start != std::string::npos && start >= 2 && log.compare(start - 2, 2, "\r\n") == 0)
        << log;
    size_t body = log.find("\r\n", start) + 2;
    size_t tail = log.find(kNoTics, body);
    o.log = log.substr(body, tail == std::string::npos ? std::string::npos : tail - body);
    return o;
  }
};

TEST_F(ConfigE2E, IndentedKeywordsAndEmptyLinesCountOnlyExactUpperCaseLines) {
  Outcome o = RunWith(CrLf({
      "",
      "   INBOUND",
      "in",
      "",
      "",
      "\t AREA",
      "files",
      "5",
      "files",
      "INBOUND ",  // a trailing blank: no keyword
      "elsewhere",
      "inbound",  // lower case: no keyword
      "elsewhere",
      "area",
      "OTHER",
      "6",
      "files",
  }));
  // The lines that would be keywords but for a blank or their case are ignored, with a warning.
  const std::string warnings =
      "! Warning: KoBrim.cfg line 10: \"INBOUND \" is not the keyword INBOUND (trailing blanks) "
      "and is ignored\n"
      "! Warning: KoBrim.cfg line 12: \"inbound\" is not the keyword INBOUND (letter case) and "
      "is ignored\n"
      "! Warning: KoBrim.cfg line 14: \"area\" is not the keyword AREA (letter case) and is "
      "ignored\n";
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.console, std::regex_replace(warnings, std::regex("\n"), "\n\n") +
                           "Found 1 Areas in KOBRIM.CFG:\n" + AreaLine("FILES", 5, 8, "files") +
                           "\n");
  EXPECT_EQ(o.inbound, "in");
  EXPECT_EQ(o.log, std::regex_replace(warnings, std::regex("\n"), "\r\n"));
}

TEST_F(ConfigE2E, ConfigurationWithoutAreasListsNone) {
  Outcome o = RunWith(CrLf({"INBOUND", "in", "KILLTIC", "COPYONLY"}));
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.console, "Found 0 Areas in KOBRIM.CFG:\n\n");
  EXPECT_EQ(o.inbound, "in");
}

TEST_F(ConfigE2E, InboundTakesTheNextLineWhateverItHolds) {
  MakeDir("KILLTIC");
  Outcome o = RunWith(CrLf({"INBOUND", "KILLTIC"}));
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.inbound, "KILLTIC");

  // An empty line is an empty inbound directory, which would be the root directory: the run
  // refuses it as it refuses a missing INBOUND.
  o = RunWith(CrLf({"INBOUND", "", "KILLTIC"}));
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.console, "! No INBOUND directory in KOBRIM.CFG. Please read the DOCS !\n\n");
  EXPECT_EQ(o.inbound, "-");
}

TEST_F(ConfigE2E, AreaEntries) {
  const std::string dup = "? Found Duplicate Area: FILES ... Ignoring duplicate. ?";
  const std::string gone = "! NEW uses nonexistant directory nowhere";
  struct Case {
    std::vector<std::string> lines;  // after "INBOUND", "in"
    int exit_code;
    std::string console;
    std::string log;
    std::string err;
  } cases[] = {
      {{"AREA", "files", "", "", "5", "files"},
       0,
       "Found 1 Areas in KOBRIM.CFG:\n" + AreaLine("FILES", 5, 8, "files") + "\n",
       "",
       ""},
      {{"AREA", "files", "120 the uploads from everywhere", "files"},
       0,
       "Found 1 Areas in KOBRIM.CFG:\n" + AreaLine("FILES", 120, 6, "files") + "\n",
       "",
       ""},
      {{"AREA", "files", "$1F", "files"},
       0,
       "Found 1 Areas in KOBRIM.CFG:\n" + AreaLine("FILES", 31, 7, "files") + "\n",
       "",
       ""},
      // A runtime error and its reason end the log too.
      {{"AREA", "files", "-1", "files"},
       201,
       "",
       "Runtime error 201 at area number -1.\r\nvalue out of range\r\n",
       "Runtime error 201 at area number -1.\nvalue out of range\n"},
      {{"AREA", "files", "70000", "files"},
       201,
       "",
       "Runtime error 201 at area number 70000.\r\nvalue out of range\r\n",
       "Runtime error 201 at area number 70000.\nvalue out of range\n"},
      {{"AREA", "files", "12x", "files"},
       106,
       "",
       "Runtime error 106 at read area number 12x.\r\nnot a number\r\n",
       "Runtime error 106 at read area number 12x.\nnot a number\n"},
      // The log keeps what was reported before the fatal error.
      {{"AREA", "files", "1", "files", "AREA", "FILES", "2", "files", "AREA", "X", "12x", "files"},
       106,
       dup + "\n\n",
       dup + "\r\nRuntime error 106 at read area number 12x.\r\nnot a number\r\n",
       "Runtime error 106 at read area number 12x.\nnot a number\n"},
      // ULNAME after a duplicate or a missing directory names the area added before it.
      {{"AREA", "files", "1", "files", "AREA", "Files", "2", "files", "ULNAME", "All of them"},
       0,
       dup + "\n\nFound 1 Areas in KOBRIM.CFG:\n" + AreaLine("FILES", 1, 2, "files") + "\n",
       dup + "\r\n",
       ""},
      {{"AREA", "files", "1", "files", "AREA", "new", "2", "nowhere", "ULNAME", "Everything new"},
       0,
       gone + "\n\nFound 1 Areas in KOBRIM.CFG:\n" + AreaLine("FILES", 1, 0, "files") + "\n",
       gone + "\r\n",
       ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"INBOUND", "in"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    Outcome o = RunWith(CrLf(lines));
    std::string what = c.lines[2];
    EXPECT_EQ(o.exit_code, c.exit_code) << what;
    EXPECT_EQ(o.console, c.console) << what;
    EXPECT_EQ(o.log, c.log) << what;
    EXPECT_EQ(o.err, c.err) << what;
    EXPECT_EQ(o.inbound, c.exit_code == 0 ? "in" : "-") << what;
  }
}

// Mistakes a configuration is easily written with: each is warned about once, on the console
// and in the log, in the one warning form, and the area concerned is left out where it could
// not work.
TEST_F(ConfigE2E, ConfigurationMistakesAreWarnedAbout) {
  const std::string w = "! Warning: KoBrim.cfg line ";
  struct Case {
    std::vector<std::string> lines;     // after "INBOUND", "in" (lines 1 and 2)
    std::vector<std::string> messages;  // reported, in order
    std::string areas;                  // the area listing's AREA lines
    std::string inbound = "in";
  } cases[] = {
      {{"KILLTIC "},
       {w + "3: \"KILLTIC \" is not the keyword KILLTIC (trailing blanks) and is ignored"},
       ""},
      {{"", "  killtic"},
       {w + "4: \"killtic\" is not the keyword KILLTIC (letter case) and is ignored"},
       ""},
      // Its value lines are then read as keyword lines, and ignored.
      {{"Area\t", "nasa", "1", "files"},
       {w + "3: \"Area\\t\" is not the keyword AREA (letter case and trailing blanks) and is "
            "ignored"},
       ""},
      {{"AREA", "general_files", "7", "files"},
       {w + "4: area tag GENERAL_FILES is cut to GENERAL_FI; TIC files for GENERAL_FILES reach "
            "it only through a wildcard tag such as GENERAL_F*"},
       AreaLine("GENERAL_FI", 7, 0, "files")},
      // A wildcard within the kept ten characters matches the long tags anyway.
      {{"AREA", "general_f*iles", "7", "files"}, {}, AreaLine("GENERAL_F*", 7, 0, "files")},
      {{"AREA", "nasa", "1", "files "},
       {w + "6: directory \"files \" of area NASA ends in a blank",
        "! NASA uses nonexistant directory files "},
       ""},
      {{"AREA", "nasa", "1", "fil*"},
       {w + "6: directory \"fil*\" of area NASA holds a wildcard; only a named directory is taken",
        "! NASA uses nonexistant directory fil*"},
       ""},
      {{"AREA", "util* ", "2", "files"},
       {w + "4: area tag \"UTIL* \" is left out: it holds a blank"},
       ""},
      {{"AREA", ".hidden", "2", "files"},
       {w + "4: area tag \".HIDDEN\" is left out: it begins with \".\", which would hide its list "
            "file"},
       ""},
      {{"AREA", "a/b", "2", "files"}, {w + "4: area tag \"A/B\" is left out: it holds \"/\""}, ""},
      {{"AREA", "a\\b", "2", "files"},
       {w + "4: area tag \"A\\B\" is left out: it holds \"\\\""},
       ""},
      {{"AREA", "file?", "2", "files"},
       {w + "4: area tag \"FILE?\" is left out: it holds the wildcard \"?\" (tags take only "
            "\"*\" and \"$\")"},
       ""},
      {{"AREA", "", "2", "files"}, {w + "4: area tag \"\" is left out: it is empty"}, ""},
      // The inbound directory is looked at once the whole file is read.
      {{"INBOUND", "nowhere", "AREA", "a", "1", "files"},
       {w + "4: INBOUND directory \"nowhere\" does not exist"},
       AreaLine("A", 1, 12, "files"),
       "nowhere"},
      {{"INBOUND", "in "},
       {w + "4: INBOUND directory \"in \" ends in a blank",
        w + "4: INBOUND directory \"in \" does not exist"},
       "",
       "in "},
      // Found ignoring case, like an area directory.
      {{"INBOUND", "IN"}, {}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"INBOUND", "in"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    Outcome o = RunWith(CrLf(lines));
    std::string console, log;
    for (const auto& m : c.messages) {
      console += m + "\n\n";
      log += m + "\r\n";
    }
    size_t count = c.areas.empty() ? 0 : 1;
    console += "Found " + std::to_string(count) + " Areas in KOBRIM.CFG:\n" + c.areas + "\n";
    SCOPED_TRACE(lines[2]);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.console, Slashes(console));
    EXPECT_EQ(o.log, log);
    EXPECT_EQ(o.inbound, c.inbound);
  }
}

TEST_F(ConfigE2E, NologDeletesTheLogAfterTheFileWasReadAlsoAroundADuplicate) {
  const std::string dup = "? Found Duplicate Area: FILES ... Ignoring duplicate. ?\n\n";
  const std::string listing = "Found 1 Areas in KOBRIM.CFG:\n" + AreaLine("FILES", 1, 8, "files");
  std::vector<std::string> area = {"AREA", "FILES", "1", "files"};
  std::vector<std::vector<std::string>> configs = {
      {"NOLOG", "INBOUND", "in", "AREA", "FILES", "1", "files", "AREA", "FILES", "2", "files"},
      {"INBOUND", "in", "AREA", "FILES", "1", "files", "AREA", "FILES", "2", "files", "NOLOG"},
  };
  for (const auto& lines : configs) {
    Write("kobrim.log", "\r\nan earlier run\r\n");
    Outcome o = RunWith(CrLf(lines));
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.console, dup + listing + "\n") << lines[0];
    EXPECT_EQ(o.log, "-") << lines[0];
    EXPECT_EQ(o.inbound, "in");
  }
}

TEST_F(ConfigE2E, NothingAfterACtrlZIsRead) {
  Outcome o = RunWith(
      "INBOUND\r\nin\r\nAREA\r\nA\r\n1\r\nfiles\r\n\x1a"
      "AREA\r\nB\r\n2\r\nfiles\r\nNOLOG\r\n");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.console, "Found 1 Areas in KOBRIM.CFG:\n" + AreaLine("A", 1, 12, "files") + "\n");
  EXPECT_EQ(o.log, "");
}

TEST_F(ConfigE2E, CrLfCrAndLfLineEndsConfigureTheSame) {
  std::vector<std::string> lines = {"INBOUND", "in",    "AREA", "a*",    "",
                                    "7 # new", "files", "AREA", "a*",    "8",
                                    "files",   "AREA",  "B",    "12345", "files"};
  const std::string dup = "? Found Duplicate Area: A* ... Ignoring duplicate. ?";
  for (const char* end : {"\r\n", "\r", "\n"}) {
    std::string text;
    for (const auto& l : lines) text += l + end;
    Outcome o = RunWith(text);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.console, dup + "\n\nFound 2 Areas in KOBRIM.CFG:\n" +
                             AreaLine("A*", 7, 11, "files") + AreaLine("B", 12345, 10, "files") +
                             "\n");
    EXPECT_EQ(o.log, dup + "\r\n");
    EXPECT_EQ(o.inbound, "in");
  }
}

TEST_F(ConfigE2E, The65536thAreaIsLeftOutWithAnAlert) {
  std::vector<std::string> lines = {"INBOUND", "in"};
  std::string listing;
  for (int i = 1; i <= 65536; ++i) {
    std::string tag = "A" + std::to_string(i);
    for (const auto& l :
         {std::string("AREA"), tag, std::to_string(i % 65536), std::string("files")}) {
      lines.push_back(l);
    }
    if (i <= 65535) {
      size_t e = i < 10 ? 0 : i < 100 ? 1 : 2;
      listing += AreaLine(tag, i, 13 - tag.size() - e, "files");
    }
  }
  const std::string left = "! A65536 left out: no more than 65535 areas can be configured !";
  Outcome o = RunWith(CrLf(lines));
  EXPECT_EQ(o.exit_code, 0);
  // Compared here, not printed: the listing has 65,535 lines.
  EXPECT_TRUE(o.console == left + "\n\nFound 65535 Areas in KOBRIM.CFG:\n" + listing + "\n")
      << o.console.substr(0, 400);
  EXPECT_EQ(o.log, left + "\r\n");
}

TEST_F(ConfigE2E, ConfigurationFileIsFoundIgnoringCase) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
  } cases[] = {
      {"kobrim.cfg", {}},
      {"KOBRIM.CFG", {}},
      {"MY.CFG", {"my.cfg"}},
      {"sub/Other.Cfg", {"sub/OTHER.CFG"}},
  };
  for (const auto& c : cases) {
    std::string inbound = std::string("in-") + c.file;
    for (char& ch : inbound) ch = ch == '/' ? '-' : ch;
    MakeDir(inbound);
    Write(c.file, CrLf({"INBOUND", inbound}));
    Outcome o = RunWith("", c.args);
    EXPECT_EQ(o.exit_code, 0) << c.file;
    EXPECT_EQ(o.inbound, inbound) << c.file;
    std::remove(Path(c.file).c_str());
    // Names that differ in case only are one name on a case-insensitive file system.
    std::filesystem::remove_all(Path(inbound));
  }
}

TEST_F(ConfigE2E, ConfigurationMayBeASymlinkToWhereItIsKept) {
  if (!test_platform::SymlinksSupported()) GTEST_SKIP() << "no symbolic links here";
  // The operator's own file, unlike everything a run finds in the inbound: a symlink is followed.
  MakeDir("in-linked");
  Write("etc/kobrim/KoBrim.cfg", CrLf({"INBOUND", "in-linked"}));
  std::filesystem::create_symlink(Path("etc/kobrim/KoBrim.cfg"), Path("KoBrim.cfg"));
  Outcome o = RunWith("");
  EXPECT_EQ(o.exit_code, 0) << o.console;
  EXPECT_EQ(o.inbound, "in-linked");
  // A symlink that leads nowhere is a missing configuration.
  std::filesystem::remove(Path("KoBrim.cfg"));
  std::filesystem::create_symlink(Path("etc/kobrim/nothing"), Path("KoBrim.cfg"));
  o = RunWith("");
  EXPECT_EQ(o.exit_code, 1) << o.console;
}

TEST_F(ConfigE2E, NoInboundEndsTheRunWithOneBeforeTheRaCheck) {
  const std::string msg = "! No INBOUND directory in KOBRIM.CFG. Please read the DOCS !";
  env_.erase("RA");
  const std::string blank =
      "! Warning: KoBrim.cfg line 5: \"INBOUND \" is not the keyword INBOUND (trailing blanks) "
      "and is ignored";
  Outcome o = RunWith(CrLf({"AREA", "FILES", "1", "files", "INBOUND "}));
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.console, blank + "\n\n" + msg + "\n\n");
  EXPECT_EQ(o.log, blank + "\r\n" + msg + "\r\n");
  EXPECT_EQ(o.err, "");

  o = RunWith(CrLf({"NOLOG"}));
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.console, msg + "\n\n");
  EXPECT_EQ(o.log, "-");
}

}  // namespace
