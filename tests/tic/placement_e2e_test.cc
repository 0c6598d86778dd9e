// How a delivered file gets into its area: a hard link where the inbound and the area share a file
// system, looking like a copy; a real copy with COPYONLY, across file systems, for another
// user's file and when KOBRIM_COPY forces one; and a run killed after a hard link, finished by the
// next one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "base/crc32.h"
#include "harness/e2e.h"
#include "harness/platform.h"

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

class PlacementE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    NewCase("first");
  }
  // Moves to a fresh working directory for the next case of a table.
  void NewCase(std::string name) {
    for (char& ch : name) {
      if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    dir_ = root_ + "/" + name;
    fs::create_directories(Path("bin"));
    MakeDir("in");
    MakeDir("area");
    UseFakeRafile();
    env_.erase("KOBRIM_COPY");
  }
  // INBOUND in, KILLTIC, area FOO #12 in `area_dir`, then `extra` lines; one TIC file for
  // F.ZIP with `content`.
  void Deliver(const std::string& content, const Lines& extra = {},
               const std::string& area_dir = "area") {
    Lines lines{"INBOUND", "in", "KILLTIC", "AREA", "FOO", "12", area_dir};
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteConfig(lines);
    Write("in/F.ZIP", content);
    WriteTic("in/F.TIC", {"File F.ZIP", "Area FOO", "Desc The file"});
  }
  // The lines of the file base the stand-in utility keeps.
  Lines FileBase() const {
    Lines lines;
    std::string text = Exists("ra/filebase.txt") ? Read("ra/filebase.txt") : "";
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
      if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
    }
    return lines;
  }
};

// True where the system tells how many names a file has (wine counts one, whatever there are).
bool HardLinkCountsShown() {
  static const bool shown = [] {
    std::string dir = test_platform::MakeTempDir("hard-links");
    { std::ofstream(dir + "/a") << "a"; }
    std::error_code ec;
    fs::create_hard_link(dir + "/a", dir + "/b", ec);
    bool ok = !ec && fs::hard_link_count(dir + "/a", ec) == 2;
    fs::remove_all(dir, ec);
    return ok;
  }();
  return shown;
}

#ifndef _WIN32

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Where the delivered file is placed by a hard link and where by a copy, and that it always looks
// like a new copy: its own time, the usual mode, the running user's.
TEST_F(PlacementE2E, SameFileSystemIsAHardLinkOtherwiseACopyAndBothLookLikeANewCopy) {
  struct Case {
    const char* what;
    Lines extra;       // configuration lines after the area
    const char* copy;  // KOBRIM_COPY, "" for none
    bool linked;       // the area's file is the delivered file itself
  };
  const Case cases[] = {
      {"one file system", {}, "", true},
      {"KOBRIM_COPY=kernel", {}, "kernel", false},
      {"KOBRIM_COPY=blocks", {}, "blocks", false},
      {"KOBRIM_COPY of no known value", {}, "link", true},
  };
  for (const Case& c : cases) {
    NewCase(c.what);
    if (*c.copy) env_["KOBRIM_COPY"] = c.copy;
    Deliver("PK delivered bytes", c.extra);
    std::string in = Path("in/F.ZIP");
    // The mailer left it private and old.
    ASSERT_EQ(chmod(in.c_str(), 0600), 0);
    test_platform::SetFileTime(in, 946684800);  // 2000-01-01
    ino_t delivered = StatOf(in).st_ino;
    time_t before = time(nullptr);

    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << c.what << r.out << r.err;
    EXPECT_FALSE(Exists("in/F.ZIP")) << c.what;
    EXPECT_FALSE(Exists("in/F.TIC")) << c.what;
    EXPECT_EQ(Read("area/F.ZIP"), "PK delivered bytes") << c.what;
    struct stat st = StatOf(Path("area/F.ZIP"));
    EXPECT_EQ(st.st_ino == delivered, c.linked) << c.what;
    EXPECT_EQ(st.st_nlink, 1u) << c.what;
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~CurrentUmask()) << c.what;
    EXPECT_GE(st.st_mtime, before - 1) << c.what;
    EXPECT_EQ(st.st_uid, geteuid()) << c.what;
    EXPECT_EQ(FileBase(), Lines{"12 KOBrim F.ZIP The file"}) << c.what;
    // Nothing of ours is left in the area.
    EXPECT_EQ(List("area"), Lines{"F.ZIP"}) << c.what;
  }
}

// Access-control lists: a hard link would keep the delivered file's own entries (another user
// allowed to write the published file) and miss the area directory's default entries, so the
// file is copied where either is there; a copy gets the area's default entries as any new
// file does, and none of the delivered file's.
TEST_F(PlacementE2E, AFileWithAccessControlEntriesOrAnAreaWithDefaultOnesIsCopied) {
  const char* kSetfacl = "/usr/bin/setfacl";
  if (!fs::exists(kSetfacl)) GTEST_SKIP() << "no setfacl (package acl)";
  struct Case {
    const char* what;
    const char* file_acl;  // setfacl -m for the delivered file, "" for none
    const char* area_acl;  // setfacl -d -m for the area directory, "" for none
    bool linked;
  };
  const Case cases[] = {
      {"no entries", "", "", true},
      {"the file's", "u:nobody:rw", "", false},
      {"the area's default", "", "u:nobody:r", false},
  };
  for (const Case& c : cases) {
    NewCase(c.what);
    Deliver("PK delivered bytes");
    std::string in = Path("in/F.ZIP");
    ino_t delivered = StatOf(in).st_ino;
    if (*c.file_acl && RunProgram(kSetfacl, {"-m", c.file_acl, in}).exit_code != 0) {
      GTEST_SKIP() << "no access-control lists on this file system";
    }
    if (*c.area_acl &&
        RunProgram(kSetfacl, {"-d", "-m", c.area_acl, Path("area")}).exit_code != 0) {
      GTEST_SKIP() << "no access-control lists on this file system";
    }
    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << c.what << r.out << r.err;
    EXPECT_EQ(Read("area/F.ZIP"), "PK delivered bytes") << c.what;
    EXPECT_EQ(StatOf(Path("area/F.ZIP")).st_ino == delivered, c.linked) << c.what;
    char value[256];
    bool own_entries =
        getxattr(Path("area/F.ZIP").c_str(), "system.posix_acl_access", value, sizeof value) > 0;
    EXPECT_EQ(own_entries, *c.area_acl != '\0') << c.what;
    EXPECT_FALSE(Exists("in/F.ZIP")) << c.what;
  }
}

TEST_F(PlacementE2E, CopyOnlyKeepsARealCopyOfItsOwn) {
  Deliver("original bytes", {"COPYONLY"});
  std::string in = Path("in/F.ZIP");
  ASSERT_EQ(chmod(in.c_str(), 0640), 0);
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string area = Path("area/F.ZIP");
  EXPECT_NE(StatOf(in).st_ino, StatOf(area).st_ino);
  EXPECT_EQ(StatOf(in).st_nlink, 1u);
  // The inbound file is as the mailer left it.
  EXPECT_EQ(StatOf(in).st_mode & 07777, 0640u);
  // A change to one never shows in the other.
  { std::ofstream(area, std::ios::binary | std::ios::app) << " changed"; }
  EXPECT_EQ(Read("in/F.ZIP"), "original bytes");
  EXPECT_EQ(Read("area/F.ZIP"), "original bytes changed");
}

// Where a hard link would not look like a copy (another owner, another group than a new file gets,
// another file system), the file is copied.
TEST_F(PlacementE2E, AnotherUsersFileAnotherGroupOrAnotherFileSystemIsCopied) {
  struct Case {
    const char* what;
    bool needs_root;
  };
  for (const Case& c : {Case{"another user's file", true}, Case{"set-group-id area", true},
                        Case{"another file system", false}}) {
    NewCase(c.what);
    if (c.needs_root && geteuid() != 0) {
      std::cout << "skipped case " << c.what << ": needs root to give files away\n";
      continue;
    }
    std::string area_dir = "area";
    std::string shm;
    if (std::string(c.what) == "another file system") {
      char templ[] = "/dev/shm/kobrim-area-XXXXXX";
      if (!fs::is_directory("/dev/shm") || mkdtemp(templ) == nullptr) {
        std::cout << "skipped case " << c.what << ": no /dev/shm\n";
        continue;
      }
      shm = templ;
      if (StatOf(shm).st_dev == StatOf(Path("in")).st_dev) {
        fs::remove_all(shm);
        std::cout << "skipped case " << c.what << ": /dev/shm is on the same file system\n";
        continue;
      }
      area_dir = shm;
    }
    Deliver("bytes", {}, area_dir);
    std::string in = Path("in/F.ZIP");
    if (std::string(c.what) == "another user's file") {
      ASSERT_EQ(chown(in.c_str(), 65534, 65534), 0);
    } else if (std::string(c.what) == "set-group-id area") {
      std::string dir = Path("area");
      ASSERT_EQ(chown(dir.c_str(), 0, 65534), 0);
      ASSERT_EQ(chmod(dir.c_str(), 02775), 0);
    }
    ino_t delivered = StatOf(in).st_ino;
    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << c.what << r.out << r.err;
    std::string placed = (shm.empty() ? Path("area") : shm) + "/F.ZIP";
    struct stat st = StatOf(placed);
    EXPECT_NE(st.st_ino, delivered) << c.what;
    EXPECT_EQ(st.st_uid, geteuid()) << c.what;
    if (std::string(c.what) == "set-group-id area") {
      EXPECT_EQ(st.st_gid, 65534u) << c.what;
    }
    EXPECT_FALSE(Exists("in/F.ZIP")) << c.what;
    if (!shm.empty()) fs::remove_all(shm);
  }
}

// Copies to another file system: what the kernel cannot do between the two (a clone, a kernel
// copy) is asked once per run, not once per file, and the Crc of each copy is checked whatever
// did the copy, over files of one block and of several.
TEST_F(PlacementE2E, CopiesToAnotherFileSystemAskTheKernelOnceAndKeepTheirCrc) {
  const char* strace = "/usr/bin/strace";
  char templ[] = "/dev/shm/kobrim-area-XXXXXX";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace";
  if (!fs::is_directory("/dev/shm") || mkdtemp(templ) == nullptr) GTEST_SKIP() << "no /dev/shm";
  std::string shm = templ;
  if (StatOf(shm).st_dev == StatOf(Path("in")).st_dev) {
    fs::remove_all(shm);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  WriteConfig({"INBOUND", "in", "KILLTIC", "AREA", "FOO", "12", shm});
  struct File {
    std::string name;
    size_t size;
    bool right_crc;
  };
  std::vector<File> files{{"A.ZIP", 0, true},        {"B.ZIP", 100, true},
                          {"C.ZIP", 2621440, true},  {"D.ZIP", 1048576, true},
                          {"E.ZIP", 1048577, false}, {"F.ZIP", 5000, false}};
  for (const auto& f : files) {
    std::string bytes(f.size, '\0');
    for (size_t i = 0; i < f.size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    Write("in/" + f.name, bytes);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", Crc32(bytes) ^ (f.right_crc ? 0u : 1u));
    WriteTic("in/" + f.name.substr(0, 1) + ".TIC",
             {"File " + f.name, "Area FOO", "Desc " + f.name, std::string("Crc ") + crc});
  }
  env_["LSAN_OPTIONS"] = "detect_leaks=0";
  env_["ASAN_OPTIONS"] = "detect_leaks=0";
  RunResult r =
      Wait(Start({}, "traced",
                 {strace, "-f", "-o", Path("trace.txt"), "-e", "trace=ioctl,copy_file_range"}),
           "traced");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(fs::exists(shm + "/" + f.name), f.right_crc);
    EXPECT_EQ(Exists("in/" + f.name), !f.right_crc);
    if (f.right_crc) {
      EXPECT_EQ(fs::file_size(shm + "/" + f.name), f.size);
    }
  }
  int refused_clones = 0, refused_copies = 0;
  std::ifstream trace(Path("trace.txt"));
  for (std::string line; std::getline(trace, line);) {
    bool refused = line.find("= -1 E") != std::string::npos;
    refused_clones += refused && line.find("FICLONE") != std::string::npos;
    refused_copies += refused && line.find("copy_file_range(") != std::string::npos;
  }
  EXPECT_LE(refused_clones, 1);
  EXPECT_LE(refused_copies, 1);
  fs::remove_all(shm);
}

#endif  // _WIN32

// On every system: the file reaches its area, the inbound is emptied, and the area's file has
// the time of the placement.
TEST_F(PlacementE2E, PlacedFileIsInItsAreaWithTheTimeOfPlacement) {
  Deliver("bytes of the file");
  test_platform::SetFileTime(Path("in/F.ZIP"), 946684800);  // 2000-01-01
  auto before = fs::file_time_type::clock::now() - std::chrono::seconds(2);
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(Exists("in/F.ZIP"));
  EXPECT_FALSE(Exists("in/F.TIC"));
  EXPECT_EQ(Read("area/F.ZIP"), "bytes of the file");
  EXPECT_GE(fs::last_write_time(Path("area/F.ZIP")), before);
  EXPECT_EQ(List("area"), Lines{"F.ZIP"});
}

// A run killed after it placed the file by a hard link, before it deleted the inbound name: the
// delivered file has a second name, the one in its area. The next run finishes the placement:
// one name, one file-base line, the inbound name and the TIC file gone. Killed between the hard
// link and its rename, the second name is the dead run's temporary one, which goes.
TEST_F(PlacementE2E, RunKilledAfterAHardLinkIsFinishedByTheNextRun) {
  struct Case {
    const char* what;
    const char* second_name;  // in the area
    bool line_written;        // the list line was written before the kill
  };
  const Case cases[] = {
      {"after the rename", "F.ZIP", false},
      {"after the list line", "F.ZIP", true},
      {"before the rename", ".kobrim-4000000000.tmp", false},
  };
  if (!HardLinkCountsShown()) GTEST_SKIP() << "this system does not count a file's names";
  for (const Case& c : cases) {
    NewCase(c.what);
    Deliver("linked bytes");
    std::error_code ec;
    fs::create_hard_link(Path("in/F.ZIP"), Path(std::string("area/") + c.second_name), ec);
    ASSERT_FALSE(ec) << ec.message();
    if (c.line_written) Write("FOO", "F.ZIP The file\r\n");
    ASSERT_EQ(fs::hard_link_count(Path("in/F.ZIP")), 2u);

    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << c.what << r.out << r.err;
    EXPECT_FALSE(Exists("in/F.ZIP")) << c.what;
    EXPECT_FALSE(Exists("in/F.TIC")) << c.what;
    EXPECT_EQ(List("area"), Lines{"F.ZIP"}) << c.what;
    EXPECT_EQ(Read("area/F.ZIP"), "linked bytes") << c.what;
    EXPECT_EQ(fs::hard_link_count(Path("area/F.ZIP")), 1u) << c.what;
    EXPECT_EQ(FileBase(), Lines{"12 KOBrim F.ZIP The file"}) << c.what;
  }
}

// With COPYONLY set by the next run, a file linked by the killed one is replaced by a copy of
// its own, and the inbound name stays.
TEST_F(PlacementE2E, CopyOnlyAfterAKilledHardLinkingRunGetsACopyOfItsOwn) {
  if (!HardLinkCountsShown()) GTEST_SKIP() << "this system does not count a file's names";
  Deliver("linked bytes", {"COPYONLY"});
  std::error_code ec;
  fs::create_hard_link(Path("in/F.ZIP"), Path("area/F.ZIP"), ec);
  ASSERT_FALSE(ec) << ec.message();
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(fs::hard_link_count(Path("in/F.ZIP")), 1u);
  EXPECT_EQ(fs::hard_link_count(Path("area/F.ZIP")), 1u);
  EXPECT_FALSE(fs::equivalent(Path("in/F.ZIP"), Path("area/F.ZIP")));
  EXPECT_EQ(Read("area/F.ZIP"), "linked bytes");
}

}  // namespace
