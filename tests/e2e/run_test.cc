// The run from start to end: banner, log, exit codes, the exit procedure, the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>

#include "harness/e2e.h"
#include "harness/platform.h"

namespace {

const std::regex kStartLine("KoBrim running at \\d\\d:\\d\\d:\\d\\d on \\d\\d-\\d\\d-\\d{4}");

class RunE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    WriteConfig({"INBOUND", "in"});
  }
};

TEST_F(RunE2E, RaNotSetEndsWithOneAfterTheConfigurationAndLogsIt) {
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, kStartLine)) << r.out;
  EXPECT_EQ(r.out, "KoBrim version 2.2\n\n" + m.str() +
                       "\n\n ! Environment Variable RA not set ! Please read the DOCS.\n\n");
  EXPECT_EQ(
      Read("kobrim.log"),
      "\r\n" + m.str() + "\r\n ! Environment Variable RA not set ! Please read the DOCS.\r\n");
  // Set but empty, it names no directory either.
  env_["RA"] = "";
  r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find(" ! Environment Variable RA not set ! Please read the DOCS.\n"),
            std::string::npos)
      << r.out;
}

TEST_F(RunE2E, StartLineShowsLocalTimeThenMonthDayAndTheFourDigitYear) {
  SKIP_ON_WINDOWS("the local time comes from the system's time zone, not from TZ");
  // Five and a half hours east of UTC, so that a start line in UTC or with a lost minute shows.
  env_["TZ"] = "KBT-5:30";
  time_t before = time(nullptr);
  RunResult r = Run();
  time_t after = time(nullptr);
  std::set<std::string> expected;
  for (time_t t = before; t <= after; ++t) {
    time_t local = t + 5 * 3600 + 30 * 60;
    struct tm tm = test_platform::UtcTime(local);
    char line[64];
    strftime(line, sizeof line, "KoBrim running at %H:%M:%S on %m-%d-%Y", &tm);
    expected.insert(line);
  }
  std::string log = Read("kobrim.log");
  ASSERT_EQ(log.substr(0, 2), "\r\n") << log;
  std::string start = log.substr(2, log.find("\r\n", 2) - 2);
  EXPECT_EQ(expected.count(start), 1u) << start;
  EXPECT_EQ(r.out.rfind("KoBrim version 2.2\n\n" + start + "\n\n", 0), 0u) << r.out;
}

TEST_F(RunE2E, LaterRunsAppendTheirSectionToTheLog) {
  Write("kobrim.log", "old line\r\n");
  Run();
  RunResult r = Run();
  std::string log = Read("kobrim.log");
  EXPECT_EQ(log.rfind("old line\r\n\r\nKoBrim running at ", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1 + 3 * 2);
}

TEST_F(RunE2E, MissingConfigurationEndsWithOneAndSaysWhereItLooked) {
  struct Case {
    std::vector<std::string> args;
    std::string looked_for;
  } cases[] = {
      {{}, Slashes(dir_) + "/KoBrim.cfg"},
      {{"other.cfg"}, Slashes(dir_) + "/other.cfg"},
      {{"sub/my.cfg"}, Slashes(dir_) + "/sub/my.cfg"},
#ifndef _WIN32  // on Windows a path from the root still gets its drive
      {{"/nonexistent/my.cfg"}, "/nonexistent/my.cfg"},
#endif
  };
  std::remove(Path("KoBrim.cfg").c_str());
  for (const auto& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    const std::string message = "! Cannot find KOBRIM.CFG. Please read the DOCS !";
    const std::string second = "  (looked for " + c.looked_for + ")";
    EXPECT_NE(r.out.find("\n" + message + "\n" + second + "\n\n"), std::string::npos) << r.out;
    std::string log = Slashes(Read("kobrim.log"));
    EXPECT_EQ(log.substr(log.rfind(message)), message + "\r\n" + second + "\r\n") << log;
  }
}

// Asked for help or the version, as the one argument, KoBrim answers and does nothing else: no
// screen clearing, no tone, no log, also where a configuration is at hand.
TEST_F(RunE2E, HelpAndVersionAnswerAndDoNothingElse) {
  UseFakeRafile();
  for (const char* arg : {"--help", "-h", "/?", "--version", "-V"}) {
    SCOPED_TRACE(arg);
    RunResult r = Run({arg});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    if (arg[1] == 'V' || arg[2] == 'v') {
      EXPECT_EQ(r.out, "KoBrim version 2.2\n");
    } else {
      EXPECT_EQ(r.out.rfind("Usage: kobrim [configuration-file]\n", 0), 0u) << r.out;
      for (const char* named :
           {"KoBrim.cfg", "current directory", "kobrim.log", "RA ", "Rafile.exe", "man kobrim"}) {
        EXPECT_NE(r.out.find(named), std::string::npos) << named << "\n" << r.out;
      }
    }
    EXPECT_FALSE(Exists("kobrim.log"));
    EXPECT_TRUE(RafileRecord().empty());
  }
  if (HaveTerminal()) {
    env_.erase("NO_COLOR");
    RunResult t = RunOnTerminal({"--help"});
    EXPECT_EQ(t.exit_code, 0);
    EXPECT_EQ(t.out.find('\x1b'), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find('\a'), std::string::npos) << t.out;
    EXPECT_FALSE(Exists("kobrim.log"));
  }
  // Only as the one argument: with another after it, it names the configuration file.
  RunResult named = Run({"--help", "x"});
  EXPECT_EQ(named.exit_code, 1);
  EXPECT_NE(named.out.find("(looked for " + Slashes(dir_) + "/--help)"), std::string::npos)
      << named.out;
}

TEST_F(RunE2E, ConfigurationNamedOnTheCommandLineIsUsedInFull) {
  std::remove(Path("KoBrim.cfg").c_str());
  env_["RA"] = Path("ra");
  const std::string deep = std::string(60, 'c') + "/" + std::string(30, 'd') + "/";
  struct Case {
    std::string arg;
    std::string inbound;
  } cases[] = {
      {"my.cfg", "in"},
      // 102 characters: DOS cut the name at 79; here a path keeps its full length.
      {deep + "KoBrim.cfg", "in2"},
      {Path(deep + "KoBrim.cfg"), "in2"},
  };
  MakeDir("in2");
  for (const auto& c : cases) {
    Write(c.arg, CrLf({"INBOUND", c.inbound}));
    RunResult r = Run({c.arg, "ignored"});
    EXPECT_EQ(r.exit_code, 0) << c.arg;
    EXPECT_NE(r.out.find("Looking for TIC files in " + c.inbound + "..."), std::string::npos)
        << c.arg << "\n"
        << r.out;
  }
  EXPECT_GT(cases[1].arg.size(), 79u);
}

TEST_F(RunE2E, NullIsDeletedAtEveryKindOfEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> config;  // empty: no configuration file
    bool ra;
    const char* null_name;
    int exit_code;
  } cases[] = {
      {"normal end", {"INBOUND", "in"}, true, "null", 0},
      {"normal end, name in capitals", {"INBOUND", "in"}, true, "NULL", 0},
      {"RA not set", {"INBOUND", "in"}, false, "null", 1},
      {"configuration missing", {}, true, "null", 1},
      {"fatal error", {"INBOUND", "in", "AREA", "FILES", "x", "in"}, true, "null", 106},
  };
  for (const auto& c : cases) {
    std::remove(Path("KoBrim.cfg").c_str());
    if (!c.config.empty()) WriteConfig(c.config);
    if (c.ra) {
      env_["RA"] = Path("ra");
    } else {
      env_.erase("RA");
    }
    Write(c.null_name, "left by a child");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out << r.err;
    EXPECT_FALSE(Exists(c.null_name)) << c.what;
  }
  // Only a file of that name goes.
  MakeDir("null");
  WriteConfig({"INBOUND", "in"});
  EXPECT_EQ(Run().exit_code, 0);
  EXPECT_TRUE(Exists("null"));
}

TEST_F(RunE2E, NologKeepsTheRaMessageOffTheLogAndRemovesTheLog) {
  Write("kobrim.log", "\r\nan earlier run\r\n");
  WriteConfig({"NOLOG", "INBOUND", "in"});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("\n\n ! Environment Variable RA not set ! Please read the DOCS.\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(Exists("kobrim.log"));
}

TEST_F(RunE2E, LongMessageIsCutAt255OnTheConsoleAndInTheLog) {
  const std::string dir(250, 'd');
  WriteConfig({"INBOUND", "in", "AREA", "FILES", "1", dir});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 1);  // RA is not set
  std::string message = ("! FILES uses nonexistant directory " + dir).substr(0, 255);
  EXPECT_NE(r.out.find("\n" + message + "\n\n"), std::string::npos) << r.out;
  EXPECT_NE(Read("kobrim.log").find("\r\n" + message + "\r\n"), std::string::npos);
}

TEST_F(RunE2E, FatalErrorRunsTheExitProcedureOnceAndEndsWithItsNumber) {
  WriteConfig({"INBOUND", "in", "AREA", "FILES", "12x", "in"});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 106);
  EXPECT_EQ(r.err, "Runtime error 106 at read area number 12x.\nnot a number\n");
  std::string log = Read("kobrim.log");
  EXPECT_TRUE(std::regex_search(log, kStartLine)) << log;
}

// The runtime error and its reason are the log's last lines, with the text of standard error,
// wherever it struck.
TEST_F(RunE2E, RuntimeErrorIsTheLastLineOfTheLog) {
  UseFakeRafile();
  MakeDir("files");
  struct Case {
    const char* what;
    std::vector<std::string> config;
    int exit_code;
    std::string error;  // the two lines ("\n" between); "": no log is left
  } cases[] = {
      {"while reading the configuration",
       {"INBOUND", "in", "AREA", "FILES", "1", "files", "AREA", "MORE", "70000", "files"},
       201,
       "Runtime error 201 at area number 70000.\nvalue out of range"},
      {"while placing a file (a read-only delivered file)",
       {"INBOUND", "in", "AREA", "FILES", "1", "files"},
       5,
       "Runtime error 005 at open in/A.ZIP.\nfile is read-only"},
      {"with NOLOG", {"NOLOG", "INBOUND", "in", "AREA", "FILES", "1", "files"}, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(Path("kobrim.log").c_str());
    WriteConfig(c.config);
    WriteTic("in/A.TIC", {"Area FILES", "File A.ZIP", "Desc x"});
    Write("in/A.ZIP", "data");
    chmod(Path("in/A.ZIP").c_str(), 0444);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, c.exit_code);
    if (c.error.empty()) {
      EXPECT_FALSE(Exists("kobrim.log"));
      continue;
    }
    EXPECT_EQ(r.err, c.error + "\n");
    std::string log = Slashes(Read("kobrim.log"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, kStartLine)) << log;
    std::string logged = std::regex_replace(c.error, std::regex("\n"), "\r\n");
    EXPECT_EQ(m.suffix().str(), "\r\n" + logged + "\r\n");
  }
}

TEST_F(RunE2E, UnwritableLogIsFatalBeforeAnythingElse) {
  // A directory, and a fifo that nothing reads (opening it must not wait for a reader).
#ifdef _WIN32
  for (bool fifo : {false}) {  // Windows has no fifos in a directory
#else
  for (bool fifo : {false, true}) {
#endif
    std::remove(Path("kobrim.log").c_str());
    if (fifo) {
#ifndef _WIN32
      ASSERT_EQ(mkfifo(Path("kobrim.log").c_str(), 0644), 0);
#endif
    } else {
      MakeDir("kobrim.log");
    }
    Write("null", "");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 5) << fifo;
#ifdef _WIN32
    EXPECT_EQ(r.err.rfind("Runtime error 005 at open kobrim.log.\n", 0), 0u) << r.err;
#else
    // The reason says what stands under the name.
    EXPECT_EQ(r.err, std::string("Runtime error 005 at open kobrim.log.\n") +
                         (fifo ? "not a regular file\n" : "is a directory\n"))
        << fifo;
#endif
    EXPECT_FALSE(Exists("null")) << fifo;
  }
}

TEST_F(RunE2E, UnwritableStandardOutputIsAFailedWriteAndNeverReachesAFile) {
  UseFakeRafile();
  MakeDir("area");
  WriteConfig({"INBOUND", "in", "AREA", "FOO", "12", "area"});
  struct Case {
    const char* what;
    int (*open_stdout)();  // the descriptor to give as standard output; -1 closes it
    const char* reason;
  } cases[] = {
#ifndef _WIN32  // on Windows only a missing standard output
      {"full device", [] { return open("/dev/full", O_WRONLY); }, "no space left on device"},
      {"pipe without a reader",
       [] {
         int p[2];
         if (pipe(p) != 0) return -1;
         close(p[0]);
         return p[1];
       },
       "broken pipe"},
      {"closed", [] { return -1; }, "bad file descriptor"},
#else
      {"closed", [] { return -1; }, "bad file descriptor"},
#endif
  };
  for (const auto& c : cases) {
    std::remove(Path("kobrim.log").c_str());
    WriteTic("in/A.TIC", {"Area FOO", "File A.ZIP", "Desc x"});
    Write("in/A.ZIP", "data");
    int fd = c.open_stdout();
    RunResult r = RunWithStdout(fd);
#ifndef _WIN32
    if (fd >= 0) close(fd);
#endif
    EXPECT_EQ(r.exit_code, 101) << c.what;
    EXPECT_EQ(r.err, std::string("Runtime error 101 at write standard output.\n") + c.reason + "\n")
        << c.what;
    // The console's lines must not land in the log (a closed standard output would otherwise
    // be taken by the first file opened).
    std::string log = Read("kobrim.log");
    EXPECT_EQ(log.rfind("\r\nKoBrim running at ", 0), 0u) << c.what << "\n" << log;
    EXPECT_EQ(log.find("KoBrim version"), std::string::npos) << c.what << "\n" << log;
    EXPECT_EQ(log.find("Looking for TIC"), std::string::npos) << c.what << "\n" << log;
    // The first console write failed: the run ended before anything was moved.
    EXPECT_EQ(Read("in/A.ZIP"), "data") << c.what;
    EXPECT_TRUE(Exists("in/A.TIC")) << c.what;
    EXPECT_FALSE(Exists("area/A.ZIP")) << c.what;
    EXPECT_EQ(log.find("+ Import"), std::string::npos) << c.what << "\n" << log;
  }
}

// Standard output that fails in the middle of the run (here a file that reaches a file-size
// limit, at a byte chosen from a run without it): the run ends at the first failed write, before
// the next file is moved; what was done before stays done.
TEST_F(RunE2E, StandardOutputThatFailsDuringTheRunStopsItBeforeTheNextMove) {
  SKIP_ON_WINDOWS("needs prlimit");
  if (!std::filesystem::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
  UseFakeRafile();
  MakeDir("area");
  WriteConfig({"INBOUND", "in", "KILLTIC", "AREA", "FOO", "12", "area"});
  auto deliver = [&]() {
    auto t = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 3; ++i) {
      std::string n = std::to_string(i);
      WriteTic("in/T" + n + ".TIC", {"Area FOO", "File F" + n + ".ZIP", "Desc file " + n});
      Write("in/F" + n + ".ZIP", "data " + n);
      std::filesystem::last_write_time(Path("in/T" + n + ".TIC"), t + std::chrono::seconds(i));
    }
  };
  deliver();
  RunResult whole = Run();
  ASSERT_EQ(whole.exit_code, 0) << whole.out;
  for (int i = 0; i < 3; ++i) std::remove(Path("area/F" + std::to_string(i) + ".ZIP").c_str());
  std::remove(Path("kobrim.log").c_str());
  // The limit falls inside the second TIC file's lines, which are shown before it is placed.
  size_t second = whole.out.find("T1.TIC uses area");
  ASSERT_NE(second, std::string::npos) << whole.out;
  deliver();
  RunResult r =
      Wait(Start({}, "limited", {"/usr/bin/prlimit", "--fsize=" + std::to_string(second + 4)}),
           "limited");
  EXPECT_EQ(r.exit_code, 101) << r.out;
  EXPECT_EQ(r.err, "Runtime error 101 at write standard output.\nfile too large\n");
  EXPECT_EQ(Read("area/F0.ZIP"), "data 0");
  for (const char* n : {"1", "2"}) {
    EXPECT_FALSE(Exists(std::string("area/F") + n + ".ZIP")) << n;
    EXPECT_TRUE(Exists(std::string("in/F") + n + ".ZIP")) << n;
    EXPECT_TRUE(Exists(std::string("in/T") + n + ".TIC")) << n;
  }
}

TEST_F(RunE2E, FatalErrorDuringARedMessageLeavesTheTerminalGrey) {
  SKIP_ON_WINDOWS("needs a pseudo-terminal and prlimit");
  env_.erase("NO_COLOR");
  // The log takes the empty line and the start line (44 bytes), then the disk is "full" in the
  // middle of the red message's log line, which is cut off again.
  WriteConfig({"INBOUND", "in", "AREA", "FILES", "1", "nowhere"});
  Write("null", "");
  RunResult t = RunOnTerminal({}, {"/usr/bin/prlimit", "--fsize=50"});
  EXPECT_EQ(t.exit_code, 101) << t.out;
  const std::string red = "\x1b[0;91m! FILES uses nonexistant directory nowhere\r\n";
  const std::string end = "\x1b[0mRuntime error 101 at write kobrim.log.\r\nfile too large\r\n";
  size_t at = t.out.find(red);
  ASSERT_NE(at, std::string::npos) << t.out;
  // Light grey once, by the exit procedure, then nothing but the runtime error line.
  EXPECT_EQ(t.out.substr(at + red.size(), end.size()), end) << t.out;
  EXPECT_EQ(t.out.find('\x1b', at + red.size() + 1), std::string::npos) << t.out;
  EXPECT_FALSE(Exists("null"));
  std::string log = Read("kobrim.log");
  EXPECT_EQ(log.size(), 44u);
  EXPECT_TRUE(std::regex_search(log, kStartLine)) << log;
}

TEST_F(RunE2E, TerminalGetsColoursBellAndGlyphsPipesGetNone) {
  if (!HaveTerminal()) GTEST_SKIP() << "no pseudo-terminal (script) here";
  env_.erase("NO_COLOR");
  env_["LANG"] = "C.UTF-8";
  RunResult t = RunOnTerminal();
  EXPECT_EQ(t.exit_code, 1) << t.out;  // RA is not set
  EXPECT_NE(t.out.find("\x1b[0;96mKoBrim version 2.2"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("\a\x1b[0;91m ! Environment Variable RA not set"), std::string::npos);
  EXPECT_NE(t.out.find("\x1b[H\x1b[2J"), std::string::npos);

  RunResult p = Run();
  EXPECT_EQ(p.out.find('\x1b'), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find('\a'), std::string::npos);
}

}  // namespace
