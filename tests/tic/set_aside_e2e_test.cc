// BADTIC: TIC files that cannot get better by waiting are moved aside with their files and a
// reason, never over anything; those that may still be completed wait; a BADTIC directory that
// takes nothing (read-only, full) loses nothing and leaves the TIC file where it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <string>
#include <vector>

#include "base/crc32.h"
#include "reliability/reliability_fixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class SetAsideE2E : public ReliabilityE2E {
 protected:
  // A case <root_>/<name>: INBOUND in, KILLTIC, area FOO in area, BADTIC bad (made), LINK lines
  // when `links`, then `extra` configuration lines.
  void BadCase(const std::string& name, bool links = false, const Names& extra = {}) {
    NewCase(name);
    MakeDir("in");
    MakeDir("area");
    MakeDir("bad");
    Names lines{"INBOUND", "in", "KILLTIC", "AREA", "FOO", "12", "area", "BADTIC", "bad"};
    if (links) lines.insert(lines.end(), {"LINK", "1:2/3", "pw"});
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteConfig(lines);
  }
  // The names a run can see in `dir` (hidden ones, such as the inbound's lock, left out).
  Names Visible(const std::string& dir) const {
    Names names;
    for (auto& n : List(dir)) {
      if (n[0] != '.') names.push_back(n);
    }
    return names;
  }
  std::string LogAfterStart() const {
    std::string log = Read("kobrim.log");
    size_t at = log.rfind("KoBrim running at ");
    return at == std::string::npos ? "" : log.substr(log.find("\r\n", at) + 2);
  }
};

std::string Hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// What is set aside, with what, and the reason written beside it; what only waits stays.
TEST_F(SetAsideE2E, WhatWaitingCannotMendIsSetAsideWithItsReason) {
  const std::string bytes = "delivered";
  const std::string size = "Size " + std::to_string(bytes.size());
  const std::string crc = "Crc " + Hex(Crc32(bytes));
  struct Case {
    const char* what;
    Names tic;        // after Area FOO and Desc d
    bool links;       // LINK 1:2/3 with the password pw configured
    Names bad;        // what bad/ holds afterwards
    Names inbound;    // what in/ holds afterwards
    std::string why;  // bad/T.TIC.why, "" when nothing is set aside
  } cases[] = {
      {"wrong Crc at its full Size",
       {"File A.ZIP", size, "Crc DEADBEEF"},
       false,
       {"A.ZIP", "T.TIC", "T.TIC.why"},
       {},
       "T.TIC: its file A.ZIP has its full Size but does not match its Crc: damaged; its file "
       "A.ZIP is A.ZIP\r\n"},
      {"larger than its Size",
       {"File A.ZIP", "Size 3"},
       false,
       {"A.ZIP", "T.TIC", "T.TIC.why"},
       {},
       "T.TIC: its file A.ZIP is larger than its Size; its file A.ZIP is A.ZIP\r\n"},
      {"an unreadable Crc",
       {"File A.ZIP", "Crc nonsense"},
       false,
       {"A.ZIP", "T.TIC", "T.TIC.why"},
       {},
       "T.TIC: has unreadable Crc nonsense; its file A.ZIP is A.ZIP\r\n"},
      // A refused name: the TIC file goes, and nothing of what it names.
      {"a name with a blank",
       {"File A B.ZIP"},
       false,
       {"T.TIC", "T.TIC.why"},
       {"A B.ZIP"},
       "T.TIC: names unsafe file A B.ZIP: holds a blank, which a file list cannot carry\r\n"},
      {"a file no TIC file may deliver",
       {"File OTHER.TIC"},
       false,
       {"T.TIC", "T.TIC.why"},
       {"OTHER.TIC"},
       "T.TIC: names unsafe file OTHER.TIC: is a TIC file, which no TIC file may deliver\r\n"},
      // From a sender that is no link, or with the wrong password: its claim to the file
      // counts for nothing, so the file stays for the TIC file that may rightly announce it.
      {"a wrong password",
       {"File A.ZIP", "From 1:2/3", "Pw nope"},
       true,
       {"T.TIC", "T.TIC.why"},
       {"A.ZIP"},
       "T.TIC: it comes from 1:2/3 with a wrong password\r\n"},
      {"an empty password",
       {"File A.ZIP", "From 1:2/3", "Pw "},
       true,
       {"T.TIC", "T.TIC.why"},
       {"A.ZIP"},
       "T.TIC: it comes from 1:2/3 without a password\r\n"},
      {"no From line",
       {"File A.ZIP", "Pw pw"},
       true,
       {"T.TIC", "T.TIC.why"},
       {"A.ZIP"},
       "T.TIC: it has no From line, and TIC files are taken only from the configured links\r\n"},
      {"not a link",
       {"File A.ZIP", "From 4:5/6", "Pw pw"},
       true,
       {"T.TIC", "T.TIC.why"},
       {"A.ZIP"},
       "T.TIC: it comes from 4:5/6, which is not a configured link\r\n"},
      // What may be mended by waiting waits.
      {"shorter than its Size", {"File A.ZIP", "Size 99"}, false, {}, {"A.ZIP", "T.TIC"}, ""},
      {"wrong Crc without a Size",
       {"File A.ZIP", "Crc DEADBEEF"},
       false,
       {},
       {"A.ZIP", "T.TIC"},
       ""},
      {"a missing file", {"File GONE.ZIP"}, false, {}, {"A.ZIP", "T.TIC"}, ""},
      {"an incomplete TIC file", {}, false, {}, {"A.ZIP", "T.TIC"}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BadCase("case" + std::to_string(n++), c.links);
    Names tic{"Area FOO", "Desc d"};
    tic.insert(tic.end(), c.tic.begin(), c.tic.end());
    WriteTic("in/T.TIC", tic);
    for (const auto& name : c.inbound) {
      if (name != "T.TIC") Write("in/" + name, bytes);
    }
    if (!c.bad.empty() && c.bad[0] == "A.ZIP") Write("in/A.ZIP", bytes);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Visible("bad"), c.bad);
    EXPECT_EQ(Visible("in"), c.inbound);
    EXPECT_EQ(Visible("area"), Names{});
    if (c.why.empty()) continue;
    EXPECT_EQ(Read("bad/T.TIC"), CrLf(tic));
    if (c.bad[0] == "A.ZIP") {
      EXPECT_EQ(Read("bad/A.ZIP"), bytes);
    }
    EXPECT_EQ(Read("bad/T.TIC.why"), c.why);
    std::string reason = c.why.substr(7, c.why.find("; its file") - 7);
    reason = reason.substr(0, reason.find("\r\n"));
    std::string said = "! T.TIC set aside in bad as T.TIC" +
                       std::string(c.bad[0] == "A.ZIP" ? ", its file as A.ZIP" : "") + ": " +
                       reason;
    std::string log = LogAfterStart();
    EXPECT_NE(log.find(said + "\r\n"), std::string::npos) << log;
    EXPECT_NE(r.out.find(said + "\n"), std::string::npos) << r.out;
    EXPECT_NE(log.find("; 1 set aside\r\n"), std::string::npos) << log;
  }
}

// Names already taken in BADTIC get a number; nothing there is written over.
TEST_F(SetAsideE2E, TakenNamesGetANumberAndNothingIsWrittenOver) {
  BadCase("numbered");
  Write("bad/T.TIC", "older TIC");
  Write("bad/T.1.TIC.why", "an older reason");
  Write("bad/A.ZIP", "older file");
  Write("bad/A.1.ZIP", "older file 1");
  WriteTic("in/T.TIC", {"Area FOO", "File A.ZIP", "Desc d", "Size 1"});
  Write("in/A.ZIP", "new");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Visible("in"), Names{});
  EXPECT_EQ(Read("bad/T.TIC"), "older TIC");
  EXPECT_EQ(Read("bad/T.1.TIC.why"), "an older reason");
  EXPECT_EQ(Read("bad/A.ZIP"), "older file");
  EXPECT_EQ(Read("bad/A.1.ZIP"), "older file 1");
  EXPECT_EQ(Read("bad/A.2.ZIP"), "new");
  EXPECT_EQ(Read("bad/T.2.TIC"), CrLf({"Area FOO", "File A.ZIP", "Desc d", "Size 1"}));
  EXPECT_EQ(Read("bad/T.2.TIC.why"),
            "T.TIC: its file A.ZIP is larger than its Size; its file A.ZIP is A.2.ZIP\r\n");
  EXPECT_NE(LogAfterStart().find("! T.TIC set aside in bad as T.2.TIC, its file as A.2.ZIP: its "
                                 "file A.ZIP is larger than its Size\r\n"),
            std::string::npos)
      << LogAfterStart();
}

// A BADTIC directory that takes nothing: the TIC file and its file stay in the inbound, the
// run says why and goes on; nothing is left half-written in BADTIC.
TEST_F(SetAsideE2E, ReadOnlyOrFullBadTicDirectoryLosesNothingAndTheTicStays) {
  const Names tic{"Area FOO", "File A.ZIP", "Desc d", "Size 1"};
  auto expect_stays = [&](const RunResult& r, const std::string& why) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Visible("in"), (Names{"A.ZIP", "T.TIC"}));
    EXPECT_EQ(Read("in/A.ZIP"), "new");
    EXPECT_EQ(Read("in/T.TIC"), CrLf(tic));
    EXPECT_EQ(List("bad"), Names{});
    EXPECT_NE(r.out.find("! Cannot set aside T.TIC in bad: " + why + "; it stays in in !\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(1 refused)"), std::string::npos) << r.out;
  };
  if (CanRunUnprivileged()) {
    BadCase("readonly");
    WriteTic("in/T.TIC", tic);
    Write("in/A.ZIP", "new");
    fs::permissions(Path("bad"), fs::perms::owner_write | fs::perms::group_write,
                    fs::perm_options::remove);
    RunResult r = Wait(Start({}, "readonly", Unprivileged()), "readonly");
    expect_stays(r, "it may not be written");
  }
#ifndef _WIN32
  // A full disk: BADTIC on another file system (so the file is copied there) and a limit on
  // the size of a file that the delivered file passes; the log is off, which the limit would
  // stop too.
  struct stat here, shm;
  if (fs::exists("/usr/bin/prlimit") && stat(root_.c_str(), &here) == 0 &&
      stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev) {
    std::string other = "/dev/shm/kobrim-bad-XXXXXX";
    ASSERT_NE(mkdtemp(other.data()), nullptr);
    BadCase("full", false, {"NOLOG", "BADTIC", other});
    const Names big_tic{"Area FOO", "File A.ZIP", "Desc d", "Size 1"};
    WriteTic("in/T.TIC", big_tic);
    std::string big(64 * 1024, 'b');
    Write("in/A.ZIP", big);
    RunResult r = Wait(Start({}, "full", {"/usr/bin/prlimit", "--fsize=16384"}), "full");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Visible("in"), (Names{"A.ZIP", "T.TIC"}));
    EXPECT_EQ(Read("in/A.ZIP"), big);
    EXPECT_EQ(Read("in/T.TIC"), CrLf(big_tic));
    EXPECT_EQ(List(other), Names{});
    EXPECT_NE(r.out.find("! Cannot set aside T.TIC in " + other +
                         ": the disk is full; it stays in in !\n"),
              std::string::npos)
        << r.out;
    // And with room, across the file systems, it is moved whole.
    r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Visible("in"), Names{});
    EXPECT_EQ(Read(other + "/A.ZIP"), big);
    EXPECT_EQ(List(other), (Names{"A.ZIP", "T.TIC", "T.TIC.why"}));
    fs::remove_all(other);
  }
#endif
}

#ifndef _WIN32
// Set aside on another file system (so both files are copied there), each keeps its own mode:
// a TIC file that holds a password stays private, and its reason file is as private as it.
TEST_F(SetAsideE2E, AcrossFileSystemsTheModesOfTheSourcesAreKept) {
  struct stat here, shm;
  if (stat(root_.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no /dev/shm on a file system of its own";
  }
  auto mode_of = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  struct Case {
    int tic_mode, file_mode;
  } cases[] = {{0600, 0644}, {0640, 0600}, {0644, 0604}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tic_mode) + " " + std::to_string(c.file_mode));
    std::string other = "/dev/shm/kobrim-bad-XXXXXX";
    ASSERT_NE(mkdtemp(other.data()), nullptr);
    BadCase("modes" + std::to_string(c.tic_mode) + "_" + std::to_string(c.file_mode), false,
            {"BADTIC", other});
    WriteTic("in/T.TIC", {"Area FOO", "File A.ZIP", "Desc d", "Size 1", "Pw secret"});
    Write("in/A.ZIP", "larger than one byte");
    ASSERT_EQ(chmod(Path("in/T.TIC").c_str(), static_cast<mode_t>(c.tic_mode)), 0);
    ASSERT_EQ(chmod(Path("in/A.ZIP").c_str(), static_cast<mode_t>(c.file_mode)), 0);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(List(other), (Names{"A.ZIP", "T.TIC", "T.TIC.why"}));
    EXPECT_EQ(mode_of(other + "/T.TIC"), c.tic_mode);
    EXPECT_EQ(mode_of(other + "/T.TIC.why"), c.tic_mode);
    EXPECT_EQ(mode_of(other + "/A.ZIP"), c.file_mode);
    fs::remove_all(other);
  }
}
#endif

#ifdef KOBRIM_KILL_PRELOAD
// A run killed right before each step of a set-aside in turn that changes a file (the preload
// counts them: the inbound's lock and record, every temporary file, hard link, rename, unlink and
// flush in the inbound and in BADTIC), then a run as usual: the set-aside is finished whole,
// with its file and reason and the TIC file's mode, nothing is left behind in either directory,
// and nothing is lost or doubled. BADTIC on the inbound's file system (renames) and on another
// one (copies), with the delivered file going along or the TIC file alone.
TEST_F(SetAsideE2E, AKilledSetAsideIsFinishedByTheNextRun) {
  struct stat here, shm;
  bool other_fs =
      stat(root_.c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev;
  struct Case {
    const char* what;
    bool other_fs;
    bool alone;  // the TIC file's sender is refused: its file stays
  } cases[] = {{"same file system", false, false},
               {"another file system", true, false},
               {"another file system, the TIC file alone", true, true}};
  const std::string bytes = "larger than its Size";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_fs && !other_fs) {
      std::cout << "(skipped for " << c.what << ": no /dev/shm on a file system of its own)\n";
      continue;
    }
    bool finished = false;
    for (int at = 1; !finished && at < 200; ++at) {
      SCOPED_TRACE("killed before step " + std::to_string(at));
      // Absolute paths, which the preload watches.
      std::string name = "kill" + std::to_string(&c - cases) + "_" + std::to_string(at);
      std::string bad = root_ + "/" + name + "/bad";
      if (c.other_fs) {
        bad = "/dev/shm/kobrim-bad-XXXXXX";
        ASSERT_NE(mkdtemp(bad.data()), nullptr);
      }
      BadCase(name, c.alone, {"INBOUND", root_ + "/" + name + "/in", "BADTIC", bad});
      Names tic{"Area FOO", "File A.ZIP", "Desc d", "Size 1", "From 1:2/3", "Pw pw"};
      if (c.alone) tic.back() = "Pw wrong";
      WriteTic("in/T.TIC", tic);
      Write("in/A.ZIP", bytes);
      ASSERT_EQ(chmod(Path("in/T.TIC").c_str(), 0600), 0);

      env_["LD_PRELOAD"] = KOBRIM_KILL_PRELOAD;
      env_["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
      env_["KOBRIM_KILL_UNDER"] = Path("in") + ":" + bad;
      env_["KOBRIM_KILL_AT"] = std::to_string(at);
      RunResult killed = Run();
      env_.erase("LD_PRELOAD");
      env_.erase("ASAN_OPTIONS");
      env_.erase("KOBRIM_KILL_UNDER");
      env_.erase("KOBRIM_KILL_AT");
      finished = killed.exit_code != 128 + SIGKILL;
      if (finished) {
        EXPECT_EQ(killed.exit_code, 0) << killed.out << killed.err;
      }

      RunResult r = Run();
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      Names in_bad = c.alone ? Names{"T.TIC", "T.TIC.why"} : Names{"A.ZIP", "T.TIC", "T.TIC.why"};
      EXPECT_EQ(List(bad), in_bad);  // hidden names too: no temporary file is left
      EXPECT_EQ(List("in"), c.alone ? (Names{".kobrim.lock", "A.ZIP"}) : (Names{".kobrim.lock"}));
      EXPECT_EQ(Read(bad + "/T.TIC"), CrLf(tic));
      if (c.alone) {
        EXPECT_EQ(Read("in/A.ZIP"), bytes);
      } else {
        EXPECT_EQ(Read(bad + "/A.ZIP"), bytes);
      }
      EXPECT_EQ(Read(bad + "/T.TIC.why"),
                c.alone ? "T.TIC: it comes from 1:2/3 with a wrong password\r\n"
                        : "T.TIC: its file A.ZIP is larger than its Size; its file A.ZIP is "
                          "A.ZIP\r\n");
      struct stat st;
      ASSERT_EQ(stat((bad + "/T.TIC").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      ASSERT_EQ(stat((bad + "/T.TIC.why").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      // Said once, by the run that did it or by the one that finished it.
      std::string log = Read("kobrim.log");
      size_t said = log.find("! T.TIC set aside in " + bad + " as T.TIC");
      EXPECT_NE(said, std::string::npos) << log;
      EXPECT_EQ(log.find("! T.TIC set aside", said + 1), std::string::npos) << log;
      if (c.other_fs) fs::remove_all(bad);
    }
    EXPECT_TRUE(finished) << "the run was still killed at the last step tried";
  }
}
#endif

// BADTIC naming no directory, or the inbound directory itself, sets nothing aside and says so.
TEST_F(SetAsideE2E, BadTicThatCannotServeIsToldAndEverythingWaits) {
  for (const char* dir : {"nowhere", "in"}) {
    SCOPED_TRACE(dir);
    NewCase(std::string("serve_") + dir);
    MakeDir("in");
    MakeDir("area");
    WriteConfig({"INBOUND", "in", "AREA", "FOO", "12", "area", "BADTIC", dir});
    WriteTic("in/T.TIC", {"Area FOO", "File A B.ZIP", "Desc d"});
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string warning = std::string("! Warning: KoBrim.cfg line 8: BADTIC directory \"") + dir +
                          "\" " +
                          (dir[0] == 'n' ? "does not exist; TIC files that cannot be processed "
                                           "wait in the inbound"
                                         : "is the inbound directory; TIC files that cannot be "
                                           "processed wait there");
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
    EXPECT_EQ(Visible("in"), Names{"T.TIC"});
  }
}

}  // namespace
