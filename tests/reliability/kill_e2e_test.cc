// A run killed (SIGKILL) at a random moment of its work on a few hundred TIC files, then a normal
// run: nothing delivered is lost, no file stands in an area incomplete, and no list line names a
// file that is not in its area.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "reliability/reliability_fixture.h"

namespace {

constexpr int kTrials = 20;
constexpr int kTics = 300;
constexpr int kAreas = 3;

using Clock = std::chrono::steady_clock;

class KillE2E : public ReliabilityE2E {
 protected:
  void SetUp() override {
    ReliabilityE2E::SetUp();
    // Children of a killed run (the stand-in Rafile.exe) become ours, so that the test can wait
    // for them before it looks at the files they work on.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  void WaitForOrphans() {
    int status;
    while (waitpid(-1, &status, 0) > 0) {
    }
  }

  // What must hold after a killed run and a normal run over `deliveries`.
  //
  // The run deletes a delivered file only after its copy is complete, deletes the TIC file only
  // after that, and appends the list line last. So a kill can leave: a partial copy with the
  // source and the TIC file still there (the normal run copies the file again); a complete copy
  // with the source still there (copied again); the file in its area with its TIC file left
  // (the normal run then finds no file to deliver and leaves the TIC file); or the file in its
  // area without a list line (killed between deleting the TIC file and appending the line).
  // The last two lose that one file's list line, never more than one per kill, and never a
  // file. Hence: every file is whole in its area; the inbound holds at most one TIC file, whose
  // file is in its area, and nothing else; every list line (left in a list file or imported)
  // names a whole file in its area, none twice; at most one file has no list line.
  void ExpectNothingLost(const std::vector<Delivery>& deliveries) {
    std::map<std::string, const Delivery*> by_file;
    for (const auto& d : deliveries) {
      by_file[d.file] = &d;
      EXPECT_TRUE(Holds(d.dir + "/" + d.file, d.content)) << d.file;
    }
    size_t tics_left = 0;
    for (const auto& name : List("in")) {
      if (name == ".kobrim.lock") continue;
      ++tics_left;
      EXPECT_EQ(name.substr(name.size() - 4), ".TIC") << name;
    }
    EXPECT_LE(tics_left, 1u);

    std::map<std::string, int> lines_of_file;
    auto note_line = [&](const std::string& area, const std::string& line) {
      std::string file = line.substr(0, line.find(' '));
      auto it = by_file.find(file);
      if (it == by_file.end() || it->second->area != area ||
          line != file + " " + it->second->desc) {
        ADD_FAILURE() << "list line of " << area << " names no delivered file: " << line;
        return;
      }
      ++lines_of_file[file];
    };
    for (const auto& [number, line] : Imported()) note_line("A" + std::to_string(number - 10), line);
    for (int a = 0; a < kAreas; ++a) {
      std::string tag = "A" + std::to_string(a);
      if (Exists(tag)) {
        for (const auto& line : Lines(tag)) note_line(tag, line);
      }
    }
    for (const auto& [file, count] : lines_of_file) EXPECT_EQ(count, 1) << file;
    EXPECT_GE(lines_of_file.size() + 1, deliveries.size());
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
    for (int a = 0; a < kAreas; ++a) placed += List("area" + std::to_string(a)).size();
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
      siginfo_t info{};
      // Ended by itself: leave it to be collected below.
      if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGKILL);
    RunResult killed = Wait(pid, "killed");
    WaitForOrphans();
    if (killed.exit_code == 128 + SIGKILL) ++killed_mid_run;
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

}  // namespace
