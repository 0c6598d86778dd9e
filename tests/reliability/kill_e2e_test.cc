// A run killed (SIGKILL) at a random moment of its work on a few hundred TIC files, then a normal
// run: every delivered file is whole in its area with exactly one list line imported, no file
// stands in an area incomplete, and no list line names a file that is not in its area. On
// Windows the kill is TerminateJobObject, which ends the run and what it started at once.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/prctl.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <iostream>
#include <thread>

#include "reliability/reliability_fixture.h"

namespace {

#ifdef _WIN32
constexpr int kTrials = 6;  // every program start costs more under wine
#else
constexpr int kTrials = 20;
#endif
constexpr int kTics = 300;
constexpr int kAreas = 3;

using Clock = std::chrono::steady_clock;

// The signal numbers of POSIX (Windows has none; the harness ends a run with 128 + the number).
constexpr int kSigKill = 9;
constexpr int kSigTerm = 15;

class KillE2E : public ReliabilityE2E {
 protected:
  void SetUp() override {
    ReliabilityE2E::SetUp();
#ifndef _WIN32
    // Children of a killed run (the stand-in Rafile.exe) become ours, so that the test can wait
    // for them before it looks at the files they work on.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  }

  // On Windows the kill ended them already.
  void WaitForOrphans() {
#ifndef _WIN32
    int status;
    while (waitpid(-1, &status, 0) > 0) {
    }
#endif
  }

  // What must hold after a killed run and a normal run over `deliveries`.
  //
  // Per TIC file the run copies the file under a temporary name and renames it into place,
  // appends the list line, and only once both are on the disk deletes the source, then the TIC
  // file. So a kill can leave: a temporary file (removed by the next run, which copies again);
  // the file in place without its line, or with it, and the source and TIC file still in the
  // inbound (the next run copies again and writes the line unless it is already there); or the
  // source deleted and the TIC file left (the next run finds no file to deliver and leaves the
  // TIC file). Hence, after the normal run: every delivered file is whole in its area, with
  // exactly one list line handed to the file-base utility; no list file is left; the areas hold
  // nothing else; the inbound holds at most one TIC file, whose file is in its area.
  void ExpectNothingLost(const std::vector<Delivery>& deliveries) {
    std::map<std::string, const Delivery*> by_file;
    std::map<std::string, std::set<std::string>> in_area;
    for (const auto& d : deliveries) {
      by_file[d.file] = &d;
      in_area[d.dir].insert(d.file);
      EXPECT_TRUE(Holds(d.dir + "/" + d.file, d.content)) << d.file;
    }
    for (const auto& [dir, files] : in_area) {
      for (const auto& name : List(dir)) EXPECT_EQ(files.count(name), 1u) << dir << "/" << name;
    }
    size_t tics_left = 0;
    for (const auto& name : List("in")) {
      if (name == ".kobrim.lock") continue;
      ++tics_left;
      EXPECT_EQ(name.substr(name.size() - 4), ".TIC") << name;
    }
    EXPECT_LE(tics_left, 1u);

    std::map<std::string, int> lines_of_file;
    for (const auto& [number, line] : Imported()) {
      std::string area = "A" + std::to_string(number - 10);
      std::string file = line.substr(0, line.find(' '));
      auto it = by_file.find(file);
      if (it == by_file.end() || it->second->area != area ||
          line != file + " " + it->second->desc) {
        ADD_FAILURE() << "list line of " << area << " names no delivered file: " << line;
        continue;
      }
      ++lines_of_file[file];
    }
    for (int a = 0; a < kAreas; ++a) EXPECT_FALSE(Exists("A" + std::to_string(a))) << a;
    for (const auto& d : deliveries) EXPECT_EQ(lines_of_file[d.file], 1) << d.file;
  }
};

TEST_F(KillE2E, KilledRunFollowedByANormalRunLosesNoFile) {
  // An undisturbed run first: the property must hold without a kill too.
  NewCase("whole");
  WriteAreasConfig(kAreas);
  std::vector<Delivery> deliveries = WriteDeliveries(kTics, kAreas, 40000, 1);
  RunResult whole = Run();
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  ExpectNothingLost(deliveries);

  // Each trial picks how many files the run may have placed when it is killed (from none to
  // all but one) and kills it as soon as the areas hold that many: the kill lands at a random
  // point of the work whatever the speed of the machine. Some runs are also killed in their
  // first moments, before the first file.
  std::mt19937 random(2024);
  int killed_mid_run = 0;   // the kill came before the run's end
  int killed_mid_pass = 0;  // ... while it was placing files
  std::string placed_at_kill;
  auto placed_now = [&] {
    size_t placed = 0;
    for (int a = 0; a < kAreas; ++a) {
      for (const auto& name : List("area" + std::to_string(a))) placed += name[0] != '.';
    }
    return placed;
  };
  for (int trial = 0; trial < kTrials && !HasFailure(); ++trial) {
    NewCase("trial" + std::to_string(trial));
    WriteAreasConfig(kAreas);
    deliveries = WriteDeliveries(kTics, kAreas, 40000, 10 + trial);
    size_t target = trial == 0 ? 0 : random() % kTics;
    int pid = Start({}, "killed");
    auto give_up = Clock::now() + std::chrono::seconds(60);
    while (placed_now() < target && Clock::now() < give_up) {
      // Ended by itself: leave it to be collected below.
      if (Ended(pid)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Kill(pid, kSigKill);
    RunResult killed = Wait(pid, "killed");
    WaitForOrphans();
    if (killed.exit_code == 128 + kSigKill) ++killed_mid_run;
    size_t placed = placed_now();
    if (placed > 0 && placed < deliveries.size()) ++killed_mid_pass;
    placed_at_kill += " " + std::to_string(placed);

    RunResult after = Run();
    EXPECT_EQ(after.exit_code, 0) << "trial " << trial << " killed at " << target
                                  << " files: " << after.err;
    ExpectNothingLost(deliveries);
    if (HasFailure()) ADD_FAILURE() << "trial " << trial << " killed at " << target << " files";
  }
  std::cout << "[ figures ] " << kTrials << " kill trials, " << killed_mid_run
            << " killed before their end, " << killed_mid_pass
            << " while placing files; files placed at each kill:" << placed_at_kill << "\n";
  // A good part of the kills must land while files are being placed, or the test shows little.
  EXPECT_GE(killed_mid_pass, kTrials / 5);
}

TEST_F(KillE2E, KilledDuringACopyLeavesTheOlderFileWholeUnderItsName) {
  // A large file copied through the block loop, over an older file of its name, and the run
  // killed (SIGKILL, or SIGTERM, which the program does not catch) as soon as anything of the
  // copy shows in the area: no file may stand there cut short, and the next run places it.
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {{"sigkill", kSigKill}, {"sigterm", kSigTerm}};
  const std::string older = "the older file of this name";
  for (const auto& c : cases) {
    NewCase(c.name);
    WriteAreasConfig(1);
    std::vector<Delivery> d = WriteDeliveries(1, 1, 0, 3);
    d[0].content.assign(48u << 20, '\0');
    for (size_t i = 0; i < d[0].content.size(); i += 4096) d[0].content[i] = static_cast<char>(i);
    Write("in/" + d[0].file, d[0].content);
    Write("area0/" + d[0].file, older);
    env_["KOBRIM_COPY"] = "blocks";
    int pid = Start({}, c.name);
    auto give_up = Clock::now() + std::chrono::seconds(30);
    bool seen = false;
    while (!seen && Clock::now() < give_up) {
      if (Ended(pid)) break;
      seen = List("area0").size() > 1 ||
             std::filesystem::file_size(Path("area0/" + d[0].file)) != older.size();
    }
    Kill(pid, c.signal);
    RunResult killed = Wait(pid, c.name);
    env_.erase("KOBRIM_COPY");
    WaitForOrphans();
    EXPECT_TRUE(seen) << c.name << ": the copy was never seen under way";
    EXPECT_EQ(killed.exit_code, 128 + c.signal) << c.name;
    // Either the older file or the whole new one, never a part.
    std::string now = Read("area0/" + d[0].file);
    EXPECT_TRUE(now == older || now == d[0].content) << c.name << ": " << now.size() << " bytes";
    EXPECT_TRUE(Holds("in/" + d[0].file, d[0].content)) << c.name;

    RunResult after = Run();
    EXPECT_EQ(after.exit_code, 0) << c.name << after.err;
    EXPECT_TRUE(Holds("area0/" + d[0].file, d[0].content)) << c.name;
    EXPECT_EQ(List("area0"), std::vector<std::string>{d[0].file}) << c.name;
    EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"}) << c.name;
    std::vector<std::string> lines;
    for (const auto& [number, line] : Imported()) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{d[0].file + " " + d[0].desc}) << c.name;
  }
}

}  // namespace
