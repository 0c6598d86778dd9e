// Two runs at once on one inbound directory, started in the same directory (the real set-up: the
// same configuration, so the same list files too): the second waits for the first's whole TIC
// pass, so every file is placed once and every list line imported once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/os.h"
#include "reliability/reliability_fixture.h"

namespace {

constexpr int kTics = 300;
constexpr int kAreas = 3;

class ConcurrentE2E : public ReliabilityE2E {
 protected:
  void SetUp() override {
    ReliabilityE2E::SetUp();
    WriteAreasConfig(kAreas);
  }

  // Waits (at most 20 s) until the output of the started run `name` holds `text`.
  bool AwaitOutput(const std::string& name, const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
      if (Read(root_ + "/" + name + ".out").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Every delivered file is in its area, whole, and gone from the inbound directory with its TIC
  // file; its "+ Import" line was shown once (in `both`, the two runs' output) and its list line
  // reached the file base once; no list file is left over.
  void ExpectEachPlacedAndImportedOnce(const std::vector<Delivery>& deliveries,
                                       const std::string& both) {
    std::multimap<int, std::string> imported = Imported();
    EXPECT_EQ(imported.size(), deliveries.size());
    for (const auto& d : deliveries) {
      EXPECT_TRUE(Holds(d.dir + "/" + d.file, d.content)) << d.file;
      EXPECT_FALSE(Exists("in/" + d.tic)) << d.tic;
      EXPECT_FALSE(Exists("in/" + d.file)) << d.file;
      std::string import_line = "+ Import " + d.file + " " + d.desc + "\n";
      size_t at = both.find(import_line);
      EXPECT_NE(at, std::string::npos) << d.file;
      EXPECT_EQ(both.find(import_line, at + 1), std::string::npos) << d.file;
      int number = 10 + (d.area[1] - '0');
      std::string line = d.file + " " + d.desc;
      size_t lines = 0;
      for (auto [it, end] = imported.equal_range(number); it != end; ++it)
        lines += it->second == line;
      EXPECT_EQ(lines, 1u) << line;
    }
    for (int area = 0; area < kAreas; ++area) EXPECT_FALSE(Exists("A" + std::to_string(area)));
  }
};

TEST_F(ConcurrentE2E, SecondRunWaitsThenEveryFileIsPlacedAndImportedOnce) {
  std::vector<Delivery> deliveries = WriteDeliveries(kTics, kAreas, 20000, 7);
  const std::string waiting = "! Waiting for another KoBrim run on in to finish\n";

  // Holding the lock here first makes both runs meet it, whichever of them starts first; once
  // it is let go they race for it, and the loser waits for the winner's whole pass.
  os::Lock held;
  ASSERT_EQ(held.OpenFile(Path("in/.kobrim.lock")), os::Lock::Opened::kOpen);
  ASSERT_TRUE(held.TryAcquire());
  int first = Start({}, "first");
  int second = Start({}, "second");
  bool both_waited = AwaitOutput("first", waiting) && AwaitOutput("second", waiting);
  held = os::Lock();
  RunResult a = Wait(first, "first");
  RunResult b = Wait(second, "second");
  ASSERT_TRUE(both_waited) << a.out << b.out;
  ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
  ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
  EXPECT_EQ(a.err + b.err, "");

  // The waiting line comes before the scan, once per run; the run that got the lock second
  // found an empty inbound directory.
  for (const RunResult* r : {&a, &b}) {
    size_t at = r->out.find(waiting);
    EXPECT_EQ(r->out.find(waiting, at + 1), std::string::npos);
    EXPECT_LT(at, r->out.find("Looking for TIC files in in..."));
  }
  EXPECT_NE((a.out + b.out).find("! No TIC files found in in !"), std::string::npos);

  ExpectEachPlacedAndImportedOnce(deliveries, a.out + b.out);
}

TEST_F(ConcurrentE2E, RunsStartedTogetherShareTheWorkWithoutDoingAnyTwice) {
  for (int round = 0; round < 5; ++round) {
    NewCase("round" + std::to_string(round));
    WriteAreasConfig(kAreas);
    std::vector<Delivery> deliveries = WriteDeliveries(kTics, kAreas, 20000, 100 + round);
    int first = Start({}, "first");
    int second = Start({}, "second");
    RunResult a = Wait(first, "first");
    RunResult b = Wait(second, "second");
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    ExpectEachPlacedAndImportedOnce(deliveries, a.out + b.out);
    if (HasFailure()) break;
  }
}

TEST_F(ConcurrentE2E, InboundWhereNoLockFileCanBeMadeIsWorkedOnWithANotice) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "root without setpriv";
  // A read-only inbound directory, served with COPYONLY and without KILLTIC.
  NewCase("readonly_inbound");
  WriteConfig({"INBOUND", "in", "COPYONLY", "AREA", "A0", "10", "area0"});
  MakeDir("area0");
  MakeDir("in");
  std::vector<Delivery> d = WriteDeliveries(2, 1, 100, 5);
  std::filesystem::permissions(Path("in"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  RunResult r = Wait(Start({}, "readonly", Unprivileged()), "readonly");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("! Cannot lock in: other runs are not kept off it\n"
                       "Looking for TIC files in in...\n"),
            std::string::npos)
      << r.out;
  for (const auto& each : d) {
    EXPECT_TRUE(Holds("area0/" + each.file, each.content)) << each.file;
    EXPECT_TRUE(Holds("in/" + each.file, each.content)) << each.file;
  }
  EXPECT_FALSE(Exists("in/.kobrim.lock"));
}

}  // namespace
