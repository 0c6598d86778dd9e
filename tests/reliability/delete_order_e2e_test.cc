// The order of a batch's deletes: every delivered file of the batch goes before any of its TIC
// files, so that a delete that fails or a run killed while deleting leaves only TIC files whose
// files are placed, never a delivered file without its TIC file; and the next run finishes
// those TIC files instead of waiting for their files for ever.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "reliability/reliability_fixture.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kStrace = "";  // the faults are injected with strace, which Windows lacks
#else
constexpr const char* kStrace = "/usr/bin/strace";
#endif

class DeleteOrderE2E : public ReliabilityE2E {
 protected:
  // True when the delivered file or TIC file `name` is still in the inbound, under its name or
  // a hidden one that a run gave it.
  bool InInbound(const std::string& name) const {
    for (const auto& entry : List("in")) {
      if (entry == name ||
          (entry[0] == '.' && entry.size() > name.size() &&
           entry.compare(entry.size() - name.size() - 1, std::string::npos, "-" + name) == 0)) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(DeleteOrderE2E, AFailedOrKilledDeleteLeavesNoDeliveredFileWithoutItsTicFile) {
  if (!fs::exists(kStrace)) GTEST_SKIP() << "no strace";
  struct Case {
    const char* name;
    int tics;
    const char* inject;  // strace's fault for the unlink calls (counted per thread)
    int exit_code;
  };
  const Case cases[] = {
      // A delete fails with an I/O error from the 40th on: runtime error 5.
      {"eio", 300, "unlink:error=EIO:when=40+", 5},
      // A kill among the delivered files' deletes, and one among the TIC files' (a batch this
      // small is deleted by one thread, so the 60th delete is the 10th TIC file's).
      {"kill_files", 300, "unlink:signal=KILL:when=40", 128 + 9},
      {"kill_tics", 50, "unlink:signal=KILL:when=60", 128 + 9},
  };
  for (const auto& c : cases) {
    NewCase(c.name);
    WriteAreasConfig(1);
    std::vector<Delivery> d = WriteDeliveries(c.tics, 1, 300, 31);
    // The tracer stops the threads that LeakSanitizer (of the sanitizer build) would need.
    env_["LSAN_OPTIONS"] = "detect_leaks=0";
    env_["ASAN_OPTIONS"] = "detect_leaks=0";
    RunResult r = Wait(Start({}, c.name,
                             {kStrace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=unlink", "-e",
                              std::string("inject=") + c.inject}),
                       c.name);
    ASSERT_EQ(r.exit_code, c.exit_code) << c.name << r.out << r.err;
    size_t files_gone = 0;
    for (const auto& x : d) {
      EXPECT_TRUE(Holds("area0/" + x.file, x.content)) << c.name << x.file;
      bool file_left = InInbound(x.file);
      files_gone += !file_left;
      if (file_left) {
        EXPECT_TRUE(InInbound(x.tic)) << c.name << ": " << x.file << " without its TIC";
      }
    }
    EXPECT_GT(files_gone, 0u) << c.name;

    // The next run finishes every TIC file: none waits, every file has one line.
    env_.erase("LSAN_OPTIONS");
    env_.erase("ASAN_OPTIONS");
    RunResult again = Run();
    ASSERT_EQ(again.exit_code, 0) << c.name << again.err;
    EXPECT_EQ(again.out.find("Cannot find file"), std::string::npos) << c.name << again.out;
    EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"}) << c.name;
    std::map<std::string, int> lines;
    for (const auto& [number, line] : Imported()) ++lines[line];
    for (const auto& x : d) {
      EXPECT_TRUE(Holds("area0/" + x.file, x.content)) << c.name << x.file;
      EXPECT_EQ(lines[x.file + " " + x.desc], 1) << c.name << x.file;
    }
    EXPECT_EQ(List("area0").size(), d.size()) << c.name;
  }
}

TEST_F(DeleteOrderE2E, ATicFileWhoseFileAnEarlierRunPlacedAndListedIsFinished) {
  // The inbound holds the TIC file but not its file. Only where that file is in its area with
  // the bytes announced and its line is in the list file that the earlier run left waiting is
  // the TIC file finished (deleted, with a log line); else it waits for its file as before.
  struct Case {
    const char* name;
    bool in_area;
    bool listed;
    const char* crc;  // the TIC file's Crc line, "" for none
    bool finished;
  };
  const std::string content = "the placed file";
  const Case cases[] = {
      {"placed_listed", true, true, "", true},
      {"placed_listed_crc", true, true, "Crc E9EEF336", true},
      {"placed_listed_other_crc", true, true, "Crc 1234ABCD", false},
      {"placed_unlisted", true, false, "", false},
      {"listed_not_placed", false, true, "", false},
  };
  for (const auto& c : cases) {
    NewCase(c.name);
    WriteAreasConfig(1);
    std::vector<std::string> tic{"Area A0", "File DONE.ZIP", "Desc Placed before", "Size 15"};
    if (*c.crc != '\0') tic.emplace_back(c.crc);
    WriteTic("in/DONE.TIC", tic);
    if (c.in_area) Write("area0/DONE.ZIP", content);
    if (c.listed) Write("A0", "OTHER.ZIP Another file\r\nDONE.ZIP Placed before\r\n");
    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << c.name << r.err;
    std::string log = Read("kobrim.log");
    EXPECT_EQ(Exists("in/DONE.TIC"), !c.finished) << c.name << r.out;
    EXPECT_EQ(log.find("Cannot find file DONE.ZIP") == std::string::npos, c.finished)
        << c.name << log;
    EXPECT_EQ(
        log.find("DONE.TIC: DONE.ZIP was placed in A0 by an earlier run") != std::string::npos,
        c.finished)
        << c.name << log;
    if (c.in_area) {
      EXPECT_TRUE(Holds("area0/DONE.ZIP", content)) << c.name;
    }
  }
}

}  // namespace
