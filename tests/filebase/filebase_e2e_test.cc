// The closing passes through Rafile.exe: the kill runs for replaced files, then the import runs
// for the areas' list files, with the command lines, the console text and the log they give.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness/e2e.h"
#include "harness/platform.h"

namespace {

struct AreaEntry {
  std::string tag;
  std::string number;
  std::string dir;
};

class FilebaseE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    UseFakeRafile();
  }

  // KoBrim.cfg with INBOUND in, the switch keywords, and the areas (their directories made).
  void Configure(const std::vector<AreaEntry>& areas,
                 const std::vector<std::string>& switches = {}) {
    std::vector<std::string> lines{"INBOUND", "in"};
    lines.insert(lines.end(), switches.begin(), switches.end());
    for (const auto& a : areas) {
      MakeDir(a.dir);
      lines.insert(lines.end(), {"AREA", a.tag, a.number, a.dir});
    }
    WriteConfig(lines);
  }

  // In place of the stand-in Rafile.exe, one named `name` in ra/ that records
  // "<program as started>|<arguments>" in ra/seen; with `kill_dir`, a "kill" removes the file
  // it names from that directory.
  void WriteRecordingScript(const std::string& name, const std::string& kill_dir = "") {
    std::remove(Path("ra/Rafile.exe").c_str());
    std::map<std::string, std::string> settings{{"record", Path("ra/seen")}, {"form", "program"}};
    if (!kill_dir.empty()) settings["kill_dir"] = Path(kill_dir);
    UseStandin("ra/" + name, settings);
  }

  // Starts the next case of a table in a directory of its own.
  void Fresh() {
    TearDown();
    SetUp();
  }

  // The log without its first empty line and the start line, and without the run's closing
  // summary line (the TIC pass tests look at that): the lines of the passes.
  std::string LogMessages() const {
    std::string log = Slashes(Read("kobrim.log"));
    size_t start = log.find("KoBrim running at ");
    if (start != std::string::npos) log = log.substr(log.find('\n', start) + 1);
    size_t summary = log.rfind("+ Placed ");
    if (summary != std::string::npos && (summary == 0 || log[summary - 1] == '\n')) {
      size_t end = log.find('\n', summary);
      log.erase(summary, end == std::string::npos ? std::string::npos : end + 1 - summary);
    }
    return log;
  }
};

// The console from the inbound scan on (the part before it holds the time of the run).
std::string FromScan(const std::string& out) {
  size_t at = out.find("Looking for TIC files");
  return at == std::string::npos ? out : out.substr(at);
}

TEST_F(FilebaseE2E, ImportCommandLines) {
  struct Case {
    const char* what;
    AreaEntry area;
    std::vector<std::string> switches;
    const char* tic_area;
    const char* tag;  // as imported
    const char* record;
    const char* filebase;
  };
  const Case cases[] = {
      {"uploader KOBrim",
       {"UTILS", "12", "areas/utils"},
       {},
       "utils",
       "UTILS",
       ".|import 12 UTILS /UKOBrim /ERASE\n",
       "12 KOBrim NEW.ZIP About NEW.ZIP\n"},
      {"uploader by area",
       {"UTILS", "12", "areas/utils"},
       {"ULBYAREA"},
       "UTILS",
       "UTILS",
       ".|import 12 UTILS /UUTILS /ERASE\n",
       "12 UTILS NEW.ZIP About NEW.ZIP\n"},
      {"number above 32767",
       {"BIG", "40000", "areas/big"},
       {},
       "BIG",
       "BIG",
       ".|import 40000 BIG /UKOBrim /ERASE\n",
       "40000 KOBrim NEW.ZIP About NEW.ZIP\n"},
      {"number 0",
       {"ZERO", "0", "areas/zero"},
       {},
       "ZERO",
       "ZERO",
       ".|import 0 ZERO /UKOBrim /ERASE\n",
       "0 KOBrim NEW.ZIP About NEW.ZIP\n"},
      {"wildcard tag carries $",
       {"FILES*", "5", "areas/files"},
       {"ULBYAREA"},
       "FILESX",
       "FILES$",
       ".|import 5 FILES$ /UFILES$ /ERASE\n",
       "5 FILES$ NEW.ZIP About NEW.ZIP\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Configure({c.area}, c.switches);
    DeliverTic("A.TIC", c.tic_area, "NEW.ZIP");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(RafileRecord(), c.record);
    EXPECT_EQ(Read("ra/filebase.txt"), c.filebase);
    std::string tag = c.tag;
    EXPECT_FALSE(Exists(tag)) << "the stand-in erases the list file it imported";
    EXPECT_EQ(LogMessages(), "+ Import NEW.ZIP About NEW.ZIP\r\n+ RAFile ran on AREA " + tag +
                                 " successfully.\r\n");
    EXPECT_NE(r.out.find("+ Import NEW.ZIP About NEW.ZIP\n\n\n+ RAFile ran on AREA " + tag +
                         " successfully.\n\n"),
              std::string::npos)
        << r.out;
  }
}

TEST_F(FilebaseE2E, RafileFoundIgnoringCaseAndRaUsedAsItStands) {
  struct Case {
    const char* ra;
    const char* name;
    const char* program;  // as started, relative to the case directory
  };
  const Case cases[] = {
      {"ra/", "Rafile.exe", "ra//Rafile.exe"},
      {"ra//", "Rafile.exe", "ra///Rafile.exe"},
      {"ra", "RAFILE.EXE", "ra/RAFILE.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ra);
    Fresh();
    Configure({{"UTILS", "12", "areas/utils"}});
    DeliverTic("A.TIC", "UTILS", "NEW.ZIP");
    WriteRecordingScript(c.name);
    env_["RA"] = dir_ + "/" + c.ra;
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(Slashes(Read("ra/seen")),
              Slashes(dir_) + "/" + c.program + "|import 12 UTILS /UKOBrim /ERASE\n");
    EXPECT_NE(r.out.find("+ RAFile ran on AREA UTILS successfully."), std::string::npos) << r.out;
  }
}

TEST_F(FilebaseE2E, AreasImportedInTableOrderLeftOverListFilesToo) {
  Configure(
      {{"UTILS", "12", "areas/utils"}, {"IDLE", "3", "areas/idle"}, {"GAMES", "7", "areas/games"}});
  // Processed GAMES first; imported in the order of the configuration. IDLE is named by no TIC
  // file, but an earlier run left its list file without importing it: it is imported now.
  DeliverTic("A.TIC", "GAMES", "PONG.ZIP");
  DeliverTic("B.TIC", "UTILS", "TOOL.ZIP");
  DeliverTic("C.TIC", "GAMES", "CHESS.ZIP");
  Write("IDLE", "LEFT.ZIP left from an earlier run\r\n");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(RafileRecord(),
            ".|import 12 UTILS /UKOBrim /ERASE\n"
            ".|import 3 IDLE /UKOBrim /ERASE\n"
            ".|import 7 GAMES /UKOBrim /ERASE\n");
  EXPECT_EQ(Read("ra/filebase.txt"),
            "12 KOBrim TOOL.ZIP About TOOL.ZIP\n"
            "3 KOBrim LEFT.ZIP left from an earlier run\n"
            "7 KOBrim PONG.ZIP About PONG.ZIP\n"
            "7 KOBrim CHESS.ZIP About CHESS.ZIP\n");
  EXPECT_FALSE(Exists("IDLE"));
  EXPECT_EQ(LogMessages(),
            "+ Import PONG.ZIP About PONG.ZIP\r\n"
            "+ Import TOOL.ZIP About TOOL.ZIP\r\n"
            "+ Import CHESS.ZIP About CHESS.ZIP\r\n"
            "+ RAFile ran on AREA UTILS successfully.\r\n"
            "+ RAFile ran on AREA IDLE successfully.\r\n"
            "+ RAFile ran on AREA GAMES successfully.\r\n");

  // A run that finds no TIC file hands a left-over list file on as well.
  Write("IDLE", "LATE.ZIP left again\r\n");
  std::remove(Path("ra/rafile.record").c_str());
  r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(RafileRecord(), ".|import 3 IDLE /UKOBrim /ERASE\n");
  EXPECT_FALSE(Exists("IDLE"));
}

TEST_F(FilebaseE2E, LeftOverListFilesAreFoundAlikeWithFewAndWithManyAreas) {
  // With many areas the working directory is listed once instead of looked at per area: the
  // same list files are handed on, exactly the tags' names (a directory named like a tag, or a
  // case twin where names have case, is no list file).
  for (int areas : {3, 40}) {
    SCOPED_TRACE(areas);
    TearDown();
    SetUp();
    std::vector<AreaEntry> entries;
    for (int i = 1; i <= areas; ++i) {
      std::string n = std::to_string(i);
      entries.push_back({"E" + n, n, "areas/e" + n});
    }
    Configure(entries);
    std::string last = "E" + std::to_string(areas);
    Write("E2", "TWO.ZIP left\r\n");
    Write(last, "LAST.ZIP left\r\n");
    MakeDir("E1");
#ifndef _WIN32
    Write("e1", "TWIN.ZIP not a list file\r\n");
#endif
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(RafileRecord(), ".|import 2 E2 /UKOBrim /ERASE\n.|import " + std::to_string(areas) +
                                  " " + last + " /UKOBrim /ERASE\n");
    EXPECT_TRUE(Exists("e1"));
  }
}

TEST_F(FilebaseE2E, UsedAreaWithoutListFileIsSkippedSilently) {
  Configure({{"UTILS", "12", "areas/utils"}, {"GAMES", "7", "areas/games"}});
  DeliverTic("A.TIC", "UTILS", "TOOL.ZIP");
  // Names GAMES (so it is used) but lacks its Desc line: no list line is written.
  WriteTic("in/B.TIC", {"Area GAMES", "File PONG.ZIP"});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(RafileRecord(), ".|import 12 UTILS /UKOBrim /ERASE\n");
  EXPECT_EQ(FromScan(r.out),
            "Looking for TIC files in in...\n0: A.TIC\n1: B.TIC\n\n"
            "A.TIC uses area UTILS\nFileName: in/TOOL.ZIP\nDescription: About TOOL.ZIP\n"
            "+ Import TOOL.ZIP About TOOL.ZIP\n\n"
            "\n"
            "! B.TIC lacks a description (a Desc or LDesc line); it waits !\n\n"
            "\n"
            "+ RAFile ran on AREA UTILS successfully.\n\n"
            "+ Placed 1 file in 1 area; 1 TIC file waits (1 incomplete)\n\n");
}

TEST_F(FilebaseE2E, RafileMissingGivesOneEmptyLinePerAreaAndSaysSoOnce) {
  Configure({{"UTILS", "12", "areas/utils"}, {"GAMES", "7", "areas/games"}});
  Write("areas/utils/OLD.ZIP", "old");
  DeliverTic("A.TIC", "UTILS", "TOOL.ZIP", "OLD.ZIP");
  DeliverTic("B.TIC", "GAMES", "PONG.ZIP");
  env_["RA"] = Path("nora");
  MakeDir("nora");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const std::string warning = "! Warning: cannot start " + Slashes(Path("nora")) +
                              "/Rafile.exe: not found; old files are not killed, the list files "
                              "stay for the next run";
  EXPECT_EQ(FromScan(r.out),
            "Looking for TIC files in in...\n0: A.TIC\n1: B.TIC\n\n"
            "A.TIC uses area UTILS\nFileName: in/TOOL.ZIP\nDescription: About TOOL.ZIP\n"
            "+ Import TOOL.ZIP About TOOL.ZIP\n\n"
            "- Replaces: OLD.ZIP\n\n"
            "\n"
            "B.TIC uses area GAMES\nFileName: in/PONG.ZIP\nDescription: About PONG.ZIP\n"
            "+ Import PONG.ZIP About PONG.ZIP\n\n" +
                warning +
                "\n\n"
                "\n"
                "\n"
                "+ Placed 2 files in 2 areas\n\n");
  // A utility that could not be started replaced nothing, and the log does not claim it did.
  EXPECT_EQ(LogMessages(),
            "+ Import TOOL.ZIP About TOOL.ZIP\r\n"
            "- Replaces: OLD.ZIP\r\n"
            "+ Import PONG.ZIP About PONG.ZIP\r\n" +
                warning + "\r\n");
  // Nothing ran, so the list files are still there for the next run.
  EXPECT_TRUE(Exists("UTILS"));
  EXPECT_TRUE(Exists("GAMES"));
}

// What the run says for each way the file-base utility can fail, in the place of the lines that
// would say it did its work. The run itself ends with 0 whatever the utility did.
TEST_F(FilebaseE2E, UtilityOutcomes) {
  struct Case {
    const char* what;
    std::string script;  // ra/Rafile.exe; "" for none
    mode_t mode;
    std::vector<std::string> log;  // after the "- Replaces:" line
  };
  const std::string cannot = "! Warning: cannot start ra/Rafile.exe: ";
  const std::string left = "; old files are not killed, the list files stay for the next run";
#ifdef _WIN32
  // The same outcomes of a Windows program: the compiled stand-in ("standin <exit code>"), and
  // a file that is no program. Windows has no signals.
  const Case cases[] = {
      {"works",
       "standin 0",
       0,
       {"- Replaced old file: OLD.ZIP", "+ RAFile ran on AREA UTILS successfully."}},
      {"missing", "", 0, {cannot + "not found" + left}},
      {"not a program", "exit 0\r\n", 0, {cannot + "not a program of this system" + left}},
      {"exit code 3",
       "standin 3",
       0,
       {"! RAFile ended with exit code 3 on old file OLD.ZIP !",
        "! RAFile ended with exit code 3 on AREA UTILS !"}},
  };
#else
  const Case cases[] = {
      {"works",
       "#!/bin/sh\nexit 0\n",
       0755,
       {"- Replaced old file: OLD.ZIP", "+ RAFile ran on AREA UTILS successfully."}},
      {"missing", "", 0, {cannot + "not found" + left}},
      {"not executable", "#!/bin/sh\nexit 0\n", 0644, {cannot + "not executable" + left}},
      {"CR LF line ends",
       "#!/bin/sh\r\nexit 0\r\n",
       0755,
       {cannot + "bad interpreter line \"#!/bin/sh\\r\" (CR LF line ends)" + left}},
      {"interpreter missing",
       "#!/nonexistent/sh\nexit 0\n",
       0755,
       {cannot + "bad interpreter line \"#!/nonexistent/sh\"" + left}},
      {"no #! line",
       "exit 0\n",
       0755,
       {cannot + "not a program: no \"#!\" line and no known format" + left}},
      {"exit code 3",
       "#!/bin/sh\necho database locked\nexit 3\n",
       0755,
       {"! RAFile ended with exit code 3 on old file OLD.ZIP !",
        "! RAFile ended with exit code 3 on AREA UTILS !"}},
      {"killed",
       "#!/bin/sh\nkill -9 $$\n",
       0755,
       {"! RAFile ended by signal 9 on old file OLD.ZIP !",
        "! RAFile ended by signal 9 on AREA UTILS !"}},
  };
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Configure({{"UTILS", "12", "areas/utils"}});
    Write("areas/utils/OLD.ZIP", "old");
    DeliverTic("A.TIC", "UTILS", "NEW.ZIP", "OLD.ZIP");
    std::remove(Path("ra/Rafile.exe").c_str());
    if (c.script.rfind("standin ", 0) == 0) {
      UseStandin("ra/Rafile.exe", {{"exit", c.script.substr(8)}});
    } else if (!c.script.empty()) {
      Write("ra/Rafile.exe", c.script);
      chmod(Path("ra/Rafile.exe").c_str(), c.mode);
    }
    env_["RA"] = "ra";
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0);
    std::string log = "+ Import NEW.ZIP About NEW.ZIP\r\n- Replaces: OLD.ZIP\r\n";
    for (const auto& line : c.log) log += line + "\r\n";
    EXPECT_EQ(LogMessages(), log);
    for (const auto& line : c.log) {
      EXPECT_NE(r.out.find("\n" + line + "\n\n"), std::string::npos) << r.out;
    }
    // None of them removed the list file: the next run hands it on again.
    EXPECT_TRUE(Exists("UTILS"));
  }
}

TEST_F(FilebaseE2E, ReplacementCommandLines) {
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    const char* replaces;
    const char* old_file;  // in areas/utils
    const char* record;
    const char* log_line;
  };
  const Case cases[] = {
      {"in the area",
       {},
       "OLD.ZIP",
       "OLD.ZIP",
       ".|kill OLD.ZIP 12\n",
       "- Replaced old file: OLD.ZIP"},
      {"in every area",
       {"REPLACEALL"},
       "OLD.ZIP",
       "OLD.ZIP",
       ".|kill OLD.ZIP\n",
       "- Replaced old file: OLD.ZIP"},
      {"found ignoring case",
       {},
       "OLD.ZIP",
       "old.zip",
       ".|kill OLD.ZIP 12\n",
       "- Replaced old file: OLD.ZIP"},
      {"wildcard matching a file",
       {},
       "OLD*.ZIP",
       "OLD1.ZIP",
       ".|kill OLD1.ZIP 12\n",
       "- Replaced old file: OLD1.ZIP"},
      {"wildcard matching nothing",
       {},
       "OLD?.ZIP",
       "OLD12.ZIP",
       "",
       "! File to Replace areas/utils/OLD?.ZIP for Area UTILS not found !"},
      {"REPLACEALL still tests the area's directory",
       {"REPLACEALL"},
       "GONE.ZIP",
       "OLD.ZIP",
       "",
       "! File to Replace areas/utils/GONE.ZIP for Area UTILS not found !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Configure({{"UTILS", "12", "areas/utils"}}, c.switches);
    Write(std::string("areas/utils/") + c.old_file, "old");
    DeliverTic("A.TIC", "UTILS", "NEW.ZIP", c.replaces);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(RafileRecord(), c.record + std::string(".|import 12 UTILS /UKOBrim /ERASE\n"));
    EXPECT_EQ(LogMessages(),
              "+ Import NEW.ZIP About NEW.ZIP\r\n- Replaces: " + std::string(c.replaces) + "\r\n" +
                  c.log_line + "\r\n+ RAFile ran on AREA UTILS successfully.\r\n");
    // No console line between the kill run and its report, unlike the import.
    EXPECT_NE(r.out.find("- Replaces: " + std::string(c.replaces) + "\n\n" + c.log_line +
                         "\n\n\n+ RAFile ran"),
              std::string::npos)
        << r.out;
  }
}

// DOS drops trailing blanks from names: "File NEW.ZIP " names NEW.ZIP, and so for Replaces.
TEST_F(FilebaseE2E, TrailingBlanksOfFileAndReplacesAreDropped) {
  Configure({{"UTILS", "12", "areas/utils"}});
  Write("areas/utils/OLD.ZIP", "old");
  WriteTic("in/A.TIC", {"Area UTILS", "File NEW.ZIP  ", "Desc About", "Replaces OLD.ZIP \t"});
  Write("in/NEW.ZIP", "new");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Read("areas/utils/NEW.ZIP"), "new");
  EXPECT_EQ(RafileRecord(), ".|kill OLD.ZIP 12\n.|import 12 UTILS /UKOBrim /ERASE\n");
  EXPECT_EQ(LogMessages(),
            "+ Import NEW.ZIP About\r\n- Replaces: OLD.ZIP\r\n- Replaced old file: OLD.ZIP\r\n"
            "+ RAFile ran on AREA UTILS successfully.\r\n");
}

// The list file is the file of exactly the tag's name, the name the utility is told to import:
// a twin in other letter case, left by something else, is neither written to nor imported.
TEST_F(FilebaseE2E, ListFileIsNamedExactlyLikeTheTag) {
  SKIP_ON_WINDOWS("one directory cannot hold two names that differ in case only");
  Configure({{"UTILS", "12", "areas/utils"}});
  Write("utils", "OTHER.ZIP left by something else\r\n");
  DeliverTic("A.TIC", "UTILS", "NEW.ZIP");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Read("utils"), "OTHER.ZIP left by something else\r\n");
  EXPECT_EQ(RafileRecord(), ".|import 12 UTILS /UKOBrim /ERASE\n");
  EXPECT_EQ(Read("ra/filebase.txt"), "12 KOBrim NEW.ZIP About NEW.ZIP\n");
  EXPECT_FALSE(Exists("UTILS"));

  // With only the twin there, nothing is imported.
  Write("in/B.TIC", CrLf({"Area UTILS", "File B.ZIP"}));
  r = Run();
  EXPECT_EQ(RafileRecord(), ".|import 12 UTILS /UKOBrim /ERASE\n");
}

TEST_F(FilebaseE2E, NotFoundAlertOnTheTerminalIsRedThenGrey) {
  if (!HaveTerminal()) GTEST_SKIP() << "no pseudo-terminal (script) here";
  Configure({{"FOO", "1", "areas/foo"}});
  WriteTic("in/A.TIC", {"Area FOO", "File NEW.ZIP", "Desc New", "Replaces OLD.ZIP"});
  Write("in/NEW.ZIP", "new");
  env_.erase("NO_COLOR");
  RunResult r = RunOnTerminal();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("\a\x1b[0;91m! File to Replace areas/foo/OLD.ZIP for Area FOO "
                       "not found !\r\n\r\n\x1b[0m"),
            std::string::npos)
      << r.out;
}

TEST_F(FilebaseE2E, TwoRequestsForOneFileEachTestItsOwnExistence) {
  Configure({{"UTILS", "12", "areas/utils"}});
  Write("areas/utils/OLD.ZIP", "old");
  DeliverTic("A.TIC", "UTILS", "NEW1.ZIP", "OLD.ZIP");
  DeliverTic("B.TIC", "UTILS", "NEW2.ZIP", "OLD.ZIP");
  // A utility that really removes the file it kills.
  WriteRecordingScript("Rafile.exe", "areas/utils");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  const std::string program = Slashes(dir_) + "/ra/Rafile.exe|";
  EXPECT_EQ(Slashes(Read("ra/seen")),
            program + "kill OLD.ZIP 12\n" + program + "import 12 UTILS /UKOBrim /ERASE\n");
  EXPECT_EQ(LogMessages(),
            "+ Import NEW1.ZIP About NEW1.ZIP\r\n- Replaces: OLD.ZIP\r\n"
            "+ Import NEW2.ZIP About NEW2.ZIP\r\n- Replaces: OLD.ZIP\r\n"
            "- Replaced old file: OLD.ZIP\r\n"
            "! File to Replace areas/utils/OLD.ZIP for Area UTILS not found !\r\n"
            "+ RAFile ran on AREA UTILS successfully.\r\n");
}

TEST_F(FilebaseE2E, ReplacesOnlyInIncompleteTicsRunsNothingAndShowsNoReplacement) {
  Configure({{"UTILS", "12", "areas/utils"}});
  Write("areas/utils/OLD.ZIP", "old");
  WriteTic("in/A.TIC", {"Area UTILS", "File NEW.ZIP", "Replaces OLD.ZIP"});
  Write("in/NEW.ZIP", "new");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(RafileRecord(), "");
  EXPECT_EQ(FromScan(r.out),
            "Looking for TIC files in in...\n0: A.TIC\n\n"
            "! A.TIC lacks a description (a Desc or LDesc line); it waits !\n\n"
            "+ Placed 0 files in 0 areas; 1 TIC file waits (1 incomplete)\n\n");
  EXPECT_EQ(LogMessages(), "! A.TIC lacks a description (a Desc or LDesc line); it waits !\r\n");
  EXPECT_TRUE(Exists("areas/utils/OLD.ZIP"));
  EXPECT_TRUE(Exists("in/A.TIC"));
}

}  // namespace
