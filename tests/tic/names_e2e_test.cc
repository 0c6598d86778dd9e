// Delivered names: every name that Linux, Windows and a file list can hold is placed, whatever
// a command interpreter would make of it; every other is refused with its reason; and a name
// that goes into an archiver's batch line stays one word there and runs nothing, also under
// the Windows command interpreter.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness/e2e.h"
#include "harness/platform.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class NamesE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    MakeDir("area");
    // RA names a directory without Rafile.exe: the list file stays to be looked at.
    MakeDir("ra");
    env_["RA"] = Path("ra");
  }
  std::string LogAfterStart() const {
    std::string log = Read("kobrim.log");
    size_t at = log.rfind("KoBrim running at ");
    return at == std::string::npos ? "" : log.substr(log.find("\r\n", at) + 2);
  }
};

// Names of 251 to 255 characters are placed like any other; one of 256 is refused as too long
// (before, the reader cut every File line to 250 characters and looked for that name for ever).
TEST_F(NamesE2E, NamesAreTakenOrRefusedWithTheirReason) {
  WriteConfig({"INBOUND", "in", "KILLTIC", "AREA", "FOO", "12", "area"});
  const std::string blank = "holds a blank, which a file list cannot carry";
  struct Case {
    std::string name;
    std::string problem;  // "" when it is placed
  } cases[] = {
      {"notepad++.zip", ""},
      {"file(1).zip", ""},
      {"a,b.txt", ""},
      {"rock&roll.mp3", ""},
      {"100%.zip", ""},
      {"x;y=z^w!v.arj", ""},
      {"[draft]{2}~'#@$`.txt", ""},
      {std::string(251, 'a'), ""},
      {std::string(254, 'b') + "z", ""},
      {std::string(251, 'c') + ".zip", ""},
      {std::string(252, 'd') + ".zip", "is longer than 255 characters"},
      {"a b.zip", blank},
      {"CON.zip", "names a device"},
      {"lpt1", "names a device"},
      {".hidden", "begins with a dot, which hides the file from every search"},
      {"name.", "ends in a dot, which Windows drops from names"},
  };
  int age = 1000;
  std::string list;
  for (const auto& c : cases) {
    std::string tic = "T" + std::to_string(age) + ".TIC";
    WriteTic("in/" + tic, {"Area FOO", "File " + c.name, "Desc d"});
    test_platform::SetFileTime(Path("in/" + tic), time(nullptr) - age--);
    if (c.name != "name." && c.problem != "is longer than 255 characters") {
      Write("in/" + c.name, c.name.substr(0, 8));
    }
    if (c.problem.empty()) list += c.name + " d\r\n";
  }
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string log = LogAfterStart();
  age = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    std::string tic = "T" + std::to_string(age--) + ".TIC";
    if (c.problem.empty()) {
      EXPECT_EQ(Read("area/" + c.name), c.name.substr(0, 8));
      EXPECT_FALSE(Exists("in/" + tic));
      EXPECT_NE(log.find(("+ Import " + c.name + " d").substr(0, 255) + "\r\n"), std::string::npos)
          << log;
    } else {
      EXPECT_TRUE(Exists("in/" + tic));
      EXPECT_NE(log.find(("? " + tic + " names unsafe file " + c.name + ": " + c.problem + " ?")
                             .substr(0, 255) +
                         "\r\n"),
                std::string::npos)
          << log;
    }
  }
  EXPECT_EQ(Read("FOO"), list);
}

// A refused Replaces value says why; the file is placed all the same.
// Names from outside with control bytes in them, TIC file names (from the directory, so also
// with line ends), delivered names, area tags and Replaces values: every message shows them
// with their control bytes escaped, so that none starts a forged line of its own in the log,
// on the console or in a reason file, nor carries an escape sequence to a terminal.
TEST_F(NamesE2E, ControlBytesInNamesFromOutsideAreShownEscaped) {
  struct Case {
    const char* what;
    std::string tic_name;
    Lines tic;
    std::string shown;  // a line the log holds
  } cases[] = {
#ifndef _WIN32  // Windows keeps no line end in a file name
      {"a TIC file name with line ends",
       "L2\r\n+ Import FORGED.ZIP pw ok\r\nY.TIC",
       {"Area FOO", "File A B.ZIP", "Desc d"},
       "? L2\\r\\x0A+ Import FORGED.ZIP pw ok\\r\\x0AY.TIC names unsafe file A B.ZIP: holds a "
       "blank, which a file list cannot carry ?"},
      {"a TIC file name with an escape sequence",
       "E\x1b[2J.TIC",
       {"Area NOWHERE", "File A.ZIP", "Desc d"},
       "? E\\x1B[2J.TIC uses undefined area NOWHERE ?"},
#endif
      {"a delivered name",
       "D.TIC",
       {"Area FOO", "File A\x1b]0;owned\x07.ZIP", "Desc d"},
       "? D.TIC names unsafe file A\\x1B]0;owned\\x07.ZIP: holds a control character ?"},
      {"an area tag",
       "T.TIC",
       {"Area FOO\x1b[31m", "File A.ZIP", "Desc d"},
       "? T.TIC uses undefined area FOO\\x1B[31M ?"},
      {"a Replaces value",
       "R.TIC",
       {"Area FOO", "File A.ZIP", "Desc d", "Replaces OLD\x07.ZIP"},
       "? R.TIC replaces unsafe name OLD\\x07.ZIP: holds a control character ?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDir("bad");
    WriteConfig({"INBOUND", "in", "AREA", "FOO", "12", "area", "BADTIC", "bad"});
    WriteTic("in/" + c.tic_name, c.tic);
    Write("in/A.ZIP", "a");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log = LogAfterStart();
    EXPECT_NE(("\r\n" + log).find("\r\n" + c.shown + "\r\n"), std::string::npos) << log;
    // Only line ends: no other control byte, no line that a name began.
    for (const std::string* text : {&log, &r.out}) {
      for (char ch : *text) {
        EXPECT_FALSE(static_cast<unsigned char>(ch) < 32 && ch != '\r' && ch != '\n')
            << "control byte " << static_cast<int>(ch) << " in:\n"
            << *text;
      }
      EXPECT_EQ(text->find("\n+ Import FORGED"), std::string::npos) << *text;
    }
    for (const auto& e : fs::directory_iterator(Path("bad"))) {
      std::string why = Read("bad/" + e.path().filename().string());
      if (e.path().extension() != ".why") continue;
      EXPECT_EQ(why.find('\n'), why.size() - 1) << why;
      EXPECT_EQ(why.find('\x1b'), std::string::npos) << why;
    }
    fs::remove_all(Path("in"));
    fs::remove_all(Path("bad"));
    fs::remove_all(Path("kobrim.log"));
    MakeDir("in");
  }
}

TEST_F(NamesE2E, RefusedReplacesValuesSayWhy) {
  WriteConfig({"INBOUND", "in", "KILLTIC", "AREA", "FOO", "12", "area"});
  const std::pair<std::string, std::string> cases[] = {
      {"-rf", "begins with \"-\", which the file-base utility reads as a switch"},
      {"*.ZIP",
       "has fewer than three characters before its first wildcard, which would reach too many "
       "files"},
      {"OLD ONE.ZIP", "holds a blank, which a file list cannot carry"},
  };
  int age = 100;
  for (const auto& [value, why] : cases) {
    std::string n = std::to_string(age);
    WriteTic("in/T" + n + ".TIC",
             {"Area FOO", "File F" + n + ".ZIP", "Desc d", "Replaces " + value});
    test_platform::SetFileTime(Path("in/T" + n + ".TIC"), time(nullptr) - age--);
    Write("in/F" + n + ".ZIP", "new");
  }
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string log = LogAfterStart();
  age = 100;
  for (const auto& [value, why] : cases) {
    std::string n = std::to_string(age--);
    EXPECT_NE(log.find("? T" + n + ".TIC replaces unsafe name " + value + ": " + why +
                       " ?\r\n+ Import F" + n + ".ZIP d\r\n"),
              std::string::npos)
        << log;
  }
}

// The archivers' batch lines with names that would run a command or expand a variable if the
// command interpreter read them bare: on Windows each such word is quoted (with "%" doubled)
// and the interpreter runs without delayed expansion; on POSIX KoBrim's own interpreter reads
// no such character at all. Either way the archiver gets the name as one word, and no program
// of the name's making runs.
TEST_F(NamesE2E, ArchiverBatchLinesKeepAHostileNameOneWordAndRunNothing) {
  WriteConfig({"INBOUND", "in", "USEDIZ", "AREA", "FOO", "12", "area"});
  env_["PWNVAR"] = "expanded";
  env_["PW"] = "expanded";
  // The program a bare "&pwned&" would start.
  UseStandin("bin/pwned.exe", {{"name", "pwned"}, {"record", Path("pwned.record")}});
  UseStandin("bin/pkunzip.exe", {{"name", "pkunzip.exe"},
                                 {"record", Path("archivers.record")},
                                 {"snapshot", "vormid.bat vormid21.bat"},
                                 {"listing", Path("listing.txt")},
                                 {"members", Path("members")}});
  // A member name is at most eight characters and an extension.
  const std::string member = "%PW%&(!).DIZ";
  Write("listing.txt",
        CrLf({"  Length  Date       Time  Name", "--------  ---------- ----- ----",
              "     100  1996-01-01 10:00  DOC/" + member, "--------                    -------",
              "     100                    1 file"}));
  Write("members/" + member, "From the archive\r\n");
  struct Case {
    std::string name;
    std::string word;  // the archive's word in the batch lines, as written there
  } cases[] = {
#ifdef _WIN32
      {"plain.zip", "../in/plain.zip"},
      {"a&pwned&.zip", "\"../in/a&pwned&.zip\""},
      {"b%PWNVAR%.zip", "\"../in/b%%PWNVAR%%.zip\""},
      {"c!PWNVAR!.zip", "\"../in/c!PWNVAR!.zip\""},
      {"d(1),e;f=g^h.zip", "\"../in/d(1),e;f=g^h.zip\""},
#else
      {"plain.zip", "../in/plain.zip"},
      {"a&pwned&.zip", "../in/a&pwned&.zip"},
      {"b%PWNVAR%.zip", "../in/b%PWNVAR%.zip"},
      {"c!PWNVAR!.zip", "../in/c!PWNVAR!.zip"},
      {"d(1),e;f=g^h.zip", "../in/d(1),e;f=g^h.zip"},
#endif
  };
#ifdef _WIN32
  const std::string member_word = "\"%%PW%%&(!).DIZ\"";
#else
  const std::string& member_word = member;
#endif
  std::string record, list;
  int age = 100;
  for (const auto& c : cases) {
    std::string tic = "T" + std::to_string(age) + ".TIC";
    WriteTic("in/" + tic, {"Area FOO", "File " + c.name, "Desc d"});
    test_platform::SetFileTime(Path("in/" + tic), time(nullptr) - age--);
    Write("in/" + c.name, "PK\x03\x04 zip archive");
    record += "pkunzip.exe -v ../in/" + c.name + "\n  vormid.bat: @pkunzip -v " + c.word +
              " >Files.$$$<>\n";
    record += "pkunzip.exe /o ../in/" + c.name + " " + member +
              "\n  vormid21.bat: @pkunzip.exe /o " + c.word + " " + member_word + "<>\n";
    list += c.name + " From the archive  \r\n";
  }
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Slashes(Read("archivers.record")), record);
  EXPECT_FALSE(Exists("pwned.record")) << Read("pwned.record");
  EXPECT_EQ(Read("FOO"), list);
  for (const auto& c : cases) EXPECT_TRUE(Exists("area/" + c.name)) << c.name;
}

}  // namespace
