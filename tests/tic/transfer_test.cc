// Placing a delivered file: the copy in blocks or by the kernel, the hard link, and what is left
// behind when something fails.
// POSIX only: needs fork and a file-size limit (setrlimit) for the full disk, and POSIX modes.
#ifndef _WIN32
#include "tic/transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "base/fatal.h"
#include "harness/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const CopyMethod kMethods[] = {CopyMethod::kBlocks, CopyMethod::kKernel, CopyMethod::kAuto};

const char* Name(CopyMethod m) {
  return m == CopyMethod::kBlocks ? "blocks" : m == CopyMethod::kKernel ? "kernel" : "auto";
}

// Bytes that differ from block to block, so a block written twice or skipped shows.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 8192) & 0xFF);
  return s;
}

class TicTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ + "/in");
    fs::create_directories(dir_ + "/area");
  }

  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  std::string Write(const std::string& rel, const std::string& bytes) {
    std::ofstream(Path(rel), std::ios::binary) << bytes;
    return Path(rel);
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& rel) const { return fs::exists(Path(rel)); }
  // The DOS error number `step` ends the run with, or 0.
  template <typename F>
  static int FatalCode(F step) {
    try {
      step();
    } catch (const FatalError& e) {
      return e.code();
    }
    return 0;
  }
  // Places the file `source` at `dest` as a run does: opened to be read with write access (a
  // read-only delivered file is refused with 5), then PlaceFile.
  static Placement Place(const std::string& source, const std::string& dest,
                         CopyMethod method = CopyMethod::kAuto, bool keep_source = false) {
    os::File in = os::File::Open(source, os::File::Mode::kReadWithWriteAccess);
    PlaceOptions options;
    options.method = method;
    options.keep_source = keep_source;
    Placement placed = PlaceFile(in, dest, options);
    in.Close();
    return placed;
  }
  // Places a copy in a child process whose files cannot grow beyond `limit` bytes, as on a
  // full disk; gives the placement's result, or nothing when it ended with a fatal error.
  std::optional<Placement> PlaceOnFullDisk(const std::string& source, const std::string& dest,
                                           CopyMethod method, rlim_t limit) {
    pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl {
        limit, limit
      };
      setrlimit(RLIMIT_FSIZE, &rl);
      // A hard link would write no bytes.
      CopyMethod copy = method == CopyMethod::kBlocks ? CopyMethod::kBlocks : CopyMethod::kKernel;
      Placement placed = Placement::kCopied;
      int code = FatalCode([&] { placed = Place(source, dest, copy); });
      _exit(code != 0 ? 255 : static_cast<int>(placed));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return std::nullopt;
    return static_cast<Placement>(WEXITSTATUS(status));
  }

  TempDir tmp_{"transfer"};
  std::string dir_ = tmp_.path();
};

TEST_F(TicTransfer, CopiesEveryByteAroundTheBlockSize) {
  const size_t sizes[] = {
      0, 1, kCopyBlockSize - 1, kCopyBlockSize, kCopyBlockSize + 1, 3 * kCopyBlockSize + 5};
  for (CopyMethod method : kMethods) {
    for (size_t size : sizes) {
      std::string data = Pattern(size);
      Place(Write("in/F.ZIP", data), Path("area/F.ZIP"), method, true);
      EXPECT_EQ(Read("area/F.ZIP"), data) << Name(method) << " " << size;
      EXPECT_EQ(Read("in/F.ZIP"), data) << "the source is only read";
    }
  }
}

TEST_F(TicTransfer, LongerExistingDestinationIsWrittenOverToTheSourceLength) {
  for (CopyMethod method : kMethods) {
    Write("area/F.ZIP", Pattern(3 * kCopyBlockSize));
    Place(Write("in/F.ZIP", "short"), Path("area/F.ZIP"), method, true);
    EXPECT_EQ(Read("area/F.ZIP"), "short") << Name(method);
  }
}

TEST_F(TicTransfer, DestinationCarriesTheTimeOfTheCopyAndPlainAttributes) {
  for (CopyMethod method : kMethods) {
    std::string source = Write("in/F.ZIP", Pattern(100));
    struct timespec old_times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    utimensat(AT_FDCWD, source.c_str(), old_times, 0);
    chmod(source.c_str(), 0640);
    std::remove(Path("area/F.ZIP").c_str());
    time_t before = time(nullptr);
    Place(source, Path("area/F.ZIP"), method, true);
    struct stat st;
    ASSERT_EQ(stat(Path("area/F.ZIP").c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, before - 1) << Name(method);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u) << Name(method);
  }
}

TEST_F(TicTransfer, AHardLinkUnlessTheSourceIsToStayThenAFileOfItsOwn) {
  for (bool keep_source : {false, true}) {
    std::string source = Write("in/F.ZIP", "data");
    std::remove(Path("area/F.ZIP").c_str());
    EXPECT_EQ(Place(source, Path("area/F.ZIP"), CopyMethod::kAuto, keep_source),
              keep_source ? Placement::kCopied : Placement::kHardLinked);
    EXPECT_EQ(Read("area/F.ZIP"), "data");
    struct stat in_st, area_st;
    ASSERT_EQ(stat(source.c_str(), &in_st), 0);
    ASSERT_EQ(stat(Path("area/F.ZIP").c_str(), &area_st), 0);
    EXPECT_EQ(in_st.st_ino == area_st.st_ino, !keep_source) << keep_source;
    std::remove(source.c_str());
  }
}

TEST_F(TicTransfer, FailuresEndTheRunAndKeepTheSource) {
  struct Case {
    const char* what;
    std::string dest;
    mode_t source_mode;
    int code;
  } cases[] = {
      {"read-only source (opened for writing too)", "area/F.ZIP", 0444, 5},
      {"missing area directory", "none/F.ZIP", 0644, 3},
      {"read-only destination", "area/RO.ZIP", 0644, 5},
  };
  Write("area/RO.ZIP", "old");
  chmod(Path("area/RO.ZIP").c_str(), 0444);
  for (const auto& c : cases) {
    std::string source = Write("in/F.ZIP", "data");
    chmod(source.c_str(), c.source_mode);
    EXPECT_EQ(FatalCode([&] { Place(source, Path(c.dest)); }), c.code) << c.what;
    EXPECT_EQ(Read("in/F.ZIP"), "data") << c.what;
    EXPECT_FALSE(Exists("area/F.ZIP")) << c.what;
    chmod(source.c_str(), 0644);
  }
  EXPECT_EQ(Read("area/RO.ZIP"), "old");
  EXPECT_EQ(FatalCode([&] { Place(Path("in/NONE.ZIP"), Path("area/NONE.ZIP")); }), 2);
}

TEST_F(TicTransfer, FullDiskRemovesThePartialCopyKeepsTheSourceAndSaysSo) {
  for (CopyMethod method : kMethods) {
    std::string data = Pattern(3 * kCopyBlockSize + 5);
    std::string source = Write("in/F.ZIP", data);
    EXPECT_EQ(PlaceOnFullDisk(source, Path("area/F.ZIP"), method, kCopyBlockSize + 100),
              Placement::kNoRoom)
        << Name(method);
    EXPECT_FALSE(Exists("area/F.ZIP")) << Name(method);
    EXPECT_EQ(Read("in/F.ZIP"), data) << Name(method);
  }
}

TEST_F(TicTransfer, SameFileIsNeitherCopiedNorMoved) {
  std::string data = Pattern(kCopyBlockSize + 1);
  std::string source = Write("in/F.ZIP", data);
  const std::string dests[] = {source, Path("in/f.zip"), Path("in/../in/F.ZIP")};
  for (const auto& dest : dests) {
    EXPECT_EQ(Place(source, dest), Placement::kSameFile) << dest;
    EXPECT_EQ(Read("in/F.ZIP"), data) << dest;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("in")), fs::directory_iterator()), 1);
  // A read-only source is refused before anything else is looked at, as in every transfer.
  chmod(source.c_str(), 0444);
  EXPECT_EQ(FatalCode([&] { Place(source, Path("in/f.zip")); }), 5);
  chmod(source.c_str(), 0644);
  EXPECT_EQ(Read("in/F.ZIP"), data);
}

// A name found free is hard-linked under at once; a file that comes under it after the lookup (the
// cached listing of the area knew nothing of it) is never hard-linked beside or written through: it
// stays whole, the mode the mailer gave is given back, and the placement goes over it as over any
// file found.
TEST_F(TicTransfer, AFileThatComesUnderAFreeNameAfterTheLookupIsPlacedOverNotBeside) {
  Write("area/OTHER.ZIP", "listed");
  // The area's listing is read and kept: the name is free in it.
  ASSERT_EQ(os::FindEntry(Path("area/x.zip")).kind, os::Entry::kNone);
  std::string source = Write("in/F.ZIP", "new bytes");
  chmod(source.c_str(), 0600);
  os::File in = os::File::Open(source, os::File::Mode::kReadWithWriteAccess);
  os::Entry free_name = os::FindEntry(Path("area/F.ZIP"));
  ASSERT_EQ(free_name.kind, os::Entry::kNone);
  Write("area/F.ZIP", "someone else's");
  EXPECT_EQ(os::File::PlaceHardLink(in, free_name), os::File::HardLink::kTaken);
  EXPECT_EQ(Read("area/F.ZIP"), "someone else's");
  struct stat st;
  ASSERT_EQ(stat(source.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);

  // In a placement the name is looked up again and the file put over the one found there.
  EXPECT_EQ(PlaceFile(in, Path("area/F.ZIP")), Placement::kHardLinked);
  EXPECT_EQ(Read("area/F.ZIP"), "new bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("area")), fs::directory_iterator()), 2);
}

}  // namespace

#endif  // _WIN32
