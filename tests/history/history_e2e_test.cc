// The history end to end: each file placed is recorded once with what the later steps need,
// also when a run is killed after recording it and before its TIC file went.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/crc32.h"
#include "harness/e2e.h"
#include "harness/platform.h"
#include "history/history.h"

namespace {

using Lines = std::vector<std::string>;

std::string Hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

class HistoryE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    SetUp2();
  }
  void Config(const Lines& extra = {}) {
    // The area directories are not named like the list files beside them (NASA, UTIL$), which
    // would be the same names on Windows.
    Lines lines{"INBOUND", "in", "KILLTIC", "AREA", "NASA", "1", "pics"};
    lines.insert(lines.end(), {"AREA", "UTIL*", "2", "tools"});
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteConfig(lines);
  }
  // A TIC file `tic` delivering `file` with `content` into `area`, with its Crc when `crc`.
  void Deliver(const std::string& tic, const std::string& area, const std::string& file,
               const std::string& content, const std::string& desc, bool crc = true) {
    Write("in/" + file, content);
    Lines lines{"Area " + area, "File " + file, "Desc " + desc, "From 2:280/5555"};
    if (crc) lines.push_back("Crc " + Hex(Crc32(content)));
    WriteTic("in/" + tic, lines);
  }
  std::vector<HistoryEntry> History() const { return ReadHistory(Path("kobrim.his")); }
  // Moves every entry of the history `seconds` back in time; with `forget_crc` also makes each
  // one's CRC unknown, as a run records it that had no use for it.
  void AgeHistory(int64_t seconds, bool forget_crc = false) {
    std::string text;
    for (auto e : History()) {
      e.time -= seconds;
      if (forget_crc) e.crc_known = false;
      text += HistoryLine(e) + "\r\n";
    }
    Write("kobrim.his", text);
  }
  std::string LogAfterStart() const {
    std::string log = Read("kobrim.log");
    size_t at = log.rfind("KoBrim running at ");
    return at == std::string::npos ? "" : log.substr(log.find("\r\n", at) + 2);
  }
  // Moves the case to a fresh directory <root_>/<name> with its inbound, areas and Rafile.exe.
  void NewCase(const std::string& name) {
    dir_ = root_ + "/" + name;
    std::filesystem::create_directories(dir_);
    SetUp2();
  }
  void SetUp2() {
    MakeDir("in");
    MakeDir("pics");
    MakeDir("tools");
    UseFakeRafile();
  }
  void Remove(const std::string& rel) { std::filesystem::remove(Path(rel)); }
  void Age(const std::string& rel, int seconds) {
    test_platform::SetFileTime(Path(rel), time(nullptr) - seconds);
  }
  bool AwaitFile(const std::string& rel) {
    for (int i = 0; i < 6000; ++i) {
      if (Exists(rel)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(HistoryE2E, EachFilePlacedIsRecordedWithItsAreaNameSizeCrcSenderAndDescription) {
  Config();
  Deliver("A.TIC", "NASA", "AP200111.ZIP", "picture bytes", "Picture of the day");
  // No Crc announced, and neither DUPES nor REPORT set: the file is not read for one. The area is
  // the configured one as the area table holds it ("$" for its wildcard), not the TIC file's tag
  // that the wildcard took.
  Deliver("B.TIC", "UTILITIES", "TOOL.ZIP", "tool bytes", "A tool\twith a tab", false);
  int64_t before = static_cast<int64_t>(time(nullptr));
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<HistoryEntry> h = History();
  ASSERT_EQ(h.size(), 2u) << r.out << ReadIfExists("kobrim.his");
  struct Want {
    const char* area;
    const char* name;
    std::string content;
    const char* desc;
    const char* tic;
  } want[] = {{"NASA", "AP200111.ZIP", "picture bytes", "Picture of the day", "A.TIC"},
              {"UTIL$", "TOOL.ZIP", "tool bytes", "A tool\twith a tab", "B.TIC"}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(h[i].area, want[i].area);
    EXPECT_EQ(h[i].name, want[i].name);
    EXPECT_EQ(h[i].size, static_cast<int64_t>(want[i].content.size()));
    EXPECT_EQ(h[i].crc_known, i == 0) << want[i].name;
    if (i == 0) {
      EXPECT_EQ(h[i].crc, Crc32(want[i].content));
    }
    EXPECT_EQ(h[i].from, "2:280/5555");
    EXPECT_EQ(h[i].desc, want[i].desc);
    EXPECT_EQ(h[i].tic, want[i].tic);
    EXPECT_GE(h[i].time, before);
    EXPECT_LE(h[i].time, static_cast<int64_t>(time(nullptr)));
  }
  // Every line whole, in CR LF; a later run adds to it.
  std::string text = Read("kobrim.his");
  EXPECT_EQ(text, HistoryLine(h[0]) + "\r\n" + HistoryLine(h[1]) + "\r\n");
  Deliver("C.TIC", "NASA", "AP200112.ZIP", "next picture", "The next one");
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(History().size(), 3u);
  EXPECT_EQ(Read("kobrim.his").substr(0, text.size()), text);
}

TEST_F(HistoryE2E, ARunKilledAfterRecordingBeforeItsDeletesIsRecordedOnce) {
  // The run stops between the flush and the deletes, and is killed there: its files are placed
  // and recorded, their TIC files still in the inbound. The next run handles them again and
  // finds their placements its own.
  Config();
  Deliver("A.TIC", "NASA", "ONE.ZIP", "one", "One");
  Deliver("B.TIC", "NASA", "TWO.ZIP", "two", "Two");
  UseTestBuild();
  env_["KOBRIM_TEST_PAUSE"] = Path("go");
  int pid = Start({}, "paused");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(AwaitFile("go.paused"));
  Kill(pid, 9);  // SIGKILL
  Wait(pid, "paused");
  // Still in the inbound: under its name, or held under a hidden one until the deletes.
  std::vector<std::string> left = List("in");
  ASSERT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& n) {
    return n == "A.TIC" ||
           (n[0] == '.' && n.size() > 6 && n.compare(n.size() - 6, 6, "-A.TIC") == 0);
  }));
  ASSERT_EQ(History().size(), 2u);
  env_.erase("KOBRIM_TEST_PAUSE");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(Exists("in/A.TIC"));
  EXPECT_FALSE(Exists("in/B.TIC"));
  EXPECT_EQ(History().size(), 2u) << Read("kobrim.his");
}

TEST_F(HistoryE2E, ADuplicateOfAFileStillInItsAreaIsNotPlacedAgain) {
  // A first run places ONE.ZIP into NASA; a second delivery under another TIC file name follows.
  // Whether it is a duplicate depends on what it is and on what became of the first.
  constexpr int64_t kDay = 24 * 60 * 60;
  struct Case {
    const char* what;
    bool bad_tic;                     // BADTIC bad configured
    std::string content;              // the second delivery's bytes
    std::function<void()> meanwhile;  // done between the runs
    bool duplicate;
  } cases[] = {
      {"the same file, BADTIC", true, "same bytes", nullptr, true},
      {"the same file, no BADTIC", false, "same bytes", nullptr, true},
      {"another file of the name and size", false, "SAME BYTES", nullptr, false},
      {"the original removed from the area", true, "same bytes", [this] { Remove("pics/ONE.ZIP"); },
       false},
      {"the original replaced there by another file", true, "same bytes",
       [this] { Write("pics/ONE.ZIP", "the sysop's own file"); }, false},
      {"the original placed before the days", true, "same bytes", [this] { AgeHistory(3 * kDay); },
       false},
      {"the original placed within the days", true, "same bytes", [this] { AgeHistory(kDay); },
       true},
      {"the history deleted", true, "same bytes", [this] { Remove("kobrim.his"); }, false},
      {"the original recorded without its CRC", true, "same bytes", [this] { AgeHistory(0, true); },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    NewCase("dupe" + std::to_string(n++));
    Lines extra{"DUPES", "2", "REPORT", "run.json"};
    if (c.bad_tic) {
      MakeDir("bad");
      extra.insert(extra.end(), {"BADTIC", "bad"});
    }
    Config(extra);
    Deliver("FIRST.TIC", "NASA", "ONE.ZIP", "same bytes", "First");
    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (c.meanwhile) c.meanwhile();
    std::string before = ReadIfExists("pics/ONE.ZIP");
    Deliver("AGAIN.TIC", "NASA", "ONE.ZIP", c.content, "Again");
    r = Run();
    ASSERT_EQ(r.exit_code, 0) << c.what << r.err;
    std::string log = LogAfterStart();
    nlohmann::json report = nlohmann::json::parse(Read("run.json"));
    if (!c.duplicate) {
      EXPECT_EQ(Read("pics/ONE.ZIP"), c.content) << c.what;
      EXPECT_NE(log.find("+ Import ONE.ZIP Again"), std::string::npos) << c.what << log;
      EXPECT_EQ(log.find("duplicate"), std::string::npos) << c.what << log;
      EXPECT_EQ(report["placed"].size(), 1u) << c.what << report;
      EXPECT_TRUE(report["held"].empty()) << c.what << report;
      continue;
    }
    EXPECT_EQ(Read("pics/ONE.ZIP"), before) << c.what;
    EXPECT_EQ(log.find("+ Import"), std::string::npos) << c.what << log;
    std::vector<HistoryEntry> h = History();
    ASSERT_FALSE(h.empty()) << c.what;
    std::string reason = "duplicate of ONE.ZIP placed " + LocalDate(h[0].time, true);
    EXPECT_NE(log.find("? AGAIN.TIC: ONE.ZIP is a " + reason + " ?"), std::string::npos)
        << c.what << log;
    EXPECT_FALSE(Exists("in/AGAIN.TIC")) << c.what;
    EXPECT_FALSE(Exists("in/ONE.ZIP")) << c.what;
    // The report names it among the TIC files not placed, with the reason and its code.
    EXPECT_TRUE(report["placed"].empty()) << c.what << report;
    EXPECT_EQ(report["held"],
              nlohmann::json::parse(R"([{"tic": "AGAIN.TIC", "state": ")" +
                                    std::string(c.bad_tic ? "set-aside" : "removed") +
                                    R"(", "code": "duplicate", "reason": ")" + reason + "\"}]"))
        << c.what;
    EXPECT_EQ(report["summary"]["set_aside"], c.bad_tic ? 1 : 0) << c.what;
    EXPECT_EQ(report["summary"]["duplicates_removed"], c.bad_tic ? 0 : 1) << c.what;
    if (c.bad_tic) {
      EXPECT_EQ(Read("bad/AGAIN.TIC.why").rfind("AGAIN.TIC: " + reason + ";", 0), 0u) << c.what;
      EXPECT_EQ(Read("bad/ONE.ZIP"), c.content) << c.what;
    } else {
      EXPECT_NE(log.find("- Removed duplicate ONE.ZIP with AGAIN.TIC"), std::string::npos) << log;
      EXPECT_NE(log.find("1 duplicate removed"), std::string::npos) << log;
    }
    EXPECT_EQ(History().size(), 1u) << c.what;
  }
}

TEST_F(HistoryE2E, ACrashAroundTheRecordNeitherRefusesTheDeliveryNorClaimsAFileNotThere) {
  // Killed after the files are placed and recorded and before their TIC files go; then what a
  // power cut may have left of that: everything, the history line lost, or the placement lost
  // while the line stayed. The next run places and records each file once, as a duplicate of
  // nothing.
  struct Case {
    const char* what;
    std::function<void()> cut;
  } cases[] = {
      {"all on the disk", nullptr},
      {"the history's line lost", [this] { Remove("kobrim.his"); }},
      {"the placement lost", [this] { Remove("pics/ONE.ZIP"); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    NewCase("cut" + std::to_string(n++));
    Config({"DUPES", "5", "NEWFILES", "new.txt"});
    Deliver("A.TIC", "NASA", "ONE.ZIP", "one", "One");
    UseTestBuild();
    env_["KOBRIM_TEST_PAUSE"] = Path("go");
    int pid = Start({}, "paused");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(AwaitFile("go.paused")) << c.what;
    Kill(pid, 9);  // SIGKILL
    Wait(pid, "paused");
    env_.erase("KOBRIM_TEST_PAUSE");
    // Still in the inbound: under its name, or held under a hidden one until the deletes.
    std::vector<std::string> left = List("in");
    ASSERT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& n) {
      return n == "A.TIC" ||
             (n[0] == '.' && n.size() > 6 && n.compare(n.size() - 6, 6, "-A.TIC") == 0);
    })) << c.what;
    if (c.cut) c.cut();
    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << c.what << r.err;
    EXPECT_EQ(r.out.find("duplicate"), std::string::npos) << c.what << r.out;
    EXPECT_EQ(Read("pics/ONE.ZIP"), "one") << c.what;
    EXPECT_EQ(List("in"), Lines{".kobrim.lock"}) << c.what;
    EXPECT_EQ(History().size(), 1u) << c.what << ReadIfExists("kobrim.his");
    EXPECT_NE(Read("new.txt").find("ONE.ZIP"), std::string::npos) << c.what;
  }
}

TEST_F(HistoryE2E, KeepKillsOnlyFilesKoBrimPlacedBeyondTheCountOrAgeAndNeverOneOfThisRun) {
  constexpr int64_t kDay = 24 * 60 * 60;
  UseFilebaseUtility();
  Config({"KEEP", "NASA", "P*.ZIP", "2", "KEEP", "UTIL*", "*", "30d"});
  Write("pics/POWN.ZIP", "put there by the sysop");
  // Three of the mask in one run: none is killed in the run that placed it.
  for (const char* f : {"P1.ZIP", "P2.ZIP", "P3.ZIP", "NOTES.TXT"}) {
    Deliver(std::string(f) + ".TIC", "NASA", f, std::string("bytes of ") + f, f);
  }
  Deliver("T.TIC", "UTILITIES", "TOOL.ZIP", "tool", "A tool");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Killed"), std::string::npos) << r.out;
  EXPECT_EQ(List("pics"),
            (Lines{"FILES.BBS", "NOTES.TXT", "P1.ZIP", "P2.ZIP", "P3.ZIP", "POWN.ZIP"}));
  // The next run, with no TIC file: the oldest of the three goes; the sysop's own file, and the
  // one outside the mask, stay.
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(LogAfterStart().find("- Killed old file P1.ZIP of area NASA: not among the newest 2 "
                                 "(placed "),
            std::string::npos)
      << LogAfterStart();
  EXPECT_EQ(List("pics"), (Lines{"FILES.BBS", "NOTES.TXT", "P2.ZIP", "P3.ZIP", "POWN.ZIP"}));
  EXPECT_EQ(Read("pics/FILES.BBS").find("P1.ZIP"), std::string::npos);
  // A month later a newer one comes: it counts among the newest two, the next oldest goes, and
  // the tool is older than its area keeps. What was killed, and is older than any setting
  // looks back, leaves the history; the newest two stay in it, whatever their age.
  AgeHistory(32 * kDay);
  Deliver("P4.TIC", "NASA", "P4.ZIP", "bytes of P4", "P4");
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string log = LogAfterStart();
  EXPECT_NE(log.find("- Killed old file P2.ZIP of area NASA: not among the newest 2"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("- Killed old file TOOL.ZIP of area UTIL$: older than 30 days"),
            std::string::npos)
      << log;
  EXPECT_EQ(List("pics"), (Lines{"FILES.BBS", "NOTES.TXT", "P3.ZIP", "P4.ZIP", "POWN.ZIP"}));
  EXPECT_EQ(List("tools"), Lines{"FILES.BBS"});
  Lines names;
  for (const auto& e : History()) names.push_back(e.name);
  EXPECT_EQ(names, (Lines{"P3.ZIP", "P4.ZIP"}));
}

TEST_F(HistoryE2E, KeepNeverKillsAFilePlacedAgainForTheTicFileOfAKilledRun) {
  // P2 is placed and recorded by a run killed before its deletes; the next run places it again
  // for its TIC file, together with a newer P3. Both are of that run: only P1 goes.
  UseFilebaseUtility();
  Config({"KEEP", "NASA", "P*.ZIP", "1"});
  Deliver("P1.TIC", "NASA", "P1.ZIP", "one", "P1");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Deliver("P2.TIC", "NASA", "P2.ZIP", "two", "P2");
  UseTestBuild();
  env_["KOBRIM_TEST_PAUSE"] = Path("go");
  int pid = Start({}, "paused");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(AwaitFile("go.paused"));
  Kill(pid, 9);  // SIGKILL
  Wait(pid, "paused");
  env_.erase("KOBRIM_TEST_PAUSE");
  ASSERT_EQ(History().size(), 2u);
  Deliver("P3.TIC", "NASA", "P3.ZIP", "three", "P3");
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string log = LogAfterStart();
  EXPECT_NE(log.find("- Killed old file P1.ZIP of area NASA"), std::string::npos) << log;
  EXPECT_EQ(log.find("- Killed old file P2.ZIP"), std::string::npos) << log;
  EXPECT_EQ(List("pics"), (Lines{"FILES.BBS", "P2.ZIP", "P3.ZIP"}));
  EXPECT_EQ(History().size(), 3u) << Read("kobrim.his");
}

TEST_F(HistoryE2E, KeepValuesThatCannotBeUsedKillNothingAndSaySo) {
  Config({"KEEP", "NASA", "*", "0", "KEEP", "NASA", "*", "five", "KEEP", "NASA", "*", "-3d",
          "DUPES", "soon", "NEWFILESDAYS", "0"});
  Deliver("A.TIC", "NASA", "A.ZIP", "a", "A");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Deliver("B.TIC", "NASA", "B.ZIP", "b", "B");
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(RafileRecord().find("kill"), std::string::npos) << RafileRecord();
  for (const char* said :
       {"KoBrim.cfg line 15: KEEP has the limit \"0\", neither a count",
        "KoBrim.cfg line 19: KEEP has the limit \"five\"",
        "KoBrim.cfg line 23: KEEP has the age \"-3d\"", "KoBrim.cfg line 25: DUPES value \"soon\"",
        "KoBrim.cfg line 27: NEWFILESDAYS value \"0\""}) {
    EXPECT_NE(r.out.find(std::string("! Warning: ") + said), std::string::npos) << said << r.out;
  }
}

TEST_F(HistoryE2E, NewFilesBulletinListsWhatIsThereByAreaNewestFirst) {
  // The descriptions are wrapped as the FILES.BBS layout set here wraps them.
  Config({"NEWFILES", "bulletin/NEWFILES.TXT", "NEWFILESDAYS", "3", "FILELISTWIDTH", "79",
          "FILELISTCOLUMN", "14", "FILELISTPREFIX", "|"});
  MakeDir("bulletin");
  const std::string cp437 = "Box \xC9\xCD\xBB and \xAF";
  const std::string long_desc =
      "A description long enough to be wrapped onto a second line of the bulletin as the file "
      "list wraps it";
  Deliver("A.TIC", "NASA", "OLD.ZIP", "old", "Placed long ago");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  AgeHistory(4 * 24 * 60 * 60);
  Deliver("B.TIC", "NASA", "FIRST.ZIP", "first!", long_desc);
  Deliver("C.TIC", "UTILITIES", "GONE.ZIP", "gone", "Removed since");
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Remove("tools/GONE.ZIP");
  Deliver("D.TIC", "NASA", "SECOND.ZIP", "2nd", cp437);
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("+ Wrote the new-files bulletin bulletin/NEWFILES.TXT"), std::string::npos);
  std::vector<HistoryEntry> h = History();
  ASSERT_GE(h.size(), 3u);
  std::string today = LocalDate(h.back().time);
  std::string text = Read("bulletin/NEWFILES.TXT");
  std::string as_of = text.substr(0, text.find("\r\n", text.find("\r\n") + 2) + 2);
  EXPECT_EQ(
      text.substr(as_of.size()),
      CrLf({"", "NASA", "----", "SECOND.ZIP            3 " + today + " " + cp437,
            "FIRST.ZIP             6 " + today + " A description long enough to be wrapped onto",
            "             |a second line of the bulletin as the file list wraps it"}));
  EXPECT_EQ(as_of.rfind("Files placed in the last 3 days\r\nAs of ", 0), 0u) << as_of;
  // A run that places nothing leaves it as it is.
  Write("bulletin/NEWFILES.TXT", "as it was");
  r = Run();
  EXPECT_EQ(Read("bulletin/NEWFILES.TXT"), "as it was");
}

TEST_F(HistoryE2E, NewFilesAsAWebPageEscapesEveryText) {
  Config({"NEWFILES", "new.html"});
  Deliver("A.TIC", "NASA", "A&B.ZIP", "ab", "<script>alert('x')</script> & \"q\" \xAF\xDB");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string page = Read("new.html");
  EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td>A&amp;B.ZIP</td><td>2</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot; "
                      "\xC2\xBB\xE2\x96\x88</td>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\r\n", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
}

}  // namespace
