// TIC files as other processors write them (the fixtures in tests/data/tic/ and variants of
// them), the sender check of LINK entries, and the summary line at the end of a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "harness/e2e.h"
#include "harness/platform.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class TicProducersE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    // Not named like the list files (NASA, ...), which share the working directory with them.
    for (const char* d : {"nasa.area", "fsx.area", "hnet.area", "general.area"}) MakeDir(d);
    // A Rafile.exe that does nothing, so that the list files stay to be looked at.
    UseStandin("ra/Rafile.exe", {});
    env_["RA"] = Path("ra");
  }
  void Config(const Lines& extra = {}) {
    Lines lines{"INBOUND", "in",        "AREA", "NASA",       "5",    "nasa.area",
                "AREA",    "FSX_INFO",  "3",    "fsx.area",   "AREA", "[HNET]*",
                "7",       "hnet.area", "AREA", "GENERAL_F*", "9",    "general.area"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteConfig(lines);
  }
  // The fixture `sample` of tests/data/tic/, its lines passed through `edit` (each line with
  // its line end; "" drops it).
  std::string Sample(const std::string& sample,
                     const std::function<std::string(const std::string&)>& edit) const {
    std::string text = Read(std::string(KOBRIM_TEST_DATA_DIR) + "/tic/" + sample), out;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      out += edit(text.substr(at, end - at));
      at = end;
    }
    return out;
  }
  std::string LogAfterStart() const {
    std::string log = Read("kobrim.log");
    size_t at = log.rfind("KoBrim running at ");
    return at == std::string::npos ? "" : log.substr(log.find("\r\n", at) + 2);
  }
  Lines Inbound() const {
    Lines names;
    for (auto& n : List("in")) {
      if (n[0] != '.') names.push_back(n);
    }
    return names;
  }
};

// `line` with its keyword (up to the first blank) put in upper case, or lower case.
std::string KeywordCase(const std::string& line, bool upper) {
  std::string out = line;
  for (size_t i = 0; i < out.size() && out[i] != ' '; ++i) {
    if (upper && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
    if (!upper && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
  }
  return out;
}

// The line end `line` has ("\r\n", "\n" or "").
std::string EndOf(const std::string& line) {
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return "\r\n";
  if (!line.empty() && line.back() == '\n') return "\n";
  return "";
}

bool Begins(const std::string& line, const char* keyword) {
  std::string k = keyword;
  if (line.size() < k.size()) return false;
  for (size_t i = 0; i < k.size(); ++i) {
    char a = line[i], b = k[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Each producer's TIC file, as written and with its keywords in other letter cases: the
// delivered file is placed when its Crc and Size lines (rewritten for the stand-in file, in
// the sample's letter case) fit it, and stays when they do not.
TEST_F(TicProducersE2E, RealShapedTicFilesInEveryLetterCase) {
  const std::string bytes = "the delivered file";
  const std::string crc = [&] {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", Crc32(bytes));
    return std::string(hex);
  }();
  const std::string size = std::to_string(bytes.size());
  enum Keywords { kAsWritten, kUpper, kLower };
  struct Case {
    const char* what;
    const char* sample;
    const char* file;  // the delivered file's name in the inbound
    Keywords keywords;
    std::string crc;     // the Crc value written ("" leaves the line out)
    const char* stored;  // in <area>/<name>, or nullptr when nothing is placed
    std::string log;     // the first line the run logs
  } cases[] = {
      {"golden: CR LF, Pw, Path lines", "golden_AP200111_nasa.tic", "AP200111.ZIP", kAsWritten, crc,
       "nasa.area/AP200111.ZIP",
       "+ Import AP200111.ZIP NASA Astronomy Picture of the Day (plus published report)"},
      {"golden, upper-case keywords", "golden_AP200111_nasa.tic", "AP200111.ZIP", kUpper, crc,
       "nasa.area/AP200111.ZIP",
       "+ Import AP200111.ZIP NASA Astronomy Picture of the Day (plus published report)"},
      {"golden, lower-case keywords", "golden_AP200111_nasa.tic", "AP200111.ZIP", kLower, crc,
       "nasa.area/AP200111.ZIP",
       "+ Import AP200111.ZIP NASA Astronomy Picture of the Day (plus published report)"},
      // An older hatcher's "CRC" line is checked: a file of the full Size but another CRC is
      // not the file announced.
      {"golden, CRC DEADBEEF", "golden_AP200111_nasa.tic", "AP200111.ZIP", kUpper, "DEADBEEF",
       nullptr,
       "! AP200111.TIC: its file AP200111.ZIP has its full Size but does not match its Crc: "
       "damaged !"},
      {"htick: LF, a leading empty line, Created by, Replaces itself", "wwiv_fsxinfo_htick.tic",
       "fsxinfo.zip", kAsWritten, crc, "fsx.area/fsxinfo.zip",
       "+ Import fsxinfo.zip Weekly infopack for fsxNet"},
      {"htick, upper-case keywords", "wwiv_fsxinfo_htick.tic", "fsxinfo.zip", kUpper, crc,
       "fsx.area/fsxinfo.zip", "+ Import fsxinfo.zip Weekly infopack for fsxNet"},
      {"htick, crc in lower case and wrong", "wwiv_fsxinfo_htick.tic", "fsxinfo.zip", kLower,
       "00000000", nullptr,
       "! FSXINFO.TIC: its file fsxinfo.zip has its full Size but does not match its Crc: "
       "damaged !"},
      {"binkterm: LF, From without Pw", "binkterm_sample.tic", "sample.txt", kLower, crc,
       "general.area/sample.txt", "+ Import sample.txt Sample test file for TIC processing"},
      // No Desc or LDesc line: it waits, whatever the case of its keywords, and says why.
      {"pxtic: an area with a blank and no Desc", "wwiv_hobbynet_pxtic.tic", "HOBBYNET.ZIP", kUpper,
       "", nullptr, "! HOBBYNET.TIC lacks a description (a Desc or LDesc line); it waits !"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (n++ > 0) {
      TearDown();
      SetUp();
    }
    Config();
    std::string tic_name = fs::path(c.file).stem().string();
    for (char& ch : tic_name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    tic_name += ".TIC";
    Write("in/" + tic_name, Sample(c.sample, [&](const std::string& line) -> std::string {
            std::string end = EndOf(line);
            std::string out = line;
            if (Begins(line, "Crc ")) out = c.crc.empty() ? "" : line.substr(0, 4) + c.crc + end;
            if (Begins(line, "Size ")) out = line.substr(0, 5) + size + end;
            if (out.empty() || c.keywords == kAsWritten) return out;
            return KeywordCase(out, c.keywords == kUpper);
          }));
    Write("in/" + std::string(c.file), bytes);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log = LogAfterStart();
    EXPECT_EQ(log.substr(0, log.find("\r\n")), c.log) << log;
    if (c.stored) {
      EXPECT_EQ(Read(c.stored), bytes);
      EXPECT_FALSE(Exists("in/" + std::string(c.file)));
    } else {
      EXPECT_EQ(Read("in/" + std::string(c.file)), bytes);
      EXPECT_TRUE(Exists("in/" + tic_name));
    }
  }
}

// A producer that writes the description only as LDesc lines: the first LDesc line with text
// describes the file, and with USELDESC all of them go into the list line.
TEST_F(TicProducersE2E, LdescLinesDescribeAFileWithoutADescLine) {
  struct Case {
    const char* what;
    Lines extra;       // configuration lines
    std::string list;  // the list file NASA afterwards
  } cases[] = {
      {"the first LDesc line with text", {}, "A.ZIP Daily picture of the sky\r\n"},
      {"all of them with USELDESC",
       {"USELDESC"},
       "A.ZIP Daily picture of the sky taken by the observatory  \r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (n++ > 0) {
      TearDown();
      SetUp();
    }
    Config(c.extra);
    WriteTic("in/A.TIC", {"Area NASA", "File A.ZIP", "LDesc Daily picture of the sky",
                          "LDesc taken by the observatory"});
    Write("in/A.ZIP", "a");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Read("nasa.area/A.ZIP"), "a");
    EXPECT_EQ(Read("NASA"), c.list);
    std::string log = LogAfterStart();
    EXPECT_EQ(log.substr(0, log.find("\r\n")), "+ Import A.ZIP Daily picture of the sky") << log;
  }
}

// A TIC file that lacks what it takes to be acted on is named in the log with what it lacks, at
// every run, and waits; once completed it is placed.
TEST_F(TicProducersE2E, AnIncompleteTicFileIsNamedWithWhatItLacksAtEveryRun) {
  Config({"KILLTIC"});
  struct Case {
    const char* tic;
    Lines lines;
    const char* lacks;
  } cases[] = {
      {"A.TIC", {"File A.ZIP", "Desc a"}, "an Area line"},
      {"B.TIC", {"Area NASA", "Desc b"}, "a File line"},
      {"C.TIC",
       {"Area NASA", "File C.ZIP", "Ldescription c"},
       "a description (a Desc or LDesc line)"},
      {"D.TIC",
       {"From 1:2/3"},
       "an Area line, a File line and a description (a Desc or LDesc line)"},
      {"E.TIC", {"Desc e"}, "an Area line and a File line"},
  };
  for (const auto& c : cases) WriteTic("in/" + std::string(c.tic), c.lines);
  Write("in/A.ZIP", "a");
  Write("in/C.ZIP", "c");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log = LogAfterStart();
    for (const auto& c : cases) {
      std::string line = "! " + std::string(c.tic) + " lacks " + c.lacks + "; it waits !\r\n";
      EXPECT_NE(log.find(line), std::string::npos) << line << log;
      EXPECT_NE(r.out.find(line.substr(0, line.size() - 2)), std::string::npos) << r.out;
      EXPECT_TRUE(Exists("in/" + std::string(c.tic)));
    }
    EXPECT_NE(log.find("; 5 TIC files wait (5 incomplete)"), std::string::npos) << log;
  }
  WriteTic("in/C.TIC", {"Area NASA", "File C.ZIP", "LDesc c"});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Read("nasa.area/C.ZIP"), "c");
  EXPECT_FALSE(Exists("in/C.TIC"));
  EXPECT_EQ(LogAfterStart().find("C.TIC lacks"), std::string::npos);
}

// With LINK entries only TIC files from those systems, with their passwords, are taken; the
// password is never shown or logged.
TEST_F(TicProducersE2E, LinkEntriesDecideWhichSendersAreTaken) {
  struct Case {
    const char* what;
    Lines tic_tail;       // From and Pw lines
    std::string refused;  // the refusal's text after "? T.TIC ", "" when placed
  } cases[] = {
      {"known link, its password", {"From 2:5023/24", "Pw Letmein7"}, ""},
      {"the password in another case", {"FROM 2:5023/24", "PW LETMEIN7"}, ""},
      {"a domain and point 0 are the same system", {"From 2:5023/24.0@fidonet", "Pw letmein7"}, ""},
      {"the name, address form", {"From Me, 954:895/1", "Pw HOBBY42"}, ""},
      {"a point is a link of its own", {"From 2:5023/24.3752", "Pw ptsecret9"}, ""},
      {"wrong password",
       {"From 2:5023/24", "Pw Letmein8"},
       "from 2:5023/24 is refused: its password is wrong"},
      {"no password", {"From 2:5023/24"}, "from 2:5023/24 is refused: it gives no password"},
      {"an empty Pw line gives no password",
       {"From 2:5023/24", "Pw "},
       "from 2:5023/24 is refused: it gives no password"},
      {"blanks are no password",
       {"From 2:5023/24", "Pw  \t "},
       "from 2:5023/24 is refused: it gives no password"},
      {"unknown system",
       {"From 1:2/3", "Pw Letmein7"},
       "from 1:2/3 is refused: 1:2/3 is not a configured link"},
      {"the point's password for the system",
       {"From 2:5023/24", "Pw ptsecret9"},
       "from 2:5023/24 is refused: its password is wrong"},
      {"no From line",
       {"Pw Letmein7"},
       "is refused: it has no From line, and TIC files are taken only from the configured "
       "links"},
      {"a From line without an address",
       {"From nobody", "Pw Letmein7"},
       "is refused: its From line \"nobody\" names no address, and TIC files are taken only from "
       "the configured links"},
      {"a link whose address cannot be read takes nothing",
       {"From 3:1/1", "Pw x"},
       "from 3:1/1 is refused: 3:1/1 is not a configured link"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (n++ > 0) {
      TearDown();
      SetUp();
    }
    Config({"KILLTIC", "LINK", "2:5023/24", "Letmein7", "LINK", "954:895/1", "Hobby42", "LINK",
            "2:5023/24.3752", "PtSecret9", "LINK", "3:1/1 x", "x"});
    Lines tic{"Area NASA", "File A.ZIP", "Desc d"};
    tic.insert(tic.end(), c.tic_tail.begin(), c.tic_tail.end());
    WriteTic("in/T.TIC", tic);
    Write("in/A.ZIP", "a");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log = LogAfterStart();
    // The warning about the unreadable LINK address, then what the TIC file led to.
    ASSERT_EQ(log.rfind("! Warning: ", 0), 0u) << log;
    log = log.substr(log.find("\r\n") + 2);
    EXPECT_NE(r.out.find("! Warning: KoBrim.cfg line 30: LINK address \"3:1/1 x\" is not of the "
                         "form zone:net/node or zone:net/node.point; no TIC file is taken from "
                         "it"),
              std::string::npos)
        << r.out;
    if (c.refused.empty()) {
      EXPECT_EQ(Read("nasa.area/A.ZIP"), "a");
      EXPECT_EQ(Inbound(), Lines{});
      EXPECT_EQ(log.rfind("+ Import A.ZIP d\r\n", 0), 0u) << log;
    } else {
      EXPECT_EQ(log.substr(0, log.find("\r\n")), "? T.TIC " + c.refused + " ?");
      EXPECT_EQ(Inbound(), (Lines{"A.ZIP", "T.TIC"}));
      EXPECT_FALSE(Exists("nasa.area/A.ZIP"));
      EXPECT_FALSE(Exists("NASA"));
    }
    for (const char* secret : {"etmein", "ETMEIN", "obby42", "OBBY42", "tsecret", "TSECRET"}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
    }
  }
}

// Without LINK entries any sender is taken, as before.
TEST_F(TicProducersE2E, WithoutLinkEntriesEverySenderIsTaken) {
  Config();
  WriteTic("in/T.TIC", {"Area NASA", "File A.ZIP", "Desc d", "From 1:2/3", "Pw whatever"});
  Write("in/A.ZIP", "a");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Read("nasa.area/A.ZIP"), "a");
}

// The last line of every run with TIC files says what became of them, on the console and in
// the log.
TEST_F(TicProducersE2E, SummaryLineCountsWhatWasPlacedAndWhatWaits) {
  Config({"KILLTIC"});
  auto tic = [&](const std::string& name, const Lines& lines, int age) {
    WriteTic("in/" + name, lines);
    test_platform::SetFileTime(Path("in/" + name), time(nullptr) - age);
  };
  tic("A.TIC", {"Area NASA", "File A.ZIP", "Desc a"}, 60);
  tic("B.TIC", {"Area FSX_INFO", "File B.ZIP", "Desc b"}, 50);
  tic("C.TIC", {"Area NASA", "File C.ZIP", "Desc c"}, 40);
  tic("D.TIC", {"Area NASA", "File GONE1.ZIP", "Desc d"}, 30);
  tic("E.TIC", {"Area NASA", "File GONE2.ZIP", "Desc e"}, 20);
  tic("F.TIC", {"Area NOWHERE", "File F.ZIP", "Desc f"}, 10);
  tic("G.TIC", {"Area NASA", "File g h.zip", "Desc g"}, 5);
  for (const char* f : {"A.ZIP", "B.ZIP", "C.ZIP", "F.ZIP"}) Write(std::string("in/") + f, f);
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string summary =
      "+ Placed 3 files in 2 areas; 4 TIC files wait (2 files missing, 1 undefined area, "
      "1 refused)";
  EXPECT_NE(r.out.find("\n" + summary + "\n\n"), std::string::npos) << r.out;
  std::string log = LogAfterStart();
  EXPECT_GE(log.size(), summary.size() + 2);
  EXPECT_EQ(log.substr(log.size() - summary.size() - 2), summary + "\r\n") << log;
}

// A run without TIC files has nothing to sum up.
TEST_F(TicProducersE2E, NoSummaryWithoutTicFiles) {
  Config();
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("+ Placed"), std::string::npos) << r.out;
}

}  // namespace
