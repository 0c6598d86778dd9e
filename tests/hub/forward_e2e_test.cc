// A file echo through this system: the files placed in an area with downlinks are sent on to
// each downlink that does not have them yet, with a TIC file of their own, through binkd's
// outbound; a loop is refused, a busy system waits for the next run, a pass-through file is
// kept nowhere, and a run killed between its forwards and its deletes doubles nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness/e2e.h"

namespace {

namespace fs = std::filesystem;

class ForwardE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    for (const char* d : {"in", "out", "bad", "areas/utils", "areas/pass"}) MakeDir(d);
    UseFakeRafile();
  }

  // The configuration: this system 2:5020/999 (with the AKA 1:1/1), its uplink 2:5020/1 and
  // the links 2:5020/5, 2:5020/6 and the point 3:1/2.7, the areas UTILS and PASS, then `more`.
  void Configure(const std::vector<std::string>& more) {
    std::vector<std::string> lines = {
        "INBOUND",    "in",        "KILLTIC",       "BADTIC",   "bad",      "ADDRESS",
        "2:5020/999", "ADDRESS",   "1:1/1@fidonet", "OUTBOUND", "out",      "LINK",
        "2:5020/1",   "Uplink7pw", "LINK",          "2:5020/5", "Five5pw",  "LINK",
        "2:5020/6",   "Six6pw",    "LINK",          "3:1/2.7",  "Point7pw", "AREA",
        "UTILS",      "1",         "areas/utils",   "AREA",     "PASS",     "2",
        "areas/pass"};
    lines.insert(lines.end(), more.begin(), more.end());
    WriteConfig(lines);
  }

  // A TIC file in/<name>.TIC from the uplink for in/<file> ("hello"), with `extra` lines.
  void Deliver(const std::string& name, const std::string& area, const std::string& file,
               const std::vector<std::string>& extra = {}) {
    Write("in/" + file, "hello");
    std::vector<std::string> lines = {"Area " + area, "File " + file, "Desc The " + file,
                                      "From 2:5020/1", "Pw Uplink7pw"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteTic("in/" + name + ".TIC", lines);
  }

  // The lines of a file of the outbound or of KoBrim's directory, with "/" for the separator
  // and "<dir>" for the working directory.
  std::vector<std::string> Lines(const std::string& rel) const {
    std::string text = Slashes(ReadIfExists(rel));
    std::vector<std::string> here = {Slashes(dir_)};
    std::error_code ec;
    fs::path canonical = fs::canonical(dir_, ec);
    if (!ec) here.push_back(Slashes(canonical.string()));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      for (const auto& h : here) {
        size_t at = line.find(h);
        if (at != std::string::npos) line.replace(at, h.size(), "<dir>");
      }
      lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }

  static std::string OutTic(int number) {
    char name[64];
    std::snprintf(name, sizeof name, "^<dir>/.kobrim-hub/out/%08X.TIC", number);
    return name;
  }
};

TEST_F(ForwardE2E, AFileGoesToEveryDownlinkButItsSenderAndThoseInItsSeenby) {
  // The uplink is a downlink of UTILS too, and 2:5020/6 has the file already; the point in
  // zone 3 takes every area, crash.
  Configure({"DOWNLINK", "UTILS", "2:5020/1", "DOWNLINK", "UTIL*", "2:5020/5", "DOWNLINK", "UTILS",
             "2:5020/6", "DOWNLINK", "*", "3:1/2.7 crash", "DOWNLINK", "NEWS", "2:5020/6"});
  Deliver(
      "FOO", "UTILS", "FOO.ZIP",
      {"Origin 2:5020/1", "LDesc A long line", "Replaces FOO1.ZIP",
       "Path 2:5020/1 1000 Thu Jan 01 00:16:40 1970 UTC", "Seenby 2:5020/1", "Seenby 2:5020/6"});
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Read("areas/utils/FOO.ZIP"), "hello");
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
  const std::string file = "<dir>/areas/utils/FOO.ZIP";
  EXPECT_EQ(Lines("out/139c0005.flo"), (std::vector<std::string>{OutTic(0), file}));
  EXPECT_EQ(Lines("out.003/00010002.pnt/00000007.clo"),
            (std::vector<std::string>{OutTic(1), file}));
  EXPECT_EQ(List("out"), (std::vector<std::string>{"139c0005.flo"}));

  std::vector<std::string> tic = Lines(".kobrim-hub/out/00000000.TIC");
  ASSERT_EQ(tic.size(), 19u) << Read(".kobrim-hub/out/00000000.TIC");
  std::vector<std::string> expected = {"Area UTILS",
                                       "Origin 2:5020/1",
                                       "From 2:5020/999",
                                       "To 2:5020/5",
                                       "File FOO.ZIP",
                                       "Size 5",
                                       "Crc 3610A686",
                                       "Desc The FOO.ZIP",
                                       "LDesc A long line",
                                       "Replaces FOO1.ZIP",
                                       "Path 2:5020/1 1000 Thu Jan 01 00:16:40 1970 UTC",
                                       "",
                                       "Seenby 2:5020/1",
                                       "Seenby 2:5020/6",
                                       "Seenby 2:5020/999",
                                       "Seenby 2:5020/5",
                                       "Seenby 3:1/2.7",
                                       "Pw Five5pw",
                                       "Created by KoBrim 2.2"};
  for (size_t i = 0, j = 0; i < expected.size(); ++i, ++j) {
    if (expected[i].empty()) {
      EXPECT_TRUE(std::regex_match(tic[j], std::regex("Path 2:5020/999 [0-9]+ [A-Z][a-z][a-z] "
                                                      "[A-Z][a-z][a-z] [0-9][0-9] "
                                                      "[0-9:]{8} [0-9]{4} UTC")))
          << tic[j];
      continue;
    }
    EXPECT_EQ(tic[j], expected[i]);
  }
  std::vector<std::string> point = Lines(".kobrim-hub/out/00000001.TIC");
  EXPECT_EQ(point[3], "To 3:1/2.7");
  EXPECT_NE(std::find(point.begin(), point.end(), "Pw Point7pw"), point.end());
  // No password is shown or logged.
  for (const char* pw : {"Uplink7pw", "Five5pw", "Point7pw"}) {
    EXPECT_EQ(r.out.find(pw), std::string::npos) << pw;
    EXPECT_EQ(Read("kobrim.log").find(pw), std::string::npos) << pw;
  }
  EXPECT_NE(Read("kobrim.log").find("+ Forward FOO.ZIP to 2:5020/5 3:1/2.7"), std::string::npos);
}

TEST_F(ForwardE2E, ATicFileWhosePathHoldsOneOfOurAddressesIsSetAsideAndSentNowhere) {
  Configure({"DOWNLINK", "UTILS", "2:5020/5"});
  struct Case {
    std::string path;
    bool loops;
  };
  const std::vector<Case> cases = {
      {"2:5020/999 1000 Thu Jan 01 00:16:40 1970 UTC", true},
      {"1:1/1@fidonet 1000", true},
      {"   2:5020/999", true},
      {"2:5020/9990 1000", false},
      {"2:5020/999.1 1000", false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string n = std::to_string(i);
    Deliver("T" + n, "UTILS", "F" + n + ".ZIP", {"Path 2:5020/1 1 x", "Path " + cases[i].path});
  }
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> flow = Lines("out/139c0005.flo");
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string n = std::to_string(i);
    std::string file = "<dir>/areas/utils/F" + n + ".ZIP";
    bool sent = std::find(flow.begin(), flow.end(), file) != flow.end();
    EXPECT_EQ(Exists("bad/T" + n + ".TIC"), cases[i].loops) << cases[i].path;
    EXPECT_EQ(Exists("bad/F" + n + ".ZIP"), cases[i].loops) << cases[i].path;
    EXPECT_EQ(Exists("areas/utils/F" + n + ".ZIP"), !cases[i].loops) << cases[i].path;
    EXPECT_EQ(sent, !cases[i].loops) << cases[i].path;
  }
  EXPECT_NE(r.out.find("? T0.TIC has looped: its Path holds this system's address 2:5020/999; "
                       "it is sent nowhere ?"),
            std::string::npos)
      << r.out;
  EXPECT_NE(Read("bad/T1.TIC.why").find("1:1/1"), std::string::npos);
}

TEST_F(ForwardE2E, ABusyLockKeepsTheForwardForTheNextRunWithoutDoublingIt) {
  Configure(
      {"DOWNLINK", "UTILS", "2:5020/5", "DOWNLINK", "UTILS", "2:5020/6", "REPORT", "run.json"});
  Write("out/139c0005.bsy", "binkd");
  Deliver("FOO", "UTILS", "FOO.ZIP");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Read("areas/utils/FOO.ZIP"), "hello");
  EXPECT_FALSE(Exists("out/139c0005.flo"));
  EXPECT_EQ(Read("out/139c0005.bsy"), "binkd");
  EXPECT_EQ(Lines("out/139c0006.flo").size(), 2u);
  EXPECT_NE(r.out.find("139c0005.bsy is another's lock): 1 forward(s) to 2:5020/5 wait for the "
                       "next run !"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("+ Placed 1 file in 1 area; 1 forward made; 1 forward waits for the next "
                       "run\n"),
            std::string::npos)
      << r.out;

  // Still busy: still waiting. A new TIC file of the old one's name, while the old one's
  // forward waits, is a new delivery and is sent on. Then free: sent once, and never again.
  Deliver("FOO", "UTILS", "BAR.ZIP");
  r = Run();
  EXPECT_NE(r.out.find("+ Placed 1 file in 1 area; 1 forward made; 2 forwards wait for the next "
                       "run\n"),
            std::string::npos)
      << r.out;
  nlohmann::json summary = nlohmann::json::parse(Read("run.json"))["summary"];
  EXPECT_EQ(summary["forwards_made"], 1);
  EXPECT_EQ(summary["forwards_waiting"], 2);
  EXPECT_FALSE(Exists("out/139c0005.flo"));
  EXPECT_EQ(Lines("out/139c0006.flo").size(), 4u);
  fs::remove(Path("out/139c0005.bsy"));
  for (int run = 0; run < 2; ++run) {
    r = Run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(Lines("out/139c0005.flo"),
              (std::vector<std::string>{OutTic(0), "<dir>/areas/utils/FOO.ZIP", OutTic(2),
                                        "<dir>/areas/utils/BAR.ZIP"}));
    EXPECT_EQ(Lines("out/139c0006.flo").size(), 4u);
    EXPECT_FALSE(Exists("out/139c0005.bsy"));
  }
  EXPECT_TRUE(List(".kobrim-hub/queue").empty());
}

#ifndef _WIN32
TEST_F(ForwardE2E, ABusyLockThatADeadRunOfThisSystemLeftIsTakenOverAndOneOfAnotherIsNot) {
  // The lock a run of this system makes names KoBrim's directory; binkd's holds its process id.
  Configure({"DOWNLINK", "UTILS", "2:5020/5", "DOWNLINK", "UTILS", "2:5020/6"});
  std::string ours = "KoBrim " + (fs::canonical(dir_) / ".kobrim-hub").string() + "\n";
  Write("out/139c0005.bsy", ours);
  Write("out/139c0006.bsy", ours + "x");
  Deliver("FOO", "UTILS", "FOO.ZIP");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Lines("out/139c0005.flo").size(), 2u);
  EXPECT_FALSE(Exists("out/139c0005.bsy"));
  EXPECT_FALSE(Exists("out/139c0006.flo"));
  EXPECT_EQ(Read("out/139c0006.bsy"), ours + "x");
}
#endif

TEST_F(ForwardE2E, ADownlinkThatIsNoConfiguredLinkIsWarnedOfAndGetsNothing) {
  Configure({"DOWNLINK", "UTILS", "2:5020/77", "DOWNLINK", "UTILS", "2:5020/5", "DOWNLINK", "UTILS",
             "2:5020/5 fast", "DOWNLINK", "UTILS", "2:5020/999"});
  Deliver("FOO", "UTILS", "FOO.ZIP");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("! Warning: KoBrim.cfg line 34: DOWNLINK 2:5020/77 is not a configured "
                       "LINK; nothing is sent to it"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("line 40: DOWNLINK \"2:5020/5 fast\" names no flavour"), std::string::npos);
  EXPECT_NE(r.out.find("line 43: DOWNLINK 2:5020/999 is this system's own ADDRESS"),
            std::string::npos);
  EXPECT_EQ(List("out"), std::vector<std::string>{"139c0005.flo"});
  EXPECT_EQ(Read("areas/utils/FOO.ZIP"), "hello");
}

TEST_F(ForwardE2E, APassThroughFileIsKeptNowhereOnceEveryDownlinkHasIt) {
  Configure(
      {"PASSTHROUGH", "PASS", "DOWNLINK", "PASS", "2:5020/5", "DOWNLINK", "PASS", "2:5020/6 hold"});
  Deliver("BAR", "PASS", "BAR.ZIP");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(List("areas/pass").empty());
  EXPECT_FALSE(Exists("PASS"));
  EXPECT_EQ(RafileRecord().find("PASS"), std::string::npos);
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
  std::vector<std::string> five = Lines("out/139c0005.flo");
  std::vector<std::string> six = Lines("out/139c0006.hlo");
  EXPECT_EQ(five,
            (std::vector<std::string>{OutTic(0), "^<dir>/.kobrim-hub/pass/00000000/BAR.ZIP"}));
  EXPECT_EQ(six, (std::vector<std::string>{OutTic(1), "^<dir>/.kobrim-hub/pass/00000001/BAR.ZIP"}));
  EXPECT_EQ(Read(".kobrim-hub/pass/00000000/BAR.ZIP"), "hello");
  EXPECT_EQ(Read(".kobrim-hub/pass/00000001/BAR.ZIP"), "hello");

  // binkd sends both and deletes what the "^" lines name, then the flow files: the next run
  // leaves nothing of the file behind.
  for (const auto& line : {five[0], five[1], six[0], six[1]}) {
    fs::remove(Path(line.substr(std::string("^<dir>/").size())));
  }
  fs::remove(Path("out/139c0005.flo"));
  fs::remove(Path("out/139c0006.hlo"));
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(List(".kobrim-hub/pass").empty());
  EXPECT_TRUE(List(".kobrim-hub/out").empty());
  EXPECT_TRUE(List("out").empty());
}

TEST_F(ForwardE2E, ARunKilledBetweenItsForwardsAndItsDeletesMakesEachForwardOnce) {
  Configure({"DOWNLINK", "*", "2:5020/5", "PASSTHROUGH", "PASS"});
  Deliver("FOO", "UTILS", "FOO.ZIP");
  Deliver("BAR", "PASS", "BAR.ZIP");
  UseTestBuild();
  env_["KOBRIM_TEST_PAUSE"] = Path("go");
  int pid = Start({}, "paused");
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 3000 && !Exists("go.paused"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Exists("go.paused"));
  Kill(pid, 9);
  Wait(pid, "paused");
  env_.erase("KOBRIM_TEST_PAUSE");
  for (int run = 0; run < 2; ++run) {
    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(Lines("out/139c0005.flo"),
              (std::vector<std::string>{OutTic(0), "<dir>/areas/utils/FOO.ZIP", OutTic(1),
                                        "^<dir>/.kobrim-hub/pass/00000001/BAR.ZIP"}));
    EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
    EXPECT_EQ(List(".kobrim-hub/out"), (std::vector<std::string>{"00000000.TIC", "00000001.TIC"}));
  }
}

TEST_F(ForwardE2E, ATicFileForADownlinkThatCannotBeWrittenEndsTheRunAndDeletesNothing) {
  // A file-size limit that the log and the list file stay below, but not the TIC files sent on
  // with 25 long LDesc lines: the disk is full for them. The run ends before anything of its
  // batch is deleted or named in a flow file, and the next run sends the file on, once.
#ifdef _WIN32
  GTEST_SKIP() << "no file-size limit on Windows";
#endif
  const char* prlimit = "/usr/bin/prlimit";
  if (!fs::exists(prlimit)) GTEST_SKIP() << "no prlimit";
  Configure({"DOWNLINK", "*", "2:5020/5", "DOWNLINK", "*", "2:5020/6"});
  std::vector<std::string> ldesc(25, "LDesc " + std::string(79, 'x'));
  Deliver("FOO", "UTILS", "FOO.ZIP", ldesc);
  RunResult r = Wait(Start({}, "full", {prlimit, "--fsize=1500"}), "full");
  EXPECT_EQ(r.exit_code, 101) << r.out << r.err;
  EXPECT_NE(r.err.find(".kobrim-hub"), std::string::npos) << r.err;
  // Both still in the inbound (held aside under a hidden name, which the next run puts back).
  std::vector<std::string> in = List("in");
  for (const char* name : {"FOO.TIC", "FOO.ZIP"}) {
    EXPECT_EQ(std::count_if(in.begin(), in.end(),
                            [&](const std::string& n) {
                              return n.size() >= 7 && n.compare(n.size() - 7, 7, name) == 0;
                            }),
              1)
        << name;
  }
  EXPECT_FALSE(Exists("out/139c0005.flo"));
  EXPECT_TRUE(List(".kobrim-hub/queue").empty());
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Lines("out/139c0005.flo"),
            (std::vector<std::string>{OutTic(0), "<dir>/areas/utils/FOO.ZIP"}));
  EXPECT_EQ(Lines("out/139c0006.flo"),
            (std::vector<std::string>{OutTic(1), "<dir>/areas/utils/FOO.ZIP"}));
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
  EXPECT_EQ(List(".kobrim-hub/out"), (std::vector<std::string>{"00000000.TIC", "00000001.TIC"}));
}

}  // namespace

TEST_F(ForwardE2E, CopyOnlyWithoutKillTicOnAHubIsWarnedOf) {
  // Without KILLTIC the TIC file stays and, with COPYONLY, so does its file: each run sends it
  // on again, which the operator is told at every start.
  for (bool kill_tic : {false, true}) {
    std::vector<std::string> lines = {
        "INBOUND", "in",          "COPYONLY", "ADDRESS", "2:5020/999", "OUTBOUND",
        "out",     "LINK",        "2:5020/5", "Five5pw", "AREA",       "UTILS",
        "1",       "areas/utils", "DOWNLINK", "UTILS",   "2:5020/5"};
    if (kill_tic) lines.push_back("KILLTIC");
    WriteConfig(lines);
    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("! Warning: KoBrim.cfg: COPYONLY without KILLTIC places every file "
                         "again at every run and sends it on again; use KILLTIC on a hub") ==
                  std::string::npos,
              kill_tic)
        << r.out;
  }
}
