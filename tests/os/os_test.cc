// The POSIX OS layer: case twins, fifos, symbolic links, modes, /bin/sh programs (POSIX only;
// tests/os/os_win32_test.cc holds the Windows layer's cases).
#ifndef _WIN32
#include "os/os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "base/fatal.h"
#include "harness/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each case works inside a fresh directory of its own: TempDir enters it on construction, so a
// relative name given to the os functions, to std::filesystem or to a stream means the same file.
// The directory goes again when the fixture is destroyed, after TearDown.
class OsTest : public ::testing::Test {
 protected:
  // Creates a file whose modification time is `age` seconds in the past.
  void Make(const std::string& name, int age = 0, const std::string& content = "x") {
    // The stream is a temporary that closes at the end of this statement. It has to be closed
    // before utimes, or a later flush would replace the time set below.
    std::ofstream(name) << content;
    // A nonzero age is counted back from the fixed instant 1700000000, so a larger age is an older
    // file whatever the clock says: 30 gives 1699999970. Age 0 leaves the time of writing.
    if (age) {
      struct timeval tv[2];
      tv[0].tv_sec = 1700000000 - age;
      tv[0].tv_usec = 0;
      tv[1] = tv[0];
      utimes(name.c_str(), tv);
    }
  }
  // Declared before dir_, which is initialised from it.
  TempDir tmp_{"os", true};
  std::string dir_ = tmp_.path();
};

TEST_F(OsTest, WildcardSearchIgnoresCaseAndReturnsOldestFirst) {
  fs::create_directory("in");
  Make("in/B.TIC", 30);
  Make("in/a.tic", 10);
  Make("in/C.Tic", 20);
  // The pattern has to cover the whole name, so this one is left out although it contains ".TIC".
  // The next three match by name and are left out for what they are: hidden, a directory, a fifo.
  Make("in/D.TIC.bak", 40);
  Make("in/.hidden.TIC", 50);
  fs::create_directory("in/DIR.TIC");
  mkfifo("in/PIPE.TIC", 0644);
  EXPECT_EQ(os::FindFiles("in/*.TIC", os::Attr::kFile),
            (std::vector<std::string>{"B.TIC", "C.Tic", "a.tic"}));
  Make("in/E.TIC", 10);  // same time as a.tic: ties go by name
  auto found = os::FindFiles("in/*.TIC", os::Attr::kFile);
  ASSERT_EQ(found.size(), 4u);
  // Names compare by character code, so "E.TIC" (E is 69) comes before "a.tic" (a is 97), and the
  // order is B, C, E, a.
  EXPECT_EQ(found[2], "E.TIC");
  // kDirectory adds directories to the files rather than selecting them alone: the four are B, C,
  // E and a. DIR.TIC does not match, as "?" stands for one character.
  EXPECT_EQ(os::FindFiles("in/?.TIC", os::Attr::kDirectory).size(), 4u);
  // A directory that does not exist gives an empty result, not an error.
  EXPECT_EQ(os::FindFiles("nowhere/*.TIC", os::Attr::kFile).size(), 0u);
}

TEST_F(OsTest, ExactNameFirstThenCaseTwin) {
  Make("foo.zip");
  EXPECT_EQ(os::Resolve("FOO.ZIP", os::Attr::kFile), "foo.zip");
  Make("FOO.ZIP");
  EXPECT_EQ(os::Resolve("FOO.ZIP", os::Attr::kFile), "FOO.ZIP");
  // Neither file has exactly this spelling, so either twin will do. The length of seven rules out
  // an empty result without fixing which one is chosen.
  EXPECT_EQ(os::Resolve("Foo.Zip", os::Attr::kFile).size(), 7u);
  fs::create_directory("Area");
  EXPECT_TRUE(os::Exists("AREA", os::Attr::kDirectory));
  EXPECT_FALSE(os::Exists("AREA", os::Attr::kFile));
  EXPECT_TRUE(os::Exists("Area/.", os::Attr::kDirectory));
  EXPECT_FALSE(os::Exists("missing", os::Attr::kDirectory));
}

TEST_F(OsTest, DeleteAndOpenFindCaseTwinsAndKeepTheCacheHonest) {
  Make("readme.txt");
  os::File f = os::File::Open("README.TXT", os::File::Mode::kRead);
  EXPECT_EQ(f.path(), "readme.txt");
  f.Close();
  os::DeleteFile("README.TXT");
  EXPECT_FALSE(fs::exists("readme.txt"));
  // The lookups above may have left a listing of the directory behind; the deleted name must be
  // gone from it too.
  EXPECT_EQ(os::Resolve("README.TXT", os::Attr::kFile), "");
  // A file created behind the program's back is still found.
  Make("Readme.Txt");
  EXPECT_EQ(os::Resolve("README.TXT", os::Attr::kFile), "Readme.Txt");
  // A created file keeps its case twin's name.
  os::File c = os::File::Open("README.txt", os::File::Mode::kCreate);
  EXPECT_EQ(c.path(), "Readme.Txt");
}

TEST_F(OsTest, HiddenAndSystemEntriesAreNeverFound) {
  Make(".hidden");
  fs::create_directory(".hiddendir");
  mkfifo("PIPE", 0644);
  fs::create_symlink("PIPE", "FIFOLINK");
  fs::create_symlink("gone", "DANGLING");
  Make("visible");
  // ".HIDDEN" and "pipe" exist only in another case, so they try the twin search, while the others
  // try the exact name. The two links lead to a fifo and to nothing.
  struct Case {
    const char* name;
  } cases[] = {{".hidden"}, {".HIDDEN"},  {".hiddendir"}, {"PIPE"},
               {"pipe"},    {"FIFOLINK"}, {"DANGLING"}};
  for (const auto& c : cases) {
    for (os::Attr attr : {os::Attr::kFile, os::Attr::kDirectory}) {
      EXPECT_FALSE(os::Exists(c.name, attr)) << c.name;
      EXPECT_EQ(os::Resolve(c.name, attr), "") << c.name;
    }
    EXPECT_FALSE(os::ProgramOnPath(c.name)) << c.name;
    EXPECT_EQ(os::SearchDirList(c.name, "."), "") << c.name;
    // An entry that may not be found is reported as absent with false, and nothing is thrown; the
    // checks after the loop show that such entries were not removed.
    EXPECT_FALSE(os::DeleteIfExists(c.name)) << c.name;
  }
  // The visible file is listed under kDirectory as well, while ".hiddendir" stays out although
  // directories are asked for.
  EXPECT_EQ(os::FindFiles("*", os::Attr::kDirectory), (std::vector<std::string>{"visible"}));
  EXPECT_TRUE(fs::exists(".hidden"));
  EXPECT_TRUE(fs::is_fifo("PIPE"));
}

TEST_F(OsTest, SearchDirListGivesTheNameAsFound) {
  fs::create_directories("a");
  fs::create_directories("b");
  Make("b/File_Id.Diz");
  Make("a/FILE_ID.DIZ");
  Make("Here.Txt");
  fs::create_directory("c");
  fs::create_directory("c/DIR.DIZ");
  // `list` is separated by colons. A name found in a listed directory comes back as that entry, a
  // slash and the spelling on disk, so "file_id.diz" in "b:a" gives "b/File_Id.Diz" although "a"
  // holds a twin.
  struct Case {
    const char* name;
    const char* list;
    const char* found;
  } cases[] = {
      {"here.txt", ".", "Here.Txt"},             // the bare name in the current directory
      {"file_id.diz", "b:a", "b/File_Id.Diz"},   // the first directory of the list that holds it
      {"file_id.diz", "x::a", "a/FILE_ID.DIZ"},  // missing and empty entries are passed over
      {"dir.diz", "c", ""},                      // a directory does not count
      {"none.diz", ".:a:b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(os::SearchDirList(c.name, c.list), c.found) << c.name;
}

TEST_F(OsTest, EnvironmentNamesAreUpperCased) {
  setenv("KOBRIM_TEST_VALUE", "x y", 1);
  // The lower-case name finds the variable because it is upper-cased before the lookup; an unset
  // variable reads as "".
  EXPECT_EQ(os::GetEnv("kobrim_test_value"), "x y");
  unsetenv("KOBRIM_TEST_VALUE");
  EXPECT_EQ(os::GetEnv("KOBRIM_TEST_VALUE"), "");
}

TEST_F(OsTest, ReadOnlyFilesRefuseByteAccessWithError5) {
  Make("ro.zip");
  chmod("ro.zip", 0444);
  try {
    os::File::Open("ro.zip", os::File::Mode::kReadWithWriteAccess);
    // FAIL leaves the test at once, so the read below is tried only after the refusal was seen.
    FAIL() << "opened a read-only file as bytes";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), 5);
    EXPECT_EQ(e.location(), "open ro.zip");
  }
  EXPECT_NO_THROW(os::File::Open("ro.zip", os::File::Mode::kRead));
}

TEST_F(OsTest, FailedOperationsGiveDosNumbers) {
  Make("afile");
  Make("ro.lst");
  chmod("ro.lst", 0444);
  fs::create_directory("adir");
  enum Op { kRead, kCreate, kAppend, kDelete };
  // In these rows 2 is a missing name in an existing directory, 3 a directory part that is missing
  // or is a file, and 5 a refusal. The location spells a file as found on disk ("RO.LST" is
  // reported as "ro.lst"), and appending is reported as "open".
  struct Case {
    Op op;
    const char* path;
    int code;
    const char* location;
  } cases[] = {
      {kRead, "nothing.txt", 2, "open nothing.txt"},
      {kRead, "nodir/nothing.txt", 3, "open nodir/nothing.txt"},
      {kRead, "afile/nothing.txt", 3, "open afile/nothing.txt"},
      {kCreate, "nodir/new.txt", 3, "create nodir/new.txt"},
      {kCreate, "adir", 5, "create adir"},
      {kCreate, "RO.LST", 5, "create ro.lst"},
      {kAppend, "ro.lst", 5, "open ro.lst"},
      {kDelete, "nothing.txt", 2, "delete nothing.txt"},
      {kDelete, "nodir/nothing.txt", 3, "delete nodir/nothing.txt"},
  };
  for (const auto& c : cases) {
    try {
      switch (c.op) {
        case kRead:
          os::File::Open(c.path, os::File::Mode::kRead);
          break;
        case kCreate:
          os::File::Open(c.path, os::File::Mode::kCreate);
          break;
        case kAppend:
          os::File::Open(c.path, os::File::Mode::kAppend);
          break;
        case kDelete:
          os::DeleteFile(c.path);
          break;
      }
      // Reached when the operation did not throw. ADD_FAILURE, unlike FAIL, lets the remaining
      // rows run.
      ADD_FAILURE() << c.path;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.code(), c.code) << c.path;
      EXPECT_EQ(e.location(), c.location) << c.path;
    }
  }
}

// A replacement that cannot be written whole (a file-size limit stands for the full disk) ends
// with 101 at the temporary file and says why; the temporary file is gone and the old contents
// are as they were.
TEST_F(OsTest, ReplacementThatCannotBeWrittenWholeKeepsTheOldFile) {
  Make("LIST.BBS", 0, "old\r\n");
  // The file-size limit and the ignored signal apply to a whole process, so a child takes them on
  // and the test process stays as it was.
  pid_t pid = fork();
  if (pid == 0) {
    // By default SIGXFSZ would end the child at the limit; ignored, it lets the write fail with an
    // error that the code under test can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {
      4096, 4096
    };
    setrlimit(RLIMIT_FSIZE, &rl);
    int code = 0;
    try {
      // 10000 bytes do not fit under the limit of 4096, so the write breaks off partway.
      os::ReplaceFileContents("LIST.BBS", std::string(10000, 'x'));
    } catch (const FatalError& e) {
      code = e.code();
      // The few bytes of this note stay under the limit, and the temporary stream is closed here,
      // because _exit flushes nothing.
      std::ofstream("why") << e.location() << "|" << e.reason();
    }
    // _exit runs no destructors. An ordinary return would let the child's copy of the fixture
    // delete the directory the parent is about to inspect. A code of 0 means that nothing was
    // thrown.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit status has a meaning only when the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  std::ifstream why("why");
  std::string text((std::istreambuf_iterator<char>(why)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "write .LIST.BBS.tmp|file too large");
  std::ifstream list("LIST.BBS", std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "old\r\n");
  EXPECT_FALSE(fs::exists(".LIST.BBS.tmp"));
}

TEST_F(OsTest, SplitPathTheDosWay) {
  // The name ends at the first dot and is cut to 8 characters, the extension to 4 with its dot:
  // "A.B.DIZ" gives "A" and ".B.D". With `member` set, a backslash or colon also ends the
  // directory part. Without it they are plain characters, so "DOC\FILE_ID" is cut to "DOC\FILE".
  struct Case {
    const char* path;
    bool member;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"in/FOO.ZIP", false, "in/", "FOO", ".ZIP"},
      {"LONGERNAME.TEXT", false, "", "LONGERNA", ".TEX"},
      {"A.B.DIZ", false, "", "A", ".B.D"},
      {"DOC\\FILE_ID.DIZ", true, "DOC\\", "FILE_ID", ".DIZ"},
      {"C:FILE_ID.DIZ", true, "C:", "FILE_ID", ".DIZ"},
      {"DOC\\FILE_ID.DIZ", false, "", "DOC\\FILE", ".DIZ"},
      {"noext", false, "", "noext", ""},
  };
  for (const auto& c : cases) {
    os::PathParts p = os::SplitPath(c.path, c.member);
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
}

// Adds a PATH holding nothing but the case's own "bin", so a lookup cannot reach the programs of
// the machine. The scripts still start because they name /bin/sh by its full path.
class BatchTest : public OsTest {
 protected:
  void SetUp() override {
    OsTest::SetUp();
    fs::create_directory("bin");
    // Copied into a string, since setenv may invalidate the pointer getenv gave.
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir_ + "/bin").c_str(), 1);
    setenv("KOBRIM_ADAPTER_DIR", "", 1);
    // Records its arguments, one a line, and says hello on standard output.
    std::ofstream("bin/Tool.EXE") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> args; done\n"
                                     "echo hello\n";
    chmod("bin/Tool.EXE", 0755);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("KOBRIM_ADAPTER_DIR");
    OsTest::TearDown();
  }
  // A file that cannot be opened reads as "", so a missing output shows up as a failed comparison.
  std::string ReadFile(const std::string& name) {
    std::ifstream in(name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string saved_path_;
};

TEST_F(BatchTest, RunsTheDosCommandAndRedirectsLiterally) {
  // A shell would act on the semicolon, the dollar sign and the backquotes. Here they reach the
  // program unchanged within one argument, while the redirection is taken off the line and not
  // passed on.
  std::ofstream("vormid.bat") << "@tool -v in/A;B$(x)`y`.ZIP >Files.$$$\r\n";
  EXPECT_EQ(os::RunBatch("vormid.bat"), 0);
  EXPECT_EQ(ReadFile("Files.$$$"), "hello\n");
  EXPECT_EQ(ReadFile("args"), "-v\nin/A;B$(x)`y`.ZIP\n");
}

TEST_F(BatchTest, LineWithoutLineEndAndSeparateRedirectWord) {
  // The last word counts without a line end, ">" may stand apart from its file name, and "|" and
  // "&" are ordinary characters.
  std::ofstream("vormid.bat") << "@TOOL.exe a|b&c > out.txt";
  EXPECT_EQ(os::RunBatch("vormid.bat"), 0);
  EXPECT_EQ(ReadFile("out.txt"), "hello\n");
  EXPECT_EQ(ReadFile("args"), "a|b&c\n");
}

TEST_F(BatchTest, MissingProgramIsNotStarted) {
  std::ofstream("vormid.bat") << "@nosuch x >Files.$$$\r\n";
  EXPECT_EQ(os::RunBatch("vormid.bat"), 2);
  // The output file must not be created before the program has been found.
  EXPECT_FALSE(fs::exists("Files.$$$"));
  EXPECT_TRUE(os::ProgramOnPath("tool.exe"));
  // ProgramOnPath takes the name as given and adds no extension, whereas a batch line with "tool"
  // does find Tool.EXE.
  EXPECT_FALSE(os::ProgramOnPath("tool"));
  fs::create_directory("bin/arj.exe");
  EXPECT_FALSE(os::ProgramOnPath("arj.exe"));
}

TEST_F(BatchTest, CommandIsFoundAsDosFindsIt) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // programs to make; a name ending in "/" is a directory
    const char* path;                  // PATH, directories relative to the case directory
    const char* line;
    const char* ran;  // the program that ran
  } cases[] = {
      {".COM before .EXE before .BAT",
       {"prog.BAT", "prog.EXE", "prog.COM"},
       "bin",
       "@prog x",
       "prog.COM"},
      {".EXE before .BAT", {"prog.BAT", "prog.EXE"}, "bin", "@prog x", "prog.EXE"},
      {".BAT last", {"prog.BAT"}, "bin", "@prog x", "prog.BAT"},
      {"current directory before PATH", {"bin/prog.COM", "prog.BAT"}, "bin", "@prog x", "prog.BAT"},
      {"PATH in order, each directory with all three extensions",
       {"bin2/prog.COM", "bin/prog.BAT"},
       "bin:bin2",
       "@prog x",
       "bin/prog.BAT"},
      {"adapter directory after PATH",
       {"adapt/prog.COM", "bin2/prog.EXE"},
       "bin2",
       "@prog x",
       "bin2/prog.EXE"},
      {"adapter directory when nowhere else",
       {"adapt/prog.COM"},
       "bin",
       "@prog x",
       "adapt/prog.COM"},
      {"a given extension is looked for as it is",
       {"prog.COM", "bin/prog.exe"},
       "bin",
       "@prog.exe x",
       "bin/prog.exe"},
      {"a directory does not count",
       {"prog.COM/", "bin/prog.EXE"},
       "bin",
       "@prog x",
       "bin/prog.EXE"},
      {"found ignoring case", {"bin3/PROG.com"}, "bin3", "@Prog x", "bin3/PROG.com"},
  };
  for (const auto& c : cases) {
    for (const auto& e : c.entries) {
      if (e.back() == '/') {
        fs::create_directories(e);
        continue;
      }
      if (!fs::path(e).parent_path().empty()) fs::create_directories(fs::path(e).parent_path());
      // Each program writes its own entry name to "ran", which tells afterwards which of several
      // candidates was started.
      std::ofstream(e) << "#!/bin/sh\necho " << e << " > ran\n";
      chmod(e.c_str(), 0755);
    }
    std::string path, rest = c.path;
    // Makes each PATH entry absolute. For "bin:bin2" the loop appends "<dir_>/bin:" and erases
    // four characters; the remaining "bin2" has no colon and is appended after the loop.
    for (size_t colon; (colon = rest.find(':')) != std::string::npos; rest.erase(0, colon + 1)) {
      path += dir_ + "/" + rest.substr(0, colon) + ":";
    }
    path += dir_ + "/" + rest;
    setenv("PATH", path.c_str(), 1);
    // Set for every row, so the rows without an "adapt" entry also run with an adapter directory
    // that offers no program.
    setenv("KOBRIM_ADAPTER_DIR", (dir_ + "/adapt").c_str(), 1);
    std::ofstream("vormid.bat") << c.line << "\r\n";
    EXPECT_EQ(os::RunBatch("vormid.bat"), 0) << c.what;
    EXPECT_EQ(ReadFile("ran"), std::string(c.ran) + "\n") << c.what;
    // Programs left over from one row would be candidates in the next, and an old "ran" could hide
    // that nothing was started.
    for (const auto& e : c.entries) fs::remove(e);
    fs::remove("ran");
  }
}

TEST_F(BatchTest, RunProgramSplitsAtBlanksWithoutAShell) {
  os::ProgramRun run = os::RunProgram("bin/tool.exe", " kill OLD.ZIP;rm 12");
  // The arguments come as one string and are split at blanks: " kill OLD.ZIP;rm 12" gives three,
  // and the semicolon stays inside the second.
  EXPECT_TRUE(run.started());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFile("args"), "kill\nOLD.ZIP;rm\n12\n");
  run = os::RunProgram("bin/none.exe", " x");
  // A program that is not found is reported in the result and not thrown as a FatalError.
  EXPECT_EQ(run.error, 2);
  EXPECT_EQ(run.reason, "not found");
}

// A started program has what a program started from a shell has, whatever the parent holds:
// only the descriptors it was given (standard input from the null device, a batch line's
// redirection as standard output), the default action of the signals KoBrim ignores
// (InitProcess), the signals ignored and blocked that the parent was started with, and none of
// the descriptors the parent opened. (The child runs in the parent's memory until it execs.)
TEST_F(BatchTest, AStartedProgramGetsNoDescriptorOfOursAndTheDefaultSignals) {
  fs::copy_file(std::string(KOBRIM_FAKES_DIR) + "/" + KOBRIM_STANDIN, "bin/state.exe");
  // The path is absolute because one of the runs below has "work" as its directory, and the record
  // must land in the same place.
  std::ofstream("bin/state.exe.standin") << "state=" << dir_ << "/state\n";
  fs::create_directory("work");
  std::ofstream("vormid.bat") << "@state.exe x >Files.$$$\r\n";
  // Descriptors the test process was given without close-on-exec go to every child.
  std::string open = "open 0 1 2";
  // Taken before the file and the lock below are opened, so if either of those reached the child,
  // its number would be an extra one in the record.
  for (int fd = 3; fd < 1024; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC) == 0) open += " " + std::to_string(fd);
  }
  // As KoBrim is set up, started by a caller that ignores SIGHUP and blocks SIGUSR2, with
  // files and a lock of its own open.
  struct sigaction old_pipe, old_xfsz, old_hup;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // SIGPIPE and SIGXFSZ are ignored here but absent from the expected record, so the child must
  // get their default action back. SIGHUP, ignored in the same way, must stay ignored.
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGXFSZ, &ignore, &old_xfsz);
  sigaction(SIGHUP, &ignore, &old_hup);
  sigset_t usr2, old_mask;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigprocmask(SIG_BLOCK, &usr2, &old_mask);
  Make("held.txt");
  os::File held = os::File::Open("held.txt", os::File::Mode::kRead);
  os::Lock lock;
  ASSERT_TRUE(lock.TryAcquire(".held.lock"));
  const std::string expected = open + "\nignored " + std::to_string(SIGHUP) + "\nblocked " +
                               std::to_string(SIGUSR2) + "\ninput null\n";
  struct Case {
    const char* what;
    std::function<bool()> run;
  } cases[] = {
      {"RunProgram", [] { return os::RunProgram("bin/state.exe", " x").started(); }},
      {"RunBatch with a redirection", [] { return os::RunBatch("vormid.bat") == 0; }},
      {"RunBatch in another directory", [] { return os::RunBatch("vormid.bat", "work") == 0; }},
  };
  for (const auto& c : cases) {
    // Without this a run that recorded nothing would pass on the record of the run before.
    fs::remove("state");
    EXPECT_TRUE(c.run()) << c.what;
    EXPECT_EQ(ReadFile("state"), expected) << c.what;
  }
  EXPECT_TRUE(fs::exists("Files.$$$"));
  // The redirection's relative name follows the directory the batch runs in, not that of the
  // caller.
  EXPECT_TRUE(fs::exists("work/Files.$$$"));
  held.Close();
  // The signal mask and actions belong to the whole test process, so later cases and their
  // children would inherit them if they were not put back.
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGXFSZ, &old_xfsz, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
}

}  // namespace

#endif  // _WIN32
