// Faults of the system under a run: a disk that fills during a copy, an area directory that
// cannot be written, a log that cannot be written. Each ends the run with its runtime error,
// and nothing delivered is lost: a later run, once the fault is gone, places what is left.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "reliability/reliability_fixture.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// A full disk comes from a file-size limit on the child, which Windows (and wine) does not
// offer, nor a small drive made for the test: those cases are not run there.
constexpr const char* kPrlimit = "";
constexpr const char* kStrace = "";
#else
constexpr const char* kPrlimit = "/usr/bin/prlimit";
constexpr const char* kStrace = "/usr/bin/strace";
#endif

class FaultsE2E : public ReliabilityE2E {};

TEST_F(FaultsE2E, ADeliveryTheDiskCannotTakeWaitsAloneAndTheRunGoesOnToEnd101) {
  if (!fs::exists(kPrlimit)) GTEST_SKIP() << "no prlimit (none on Windows)";
  // The file-size limit makes every file larger than it a full disk; the log and the list
  // files stay far below it. T001's file does not fit; T000 and T002 (another area, later) do.
  const std::vector<std::string> limited{kPrlimit, "--fsize=100000"};
  // A hard link would not write the bytes again: the copy is forced.
  for (const char* method : {"kernel", "blocks"}) {
    NewCase(std::string("copy_") + method);
    env_["KOBRIM_COPY"] = method;
    WriteAreasConfig(2);
    std::vector<Delivery> d = WriteDeliveries(3, 1, 1000, 1);
    d[1].content = std::string(300000, 'x');
    Write("in/" + d[1].file, d[1].content);
    d[2].area = "A1";
    d[2].dir = "area1";
    WriteTic("in/" + d[2].tic, {"Area A1", "File " + d[2].file, "Desc " + d[2].desc});
    fs::last_write_time(Path("in/" + d[2].tic),
                        fs::last_write_time(Path("in/" + d[1].tic)) + std::chrono::milliseconds(1));
    // An older file of that name in the area stays whole.
    Write("area0/" + d[1].file, "the older file");

    RunResult r = Wait(Start({}, "full", limited), "full");
    EXPECT_EQ(r.exit_code, 101) << method << r.out;
    EXPECT_EQ(r.err, "") << method;
    EXPECT_TRUE(Holds("area0/" + d[0].file, d[0].content)) << method;
    EXPECT_TRUE(Holds("area1/" + d[2].file, d[2].content)) << method;
    EXPECT_EQ(Read("area0/" + d[1].file), "the older file") << method;
    EXPECT_EQ(List("area0"), (std::vector<std::string>{d[0].file, d[1].file})) << method;
    EXPECT_TRUE(Holds("in/" + d[1].file, d[1].content)) << method;
    EXPECT_EQ(List("in"), (std::vector<std::string>{".kobrim.lock", d[1].file, d[1].tic}))
        << method;
    // Both placed files are imported by this run; the message says how much did not fit where.
    std::multimap<int, std::string> imported = Imported();
    EXPECT_EQ(imported.size(), 2u) << method;
    std::string log = Read("kobrim.log");
    std::string said = "! " + d[1].file + " does not fit in area0: 300000 bytes, ";
    size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << method << log;
    EXPECT_NE(log.find(" bytes free (file too large) !\r\n", at), std::string::npos) << log;
    EXPECT_NE(r.out.find(said), std::string::npos) << method;
    EXPECT_NE(log.find("; 1 TIC file waits (1 file does not fit)\r\n"), std::string::npos) << log;

    // With room again, the next run places it and imports its line.
    RunResult again = Run();
    EXPECT_EQ(again.exit_code, 0) << method << again.err;
    EXPECT_TRUE(Holds("area0/" + d[1].file, d[1].content)) << method;
    EXPECT_EQ(Imported().size(), 3u) << method;
    EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"}) << method;
  }
}

#ifndef _WIN32
// An area on a file system of 1 MiB of its own (a tmpfs, which only root may mount), three
// deliveries of 400 kB for it, one of 2 MB that no room made there can ever take, and a later
// one for another area: the third 400 kB waits for room, the 2 MB one is set aside with BADTIC,
// everything else is placed and imported, and the exit code says that not all was done.
TEST_F(FaultsE2E, ASmallAreaDiskStopsOnlyTheDeliveriesThatDoNotFit) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  WriteAreasConfig(2, {"BADTIC", "bad"});
  MakeDir("bad");
  if (mount("tmpfs", Path("area0").c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{Path("area0")};
  std::vector<Delivery> d = WriteDeliveries(5, 1, 10, 7);
  for (int i : {0, 1, 2}) d[i].content = std::string(400000, static_cast<char>('a' + i));
  d[3].content = std::string(2000000, 'd');
  for (int i : {0, 1, 2, 3}) Write("in/" + d[i].file, d[i].content);
  d[4].area = "A1";
  d[4].dir = "area1";
  WriteTic("in/" + d[4].tic, {"Area A1", "File " + d[4].file, "Desc " + d[4].desc});
  fs::last_write_time(Path("in/" + d[4].tic),
                      fs::last_write_time(Path("in/" + d[3].tic)) + std::chrono::milliseconds(1));

  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 101) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Holds("area0/" + d[0].file, d[0].content));
  EXPECT_TRUE(Holds("area0/" + d[1].file, d[1].content));
  EXPECT_TRUE(Holds("area1/" + d[4].file, d[4].content));
  // No partial copy is left in the full area.
  EXPECT_EQ(List("area0"), (std::vector<std::string>{d[0].file, d[1].file}));
  EXPECT_EQ(List("in"), (std::vector<std::string>{".kobrim.lock", d[2].file, d[2].tic}));
  EXPECT_TRUE(Holds("in/" + d[2].file, d[2].content));
  EXPECT_TRUE(Holds("bad/" + d[3].file, d[3].content));
  EXPECT_EQ(Read("bad/" + d[3].tic + ".why"),
            d[3].tic + ": its file " + d[3].file +
                " of 2000000 bytes is larger than the whole disk of area0 (1048576 bytes); its "
                "file " +
                d[3].file + " is " + d[3].file + "\r\n");
  std::multimap<int, std::string> imported = Imported();
  EXPECT_EQ(imported.count(10), 2u);
  EXPECT_EQ(imported.count(11), 1u);
  std::string log = Read("kobrim.log");
  EXPECT_NE(log.find("! " + d[2].file + " does not fit in area0: 400000 bytes, "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("! " + d[3].file + " does not fit in area0: 2000000 bytes, "),
            std::string::npos)
      << log;
  EXPECT_LE(log.find(" bytes free (no space left on device) !"), log.size()) << log;
  EXPECT_NE(log.find("+ Placed 3 files in 2 areas; 1 TIC file waits (1 file does not fit); 1 set "
                     "aside\r\n"),
            std::string::npos)
      << log;

  // Every later run waits for room in the same way, and the other TIC files go on.
  RunResult again = Run();
  EXPECT_EQ(again.exit_code, 101) << again.out;
  EXPECT_TRUE(Holds("in/" + d[2].file, d[2].content));
}
#endif

// A list file left by hand or by another program whose last line has no line end: that line is
// kept aside, ended, in the list file's kept-lines file (and the log says so), never handed on
// half or dropped; the lines before it and the new one are handed on.
TEST_F(FaultsE2E, AListFilesLastLineWithoutItsLineEndIsKeptAside) {
  struct Case {
    const char* what;
    std::string list;  // A0 before the run
    std::string kept;  // A0.kept-lines afterwards
  } cases[] = {
      {"a line by hand", "OLD.ZIP an old line\r\nHAND.ZIP written by hand",
       "HAND.ZIP written by hand\r\n"},
      {"the only line", "ONLY.ZIP the only line", "ONLY.ZIP the only line\r\n"},
      // Torn between its CR and its LF, for all that can be told.
      {"a CR without its LF", "OLD.ZIP an old line\r\nCR.ZIP ends in CR\r",
       "CR.ZIP ends in CR\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase(std::string("kept_") + std::to_string(&c - cases));
    WriteAreasConfig(1);
    std::vector<Delivery> d = WriteDeliveries(1, 1, 100, 5);
    Write("A0", c.list);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::multimap<int, std::string> imported = Imported();
    std::vector<std::string> lines;
    for (const auto& [number, line] : imported) lines.push_back(line);
    bool old = c.list.rfind("OLD.ZIP ", 0) == 0;
    EXPECT_EQ(lines.size(), old ? 2u : 1u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OLD.ZIP an old line"), old ? 1 : 0);
    EXPECT_EQ(Read("A0.kept-lines"), c.kept);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), d[0].file + " " + d[0].desc), 1);
    for (const auto& l : lines) EXPECT_EQ(c.kept.find(l), std::string::npos) << l;
    EXPECT_NE(Read("kobrim.log")
                  .find("! A0 ended in a line without its line end: kept aside in "
                        "A0.kept-lines, not handed on\r\n"),
              std::string::npos);
  }
}

TEST_F(FaultsE2E, DiskFillingDuringTheListLineOrTheLogLineCutsItOffAndLosesNothing) {
  if (!fs::exists(kPrlimit)) GTEST_SKIP() << "no prlimit";
  // The list file or the log is filled up to a few bytes below the file-size limit, so that the
  // second TIC file's line (list) or "+ Import" line (log) does not fit. What was written of it
  // is cut off again, the TIC file and its source stay, the run ends with 101; the next run
  // places the rest, and every file has exactly one line.
  constexpr size_t kLimit = 8192;
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"list", "A0"}, {"log", "kobrim.log"}};
  for (const auto& c : cases) {
    NewCase(std::string("full_") + c.name);
    WriteAreasConfig(1);
    std::vector<Delivery> d = WriteDeliveries(3, 1, 1000, 4);
    // The first TIC file's line still fits, the second's does not (the start line of the log
    // comes first).
    size_t line0 = d[0].file.size() + 1 + d[0].desc.size() + 2;
    size_t room = std::string(c.name) == "list"
                      ? line0 + 10
                      : 2 + std::string("KoBrim running at 00:00:00 on 01-01-2026\r\n").size() +
                            std::string("+ Import ").size() + line0 + 10;
    std::string filler;
    while (filler.size() + 20 < kLimit - room) filler += "OLD.ZIP an old line\r\n";
    if (std::string(c.name) == "list") {
      filler.resize(kLimit - room);
      filler.replace(filler.size() - 2, 2, "\r\n");
    } else {
      filler.append(kLimit - room - filler.size() - 2, 'L');
      filler += "\r\n";
    }
    Write(c.file, filler);
    RunResult r = Wait(Start({}, c.name, {kPrlimit, "--fsize=" + std::to_string(kLimit)}), c.name);
    EXPECT_EQ(r.exit_code, 101) << c.name << r.out;
    EXPECT_EQ(r.err, std::string("Runtime error 101 at write ") + c.file + ".\nfile too large\n")
        << c.name;
    // Cut back to a whole line: the file ends with a line end.
    std::string after = Read(c.file);
    EXPECT_EQ(after.substr(after.size() - 2), "\r\n") << c.name;
    for (int i : {1, 2}) {
      EXPECT_TRUE(Holds("in/" + d[i].file, d[i].content)) << c.name << i;
      EXPECT_TRUE(Exists("in/" + d[i].tic)) << c.name << i;
    }

    RunResult again = Run();
    EXPECT_EQ(again.exit_code, 0) << c.name << again.err;
    std::map<std::string, int> lines;
    for (const auto& [number, line] : Imported()) ++lines[line];
    for (const auto& each : d) {
      EXPECT_TRUE(Holds("area0/" + each.file, each.content)) << c.name;
      EXPECT_EQ(lines[each.file + " " + each.desc], 1) << c.name << " " << each.file;
    }
    EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"}) << c.name;
    // Each "+ Import" line logged once over both runs.
    std::string log = Read("kobrim.log");
    for (const auto& each : d) {
      std::string import = "+ Import " + each.file + " " + each.desc + "\r\n";
      size_t first = log.find(import);
      EXPECT_NE(first, std::string::npos) << c.name << each.file;
      EXPECT_EQ(log.find(import, first + 1), std::string::npos) << c.name << each.file;
    }
  }
}

TEST_F(FaultsE2E, AreaDirectoryThatCannotBeWrittenEndsTheRunAndLosesNothing) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "root without setpriv";
  WriteAreasConfig(2);
  std::vector<Delivery> d = WriteDeliveries(3, 1, 5000, 2);
  // T000 and T002 go to the writable area A0, T001 to A1, whose directory is read-only.
  WriteTic("in/" + d[1].tic, {"Area A1", "File " + d[1].file, "Desc " + d[1].desc});
  fs::last_write_time(Path("in/" + d[1].tic),
                      fs::last_write_time(Path("in/" + d[0].tic)) + std::chrono::microseconds(500));
  fs::permissions(Path("area1"), fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  std::vector<std::string> as_user = Unprivileged();

  RunResult r = Wait(Start({}, "readonly", as_user), "readonly");
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_EQ(r.err, "Runtime error 005 at create area1/" + d[1].file + ".\npermission denied\n");
  EXPECT_TRUE(Holds("area0/" + d[0].file, d[0].content));
  EXPECT_TRUE(fs::is_empty(Path("area1")));
  for (int i : {1, 2}) {
    EXPECT_TRUE(Holds("in/" + d[i].file, d[i].content)) << i;
    EXPECT_TRUE(Exists("in/" + d[i].tic)) << i;
  }

  fs::permissions(Path("area1"), fs::perms::owner_write, fs::perm_options::add);
  RunResult again = Wait(Start({}, "again", as_user), "again");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(Holds("area0/" + d[2].file, d[2].content));
  EXPECT_TRUE(Holds("area1/" + d[1].file, d[1].content));
  std::multimap<int, std::string> imported = Imported();
  EXPECT_EQ(imported.count(10), 2u);
  EXPECT_EQ(imported.count(11), 1u);
}

TEST_F(FaultsE2E, LogThatCannotBeWrittenEndsTheRunBeforeAnythingIsTouched) {
  struct Case {
    const char* name;
    std::vector<std::string> prefix;
    int exit_code;
    const char* err;
  };
  const Case cases[] = {
      // A read-only log: the open for appending is refused.
      {"readonly", {}, 5, "Runtime error 005 at open kobrim.log.\nfile is read-only\n"},
      // A log already at the file-size limit: its first line does not fit.
      {"full",
       {kPrlimit, "--fsize=4096"},
       101,
       "Runtime error 101 at write kobrim.log.\nfile too large\n"},
  };
  for (const auto& c : cases) {
    if (!c.prefix.empty() && !fs::exists(c.prefix[0])) continue;
    NewCase(c.name);
    WriteAreasConfig(1);
    std::vector<Delivery> d = WriteDeliveries(2, 1, 1000, 3);
    std::string log(4096, 'L');
    Write("kobrim.log", log);
    if (c.exit_code == 5) fs::permissions(Path("kobrim.log"), fs::perms::owner_read);
    RunResult r = Wait(Start({}, c.name, c.prefix), c.name);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << r.out;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(Read("kobrim.log"), log) << c.name;
    EXPECT_EQ(List("in").size(), 4u) << c.name;
    EXPECT_TRUE(fs::is_empty(Path("area0"))) << c.name;
    EXPECT_FALSE(Exists("A0")) << c.name;
    EXPECT_FALSE(Exists("ra/rafile.record")) << c.name;
  }
}

TEST_F(FaultsE2E, TracedRunPlacesRenamesListsSyncsAndOnlyThenDeletes) {
  if (!fs::exists(kStrace)) GTEST_SKIP() << "no strace";
  // The order of the system calls, per TIC file: the copy written under a temporary name and
  // renamed over the final name, the list line written, the file systems flushed (syncfs),
  // then the source deleted (moved aside to a hidden name first and deleted there once it is
  // known to be the file placed) and then the TIC file, under its own name. No byte is written
  // under the final name.
  WriteAreasConfig(1);
  std::vector<Delivery> d = WriteDeliveries(3, 1, 20000, 12);
  env_["KOBRIM_COPY"] = "blocks";
  // LeakSanitizer (in the sanitizer build) cannot stop the process's threads under a tracer.
  env_["LSAN_OPTIONS"] = "detect_leaks=0";
  env_["ASAN_OPTIONS"] = "detect_leaks=0";
  const std::string traced =
      "trace=write,rename,renameat,renameat2,syncfs,sync,fsync,fdatasync,unlink,unlinkat";
  RunResult r =
      Wait(Start({}, "traced",
                 {kStrace, "-f", "-o", Path("trace.txt"), "-s", "300", "-y", "-e", traced}),
           "traced");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The threads' calls too (a batch's deletes may be spread over threads), each line without
  // the thread's number in front.
  std::vector<std::string> trace = Lines("trace.txt");
  for (std::string& l : trace) l.erase(0, std::min(l.size(), l.find_first_not_of("0123456789 ")));
  auto first = [&](size_t from, const std::function<bool(const std::string&)>& is) {
    for (size_t i = from; i < trace.size(); ++i) {
      if (is(trace[i])) return i;
    }
    return trace.size();
  };
  auto starts = [](const std::string& line, const char* call) { return line.rfind(call, 0) == 0; };
  for (const auto& each : d) {
    std::string placed = "\"area0/" + each.file + "\"";
    size_t renamed = first(0, [&](const std::string& l) {
      return starts(l, "rename") && l.find(".kobrim-") != std::string::npos &&
             l.find(placed) != std::string::npos;
    });
    std::string line = Path("A0") + ">, \"" + each.file + " " + each.desc + "\\r\\n\"";
    size_t listed = first(0, [&](const std::string& l) {
      return starts(l, "write(") && l.find(line) != std::string::npos;
    });
    size_t synced = first(std::max(renamed, listed),
                          [&](const std::string& l) { return starts(l, "syncfs("); });
    size_t aside = first(0, [&](const std::string& l) {
      return starts(l, "rename") && l.find("\"in/" + each.file + "\"") != std::string::npos &&
             l.find(".del-" + each.file + "\"") != std::string::npos;
    });
    size_t source_gone = first(aside, [&](const std::string& l) {
      return starts(l, "unlink") && l.find(".del-" + each.file + "\"") != std::string::npos;
    });
    size_t tic_gone = first(0, [&](const std::string& l) {
      return starts(l, "unlink") && l.find("\"in/" + each.tic + "\"") != std::string::npos;
    });
    EXPECT_LT(renamed, listed) << each.file;
    EXPECT_LT(listed, synced) << each.file;
    EXPECT_LT(synced, source_gone) << each.file;
    EXPECT_LT(source_gone, tic_gone) << each.file;
    EXPECT_LT(tic_gone, trace.size()) << each.file;
    for (const auto& l : trace) {
      EXPECT_FALSE(starts(l, "write(") && l.find("/area0/" + each.file + ">") != std::string::npos)
          << l.substr(0, 100);
    }
  }
}

}  // namespace
