// The run from start to end: banner, log, exit codes, the exit procedure, the terminal.
#include <gtest/gtest.h>

#include <regex>

#include "harness/e2e.h"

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

TEST_F(RunE2E, RaNotSetEndsWithZeroAfterTheConfigurationAndLogsIt) {
  Write("null", "left by a child");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, kStartLine)) << r.out;
  EXPECT_EQ(r.out, "KoBrim version 2.2\n\n" + m.str() +
                       "\n\n ! Environment Variable RA not set ! Please read the DOCS.\n\n");
  EXPECT_EQ(Read("kobrim.log"),
            "\r\n" + m.str() + "\r\n ! Environment Variable RA not set ! Please read the DOCS.\r\n");
  EXPECT_FALSE(Exists("null"));
}

TEST_F(RunE2E, LaterRunsAppendTheirSectionToTheLog) {
  Write("kobrim.log", "old line\r\n");
  Run();
  RunResult r = Run();
  std::string log = Read("kobrim.log");
  EXPECT_EQ(log.rfind("old line\r\n\r\nKoBrim running at ", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1 + 3 * 2);
}

TEST_F(RunE2E, MissingConfigurationEndsWithOneAlsoWhenNamedOnTheCommandLine) {
  Write("null", "");
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"other.cfg"}}) {
    Write("KoBrim.cfg", "");
    std::remove(Path("KoBrim.cfg").c_str());
    Write("null", "");
    RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("\n! Cannot find KOBRIM.CFG. Please read the DOCS !\n\n"), std::string::npos)
        << r.out;
    EXPECT_NE(Read("kobrim.log").find("! Cannot find KOBRIM.CFG. Please read the DOCS !\r\n"),
              std::string::npos);
    EXPECT_FALSE(Exists("null"));
  }
}

TEST_F(RunE2E, ConfigurationNamedOnTheCommandLineIsUsed) {
  std::remove(Path("KoBrim.cfg").c_str());
  Write("my.cfg", CrLf({"INBOUND", "in"}));
  env_["RA"] = Path("ra");
  RunResult r = Run({"my.cfg", "ignored"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Looking for TIC files in in..."), std::string::npos) << r.out;
}

TEST_F(RunE2E, FatalErrorRunsTheExitProcedureOnceAndEndsWithItsNumber) {
  WriteConfig({"INBOUND", "in", "AREA", "FILES", "12x", "in"});
  Write("null", "");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 106);
  EXPECT_EQ(r.err, "Runtime error 106 at read area number 12x.\n");
  EXPECT_FALSE(Exists("null"));
  std::string log = Read("kobrim.log");
  EXPECT_TRUE(std::regex_search(log, kStartLine)) << log;
}

TEST_F(RunE2E, UnwritableLogIsFatalBeforeAnythingElse) {
  MakeDir("kobrim.log");
  Write("null", "");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err, "Runtime error 005 at open kobrim.log.\n");
  EXPECT_FALSE(Exists("null"));
}

TEST_F(RunE2E, ClosedStandardOutputIsAFailedWrite) {
  // A full output device: every console write fails.
  env_["RA"] = Path("ra");
  std::vector<std::string> args;
  RunResult r;
  {
    std::string cmd = std::string(KOBRIM_BINARY) + " >/dev/full";
    r.exit_code = system(("cd '" + dir_ + "' && env -i PATH=/usr/bin:/bin RA=x " + cmd +
                          " 2>" + root_ + "/err").c_str());
  }
  EXPECT_EQ(WEXITSTATUS(r.exit_code), 101);
  EXPECT_EQ(Read(root_ + "/err"), "Runtime error 101 at write standard output.\n");
}

TEST_F(RunE2E, TerminalGetsColoursBellAndGlyphsPipesGetNone) {
  env_.erase("NO_COLOR");
  env_["LANG"] = "C.UTF-8";
  RunResult t = RunOnTerminal();
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_NE(t.out.find("\x1b[0;96mKoBrim version 2.2"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("\a\x1b[0;91m ! Environment Variable RA not set"), std::string::npos);
  EXPECT_NE(t.out.find("\x1b[H\x1b[2J"), std::string::npos);

  RunResult p = Run();
  EXPECT_EQ(p.out.find('\x1b'), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find('\a'), std::string::npos);
}

}  // namespace
