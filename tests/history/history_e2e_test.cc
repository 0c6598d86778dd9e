// The history end to end: each file placed is recorded once with what the later steps need,
// also when a run is killed after recording it and before its TIC file went.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/crc32.h"
#include "harness/e2e.h"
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
    MakeDir("in");
    MakeDir("pics");
    MakeDir("tools");
    UseFakeRafile();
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
  // No Crc announced: the file is read for it. The area is the configured one as the area
  // table holds it ("$" for its wildcard), not the TIC file's tag that the wildcard took.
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
    EXPECT_EQ(h[i].crc, Crc32(want[i].content)) << want[i].name;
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

}  // namespace
