// An inbound directory worked on by someone hostile with local access: symlinks and special files
// planted under the names a run uses, left-over temporary files, lines already in a list file,
// names too long to store. Nothing outside the tree is read or written, nothing is lost, and one
// bad TIC file stops no other.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "harness/platform.h"
#include "reliability/reliability_fixture.h"

namespace fs = std::filesystem;

namespace {

class HostileE2E : public ReliabilityE2E {
 protected:
  bool IsSymlink(const std::string& rel) const { return fs::is_symlink(Path(rel)); }
  // The log's lines after the last start line.
  std::string LogOfLastRun() const {
    std::string log = Read("kobrim.log");
    size_t at = log.rfind("KoBrim running at ");
    return at == std::string::npos ? std::string() : log.substr(log.find("\r\n", at) + 2);
  }
};

TEST_F(HostileE2E, SymlinksAndSpecialFilesUnderTheNamesARunUsesAreNeverFollowed) {
  struct Case {
    const char* name;
    std::function<void(const std::vector<Delivery>&)> plant;
    int exit_code;
    std::string err;       // standard error, exactly
    std::string log_line;  // a line the log must hold ("" for none)
    bool t1_placed;        // whether T001's file is placed
  };
  const std::string secret = "private data, not for the public\n";
  auto plant_symlink = [&](const std::string& target, const std::string& rel) {
    fs::create_symlink(target, Path(rel));
  };
  const Case cases[] = {
      // The delivered file is a symlink to a private file: refused like an unsafe name, and it
      // stays.
      {"delivered_symlink",
       [&](const std::vector<Delivery>& d) {
         fs::remove(Path("in/" + d[1].file));
         plant_symlink(Path("secret"), "in/" + d[1].file);
       },
       0, "",
       "? T001.TIC names unsafe file F001.ZIP: a link or special file stands under that name ?",
       false},
#ifndef _WIN32  // Windows has no fifos in a directory
      // A fifo under the delivered name: refused at once, never waited on.
      {"delivered_fifo",
       [&](const std::vector<Delivery>& d) {
         fs::remove(Path("in/" + d[1].file));
         ASSERT_EQ(mkfifo(Path("in/" + d[1].file).c_str(), 0644), 0);
       },
       0, "",
       "? T001.TIC names unsafe file F001.ZIP: a link or special file stands under that name ?",
       false},
#endif
      // A symlink under the destination's name in the area: neither written through nor replaced.
      {"destination_symlink",
       [&](const std::vector<Delivery>& d) { plant_symlink(Path("secret"), "area0/" + d[1].file); },
       0, "",
       "? T001.TIC names unsafe file F001.ZIP: a link or special file stands under that name in "
       "area0 ?",
       false},
      // A TIC file that is a symlink is not a TIC file of the inbound: not even queued.
      {"tic_symlink",
       [&](const std::vector<Delivery>& d) {
         Write("secret.tic", "Area A0\r\nFile " + d[1].file + "\r\nDesc d\r\n");
         fs::remove(Path("in/" + d[1].tic));
         plant_symlink(Path("secret.tic"), "in/" + d[1].tic);
       },
       0, "", "", false},
      // KoBrim's own files in the working directory: a symlink ends the run before it is used.
      {"list_file_symlink",
       [&](const std::vector<Delivery>&) { plant_symlink(Path("secret"), "A0"); }, 5,
       "Runtime error 005 at open A0.\nnot a regular file\n", "", false},
      {"log_symlink",
       [&](const std::vector<Delivery>&) { plant_symlink(Path("secret"), "kobrim.log"); }, 5,
       "Runtime error 005 at open kobrim.log.\nnot a regular file\n", "", false},
      // The lock file: a symlink, a directory or a fifo neither switches the lock off nor is
      // followed; the run ends before any TIC file.
      {"lock_symlink",
       [&](const std::vector<Delivery>&) {
         plant_symlink(Path("made_by_lock"), "in/.kobrim.lock");
       },
       5, "Runtime error 005 at lock in/.kobrim.lock.\nnot a regular file\n", "", false},
      {"lock_directory", [&](const std::vector<Delivery>&) { MakeDir("in/.kobrim.lock"); }, 5,
       "Runtime error 005 at lock in/.kobrim.lock.\nnot a regular file\n", "", false},
#ifndef _WIN32
      {"lock_fifo",
       [&](const std::vector<Delivery>&) {
         ASSERT_EQ(mkfifo(Path("in/.kobrim.lock").c_str(), 0644), 0);
       },
       5, "Runtime error 005 at lock in/.kobrim.lock.\nnot a regular file\n", "", false},
#endif
  };
  for (const auto& c : cases) {
    if (std::string(c.name).find("symlink") != std::string::npos &&
        !test_platform::SymlinksSupported()) {
      continue;  // no symlinks here (wine)
    }
    NewCase(c.name);
    WriteAreasConfig(1);
    Write("secret", secret);
    std::vector<Delivery> d = WriteDeliveries(3, 1, 1000, 5);
    c.plant(d);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << r.out;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(Read("secret"), secret) << c.name;
    EXPECT_FALSE(Exists("made_by_lock")) << c.name;
    if (!c.log_line.empty()) {
      EXPECT_NE(Read("kobrim.log").find(c.log_line + "\r\n"), std::string::npos) << c.name;
    }
    bool ran = c.exit_code == 0;
    EXPECT_EQ(Holds("area0/" + d[1].file, d[1].content), c.t1_placed) << c.name;
    if (ran) {
      // The files beside the bad one are placed, and what was planted is where it was.
      for (int i : {0, 2}) EXPECT_TRUE(Holds("area0/" + d[i].file, d[i].content)) << c.name << i;
      EXPECT_TRUE(Exists("in/" + d[1].tic) || IsSymlink("in/" + d[1].tic)) << c.name;
      EXPECT_TRUE(Exists("in/" + d[1].file) || IsSymlink("in/" + d[1].file) ||
                  fs::is_fifo(Path("in/" + d[1].file)))
          << c.name;
    } else {
      size_t visible = 0;
      for (const auto& n : List("in")) visible += n[0] != '.';
      EXPECT_EQ(visible, 6u) << c.name;  // all three TIC files and their files stay
    }
    if (std::string(c.name) == "destination_symlink") {
      EXPECT_TRUE(IsSymlink("area0/" + d[1].file)) << c.name;
    }
  }
}

TEST_F(HostileE2E, RenamedToItsTypeOverASymlinkInAnAreaThatIsTheInbound) {
  if (!test_platform::SymlinksSupported()) GTEST_SKIP() << "no symbolic links here";
  // An area whose directory is the inbound, RENTOARCTYPE on: the new name X.ZIP is a symlink.
  MakeDir("in");
  Write("secret", "secret\n");
  WriteConfig({"INBOUND", "in", "KILLTIC", "RENTOARCTYPE", "AREA", "IN", "1", "in"});
  WriteTic("in/X.TIC", {"Area IN", "File X.ARC", "Desc d"});
  Write("in/X.ARC", std::string("PK\x03\x04", 4) + "zip data");
  fs::create_symlink(Path("secret"), Path("in/X.ZIP"));
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Read("secret"), "secret\n");
  EXPECT_TRUE(fs::is_symlink(Path("in/X.ZIP")));
  EXPECT_TRUE(Exists("in/X.ARC"));
  EXPECT_TRUE(Exists("in/X.TIC"));
  EXPECT_NE(LogOfLastRun().find("? X.TIC names unsafe file X.ZIP: a link or special file stands "
                                "under that name in in ?\r\n"),
            std::string::npos)
      << LogOfLastRun();
}

TEST_F(HostileE2E, LeftOverTemporaryFilesOfDeadRunsAreRemovedThoseOfLiveRunsKept) {
  WriteAreasConfig(1);
  std::vector<Delivery> d = WriteDeliveries(2, 1, 1000, 6);
  // A process id no process has (above the kernel's limit), and a run still busy.
  Write("area0/.kobrim-99999999.tmp", "half a copy");
  MakeDir("area0/.kobrim-99999998.d");
  Write("area0/.kobrim-99999998.d/inner", "x");
  int run = StartLiveRun();
  std::string live = ".kobrim-" + std::to_string(run) + ".tmp";
  Write("area0/" + live, "another run's copy");
  Write("area0/.kobrim-x.tmp", "not ours");
#ifndef _WIN32
  // The id of a live process of another program (this test): its run is gone, the id came
  // round again.
  Write("area0/.kobrim-" + std::to_string(getpid()) + ".tmp", "a copy cut short");
#endif
  RunResult r = Run();
  EndLiveRun(run);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> left{live, ".kobrim-x.tmp", d[0].file, d[1].file};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(List("area0"), left);
  EXPECT_EQ(Read("area0/" + live), "another run's copy");
}

TEST_F(HostileE2E, ATemporaryFileOfAnIdThatALaterRunHasNowIsRemoved) {
#ifdef _WIN32
  GTEST_SKIP() << "a process id cannot be chosen on Windows";
#else
  // A run of kobrim's own name whose id is that of a temporary file left before it started:
  // the id came round again, and the file's run is gone.
  WriteAreasConfig(1);
  std::vector<Delivery> d = WriteDeliveries(1, 1, 1000, 7);
  std::mt19937 random(std::random_device{}());
  int pid = -1;
  std::string stale;
  for (int attempt = 0; attempt < 2 && pid < 0; ++attempt) {
    int wanted = 20000 + static_cast<int>(random() % 12000);
    if (kill(wanted, 0) == 0 || errno != ESRCH) continue;
    stale = ".kobrim-" + std::to_string(wanted) + ".tmp";
    Write("area0/" + stale, "a copy cut short");
    // Past the second that the comparison of the clocks allows.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    pid = StartLiveRunAs(wanted);
    if (pid < 0) fs::remove(Path("area0/" + stale));
  }
  if (pid < 0) GTEST_SKIP() << "no process could be started under a chosen id (needs root)";
  RunResult r = Run();
  EndLiveRunAs(pid);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(List("area0"), std::vector<std::string>{d[0].file});
#endif
}

TEST_F(HostileE2E, ALineAlreadyInTheListFileIsNotWrittenAgain) {
  // A run ended after its list line and before its deletes: the file is in its area, its line
  // in the list file, its source and TIC file still in the inbound. A last line torn by a power
  // cut is cut off: its TIC file is still there too.
  struct Case {
    const char* name;
    std::string list;  // the list file before the run, given the first delivery
  };
  WriteAreasConfig(1);
  std::vector<Delivery> d = WriteDeliveries(2, 1, 1000, 8);
  const std::string line0 = d[0].file + " " + d[0].desc;
  const Case cases[] = {
      {"written", "OLD.ZIP old\r\n" + line0 + "\r\n"},
      {"torn", "OLD.ZIP old\r\n" + line0.substr(0, 12)},
  };
  for (const auto& c : cases) {
    NewCase(c.name);
    WriteAreasConfig(1);
    d = WriteDeliveries(2, 1, 1000, 8);
    Write("area0/" + d[0].file, d[0].content);
    Write("A0", c.list);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
    std::multimap<int, std::string> imported = Imported();
    std::vector<std::string> lines;
    for (const auto& [number, line] : imported) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"OLD.ZIP old", line0, d[1].file + " " + d[1].desc}))
        << c.name;
    EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"}) << c.name;
  }
}

TEST_F(HostileE2E, ANameTooLongToStoreIsRefusedAndTheRunGoesOn) {
  // Two File lines join to a name of 255 characters, the longest a directory entry may have;
  // RENTOARCTYPE would make it 259.
  WriteAreasConfig(1, {"RENTOARCTYPE"});
  std::vector<Delivery> d = WriteDeliveries(2, 1, 1000, 9);
  std::string name(255, 'L');
  WriteTic("in/" + d[0].tic,
           {"Area A0", "File " + name.substr(0, 250), "File " + name.substr(250), "Desc long"});
  Write("in/" + name, std::string("PK\x03\x04", 4) + "zip");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(LogOfLastRun().find("? " + d[0].tic + " names unsafe file " + name.substr(0, 200)),
            std::string::npos)
      << LogOfLastRun();
  EXPECT_TRUE(Exists("in/" + name));
  EXPECT_TRUE(Exists("in/" + d[0].tic));
  EXPECT_TRUE(Holds("area0/" + d[1].file, d[1].content));
}

}  // namespace
