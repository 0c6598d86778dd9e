// The import and replacement passes reach exactly the areas and files meant: list files of
// wildcard areas known from the configuration, a list file imported only for its own area, a
// replacement in the area its file was placed in, editions of one run replacing each other, and
// the names no replacement may ever reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness/e2e.h"

namespace {

class PassesReachE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    UseFakeRafile();
  }
  void Fresh() {
    TearDown();
    SetUp();
  }
  // KoBrim.cfg: INBOUND in, the extra lines, then the areas as {tag, number, directory}.
  void Configure(const std::vector<std::vector<std::string>>& areas,
                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> lines{"INBOUND", "in"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    for (const auto& a : areas) {
      if (a[2] != ".") MakeDir(a[2]);
      lines.insert(lines.end(), {"AREA", a[0], a[1], a[2]});
    }
    WriteConfig(lines);
  }
  // The log from the line after the start line on.
  // The log after the start line, without the run's closing summary line (the TIC pass tests
  // look at that): the lines of the passes.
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

// Item 1: the list file of a wildcard area is known from the configuration, not from a lookup.
TEST_F(PassesReachE2E, LeftOverListFileOfAWildcardAreaIsImportedWithoutALookup) {
  struct Case {
    const char* what;
    bool other_tic;  // a TIC file for another area, so that the run is not empty
  } cases[] = {{"a run without TIC files", false}, {"a run with a TIC for another area", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Configure({{"UTILS", "3", "areas/utils"}, {"FILES*", "2", "areas/files"}});
    Write("FILES$", "LEFT.ZIP left by a run that was killed\r\n");
    if (c.other_tic) DeliverTic("A.TIC", "UTILS", "TOOL.ZIP");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(RafileRecord(), std::string(c.other_tic ? ".|import 3 UTILS /UKOBrim /ERASE\n" : "") +
                                  ".|import 2 FILES$ /UKOBrim /ERASE\n");
    EXPECT_FALSE(Exists("FILES$"));
    // The start-up listing still shows the tag as configured.
    EXPECT_NE(r.out.find("     AREA: FILES* #2"), std::string::npos) << r.out;
  }
}

// Item 2: a "*" after the first wildcard would name a list file no run ever hands on.
TEST_F(PassesReachE2E, TagWithAStarAfterItsFirstWildcardIsRefusedAtStartUp) {
  struct Case {
    const char* tag;
    bool refused;
  } cases[] = {{"X*Y*", true}, {"X$Y*", true}, {"X*Y$", false}, {"X$$", false}, {"X**", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Fresh();
    Configure({{c.tag, "2", "areas/x"}});
    DeliverTic("A.TIC", "XQ", "NEW.ZIP");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::string tag = c.tag;
    if (c.refused) {
      EXPECT_NE(LogMessages().find("! Warning: KoBrim.cfg line 4: area tag \"" + tag + "\"" +
                                   " is left out: it holds \"*\" after its first wildcard, "
                                   "which its list file's name cannot hold\r\n"),
                std::string::npos)
          << LogMessages();
      EXPECT_NE(LogMessages().find("? A.TIC uses undefined area XQ ?"), std::string::npos);
      EXPECT_EQ(RafileRecord(), "");
      EXPECT_TRUE(Exists("in/NEW.ZIP"));
    } else {
      std::string list = "X$" + tag.substr(2);
      EXPECT_EQ(RafileRecord(), ".|import 2 " + list + " /UKOBrim /ERASE\n");
      EXPECT_EQ(Read("areas/x/NEW.ZIP"), "contents of NEW.ZIP");
    }
  }
}

// Item 3: a tag longer than ten characters reaches a wildcard area; its kill goes there too,
// not to the area whose tag is its first ten characters.
TEST_F(PassesReachE2E, KillGoesToTheAreaTheFileWasPlacedIn) {
  Configure({{"GENERAL_FI", "5", "areas/five"}, {"GEN*", "6", "areas/six"}});
  Write("areas/five/OLD.ZIP", "old in five");
  Write("areas/six/OLD.ZIP", "old in six");
  DeliverTic("A.TIC", "GENERAL_FILES", "NEW.ZIP", "OLD.ZIP");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Read("areas/six/NEW.ZIP"), "contents of NEW.ZIP");
  EXPECT_EQ(RafileRecord(), ".|kill OLD.ZIP 6\n.|import 6 GEN$ /UKOBrim /ERASE\n");
}

// Item 4: two areas whose tags cut to one list file name; only the first ever receives files.
TEST_F(PassesReachE2E, ListFileIsNeverImportedIntoATwinArea) {
  Configure({{"GENERAL_FILES", "5", "areas/five"}, {"GENERAL_FIXES", "6", "areas/six"}});
  Write("GENERAL_FI", "NEW.ZIP About NEW.ZIP\r\n");
  Write("areas/five/NEW.ZIP", "new");
  // A utility that fails and leaves the list file where it is.
  std::remove(Path("ra/Rafile.exe").c_str());
  UseStandin("ra/Rafile.exe", {{"record", Path("ra/seen")}, {"name", "Rafile"}, {"exit", "1"}});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Read("ra/seen"), "Rafile import 5 GENERAL_FI /UKOBrim /ERASE\n");
  EXPECT_TRUE(Exists("GENERAL_FI"));
  EXPECT_NE(LogMessages().find("area tag GENERAL_FIXES has the list file GENERAL_FI of area "
                               "GENERAL_FI, which takes all its TIC files; it never receives a "
                               "file\r\n"),
            std::string::npos)
      << LogMessages();
}

// Items 5 and 6 with the file-base utility installed with KoBrim, which keeps FILES.BBS.
class ReplacementsWithUtility : public PassesReachE2E {
 protected:
  void SetUp() override {
    PassesReachE2E::SetUp();
    UseFilebaseUtility();
  }
};

// Item 5: editions of one file arriving in one run replace each other in turn; only the last
// stays, and the replaced ones leave no entry.
TEST_F(ReplacementsWithUtility, EditionsOfOneRunReplaceEachOtherInTurn) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;
  } cases[] = {{"one area", {}}, {"REPLACEALL", {"REPLACEALL"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    UseFilebaseUtility();
    Configure({{"NODES", "12", "areas/nodes"}, {"OTHER", "13", "areas/other"}}, c.extra);
    Write("areas/nodes/NODEDIFF.A05", "edition 5");
    Write("areas/nodes/FILES.BBS", "NODEDIFF.A05  Nodediff 5\r\n");
    Write("areas/other/OTHER.ZIP", "other");
    Write("areas/other/FILES.BBS", "OTHER.ZIP     Other\r\n");
    DeliverTic("A.TIC", "NODES", "NODEDIFF.A12", "NODEDIFF.*");
    DeliverTic("B.TIC", "NODES", "NODEDIFF.A19", "NODEDIFF.*");
    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(List("areas/nodes"), (std::vector<std::string>{"FILES.BBS", "NODEDIFF.A19"}));
    EXPECT_EQ(Read("areas/nodes/FILES.BBS"), "NODEDIFF.A19 About NODEDIFF.A19\r\n");
    EXPECT_EQ(Read("areas/other/FILES.BBS"), "OTHER.ZIP     Other\r\n");
    EXPECT_FALSE(Exists("NODES"));
    std::string log = LogMessages();
    std::string expected =
        "+ Import NODEDIFF.A12 About NODEDIFF.A12\r\n- Replaces: NODEDIFF.*\r\n"
        "+ Import NODEDIFF.A19 About NODEDIFF.A19\r\n- Replaces: NODEDIFF.*\r\n"
        "- Replaced old file: NODEDIFF.A05\r\n"
        "+ RAFile ran on AREA NODES successfully.\r\n"
        "- Replaced old file: NODEDIFF.A12\r\n";
    EXPECT_EQ(log, expected);
  }
}

// Item 5 with the recording stand-in: the older edition is killed by name before the import,
// the earlier edition of the run by name after it.
TEST_F(PassesReachE2E, EditionsOfOneRunAreKilledByNameAfterTheirImport) {
  Configure({{"NODES", "12", "areas/nodes"}});
  Write("areas/nodes/NODEDIFF.A05", "edition 5");
  DeliverTic("A.TIC", "NODES", "NODEDIFF.A12", "NODEDIFF.*");
  DeliverTic("B.TIC", "NODES", "NODEDIFF.A19", "NODEDIFF.*");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(RafileRecord(),
            ".|kill NODEDIFF.A05 12\n.|import 12 NODES /UKOBrim /ERASE\n"
            ".|kill NODEDIFF.A12 12\n");
}

// Item 6: with REPLACEALL, a file replacing its own name stays in its area and goes from the
// others.
TEST_F(ReplacementsWithUtility, ReplaceAllWithASameNameUpdateKeepsTheNewFileOnly) {
  Configure({{"UTILS", "12", "areas/utils"},
             {"MIRROR", "13", "areas/mirror"},
             {"SAME", "14", "areas/utils"},
             {"EMPTY", "15", "areas/empty"}},
            {"REPLACEALL"});
  Write("areas/utils/FOO.ZIP", "old foo");
  Write("areas/utils/FILES.BBS", "FOO.ZIP       Old foo\r\n");
  Write("areas/mirror/foo.zip", "old foo mirrored");
  Write("areas/mirror/FILES.BBS", "foo.zip       Old foo\r\n");
  DeliverTic("A.TIC", "UTILS", "FOO.ZIP", "FOO.ZIP");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Read("areas/utils/FOO.ZIP"), "contents of FOO.ZIP");
  EXPECT_EQ(Read("areas/utils/FILES.BBS"), "FOO.ZIP      About FOO.ZIP\r\n");
  EXPECT_FALSE(Exists("areas/mirror/foo.zip"));
  EXPECT_EQ(Read("areas/mirror/FILES.BBS"), "");
  EXPECT_EQ(LogMessages(),
            "+ Import FOO.ZIP About FOO.ZIP\r\n- Replaces: FOO.ZIP\r\n"
            "- Replaced old file: FOO.ZIP\r\n+ RAFile ran on AREA UTILS successfully.\r\n");
}

TEST_F(PassesReachE2E, ReplaceAllWithASameNameUpdateKillsByAreaNumber) {
  Configure({{"UTILS", "12", "areas/utils"}, {"MIRROR", "13", "areas/mirror"}}, {"REPLACEALL"});
  Write("areas/mirror/FOO.ZIP", "old");
  DeliverTic("A.TIC", "UTILS", "FOO.ZIP", "FOO.ZIP");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(RafileRecord(), ".|kill FOO.ZIP 13\n.|import 12 UTILS /UKOBrim /ERASE\n");
  // Without REPLACEALL nothing is killed: the copy has replaced the old file in place.
  Fresh();
  Configure({{"UTILS", "12", "areas/utils"}, {"MIRROR", "13", "areas/mirror"}});
  Write("areas/mirror/FOO.ZIP", "old");
  DeliverTic("A.TIC", "UTILS", "FOO.ZIP", "FOO.ZIP");
  r = Run();
  EXPECT_EQ(RafileRecord(), ".|import 12 UTILS /UKOBrim /ERASE\n");
}

// Whatever the pattern, a replacement never reaches KoBrim's own files, a list
// file, a TIC file, mail, or a file list; what it skips is said in the log.
TEST_F(PassesReachE2E, ReplacementNeverReachesOwnFilesMailTicsOrFileLists) {
  Configure({{"NORMAL", "3", "areas/normal"}, {"HOME", "4", "."}, {"KOB", "5", "areas/kob"}},
            {"REPLACEALL"});
  // The working directory, an area here, holds KoBrim's files; the inbound area mail.
  Write("KOB", "OLD.ZIP left over\r\n");
  Write("KOBXYZ.OLD", "an old release");
  DeliverTic("A.TIC", "NORMAL", "KOBXYZ.TXT", "KOB*");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(Exists("KoBrim.cfg"));
  EXPECT_TRUE(Exists("kobrim.log"));
  EXPECT_EQ(
      RafileRecord(),
      ".|kill KOBXYZ.OLD\n.|import 3 NORMAL /UKOBrim /ERASE\n.|import 5 KOB /UKOBrim /ERASE\n");
  std::string log = LogMessages();
  for (const char* line : {"? Replaces KOB* does not reach ./KOB: a list file of KoBrim's ?\r\n",
                           "? Replaces KOB* does not reach ./KoBrim.cfg: a file of KoBrim's ?\r\n",
                           "? Replaces KOB* does not reach ./kobrim.log: a file of KoBrim's ?\r\n",
                           "- Replaced old file: KOBXYZ.OLD\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
}

TEST_F(PassesReachE2E, ReplacementNeverReachesMailTicFilesOrFileListsInAnyArea) {
  Configure({{"INB", "4", "in"}});
  for (const char* name : {"00010002.MO0", "00010002.TU3", "00010002.PKT", "0001ABCD.TIC",
                           "0001FILE.BBS", "00010001.ZIP"}) {
    Write(std::string("in/") + name, "mail");
  }
  Write("in/FILES.BBS", "list");
  DeliverTic("A.TIC", "INB", "00019999.ZIP", "0001*");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  for (const char* name : {"00010002.MO0", "00010002.TU3", "00010002.PKT", "0001ABCD.TIC"}) {
    EXPECT_TRUE(Exists(std::string("in/") + name)) << name;
  }
  std::string record = RafileRecord();
  EXPECT_EQ(record.find("MO0"), std::string::npos) << record;
  EXPECT_EQ(record.find("PKT"), std::string::npos) << record;
  EXPECT_EQ(record.find("TIC"), std::string::npos) << record;
  EXPECT_NE(record.find(".|kill 00010001.ZIP 4\n.|kill 0001FILE.BBS 4\n"), std::string::npos)
      << record;
  std::string log = LogMessages();
  for (const char* line : {"? Replaces 0001* does not reach in/00010002.MO0: mail ?\r\n",
                           "? Replaces 0001* does not reach in/00010002.PKT: mail ?\r\n",
                           "? Replaces 0001* does not reach in/0001ABCD.TIC: a TIC file ?\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
}

// With the inbound as the working directory, a file named like a list file that
// KoBrim did not write is never imported, and its area's TIC files wait; a list file KoBrim left
// (here: a run whose utility could not be started, as a run killed before its import) is.
class InboundHereE2E : public PassesReachE2E {
 protected:
  void SetUp() override {
    PassesReachE2E::SetUp();
    MakeDir("bar.area");
    WriteConfig({"INBOUND", ".", "KILLTIC", "AREA", "BAR", "13", "bar.area"});
  }
  void DeliverHere(const std::string& tic, const std::string& file) {
    WriteTic(tic, {"Area BAR", "File " + file, "Desc About " + file});
    Write(file, "contents of " + file);
  }
};

TEST_F(InboundHereE2E, DeliveredFileNamedLikeAListFileIsNeverImported) {
  Write("BAR", "EVIL.ZIP Injected entry\r\n");
  DeliverHere("A.TIC", "GOOD.ZIP");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(RafileRecord(), "");
  EXPECT_EQ(Read("BAR"), "EVIL.ZIP Injected entry\r\n");
  EXPECT_TRUE(Exists("A.TIC"));
  EXPECT_TRUE(Exists("GOOD.ZIP"));
  EXPECT_FALSE(Exists("bar.area/GOOD.ZIP"));
  EXPECT_EQ(LogMessages(),
            "? BAR in the working directory was not written by KoBrim as a list file: its area's "
            "TIC files wait until it is removed ?\r\n");
  // Once it is gone, the TIC file is done.
  std::remove(Path("BAR").c_str());
  r = Run();
  EXPECT_EQ(RafileRecord(), ".|import 13 BAR /UKOBrim /ERASE\n");
  EXPECT_EQ(Read("ra/filebase.txt"), "13 KOBrim GOOD.ZIP About GOOD.ZIP\n");
  EXPECT_EQ(List(".kobrim-lists"), std::vector<std::string>{});
}

TEST_F(InboundHereE2E, ListFileLeftByAnEarlierRunIsImportedAndOnlyThatOne) {
  DeliverHere("A.TIC", "GOOD.ZIP");
  std::string ra = env_["RA"];
  env_["RA"] = Path("nowhere");  // the utility cannot be started: the list file stays
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Read("BAR"), "GOOD.ZIP About GOOD.ZIP\r\n");
  env_["RA"] = ra;
  r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(RafileRecord(), ".|import 13 BAR /UKOBrim /ERASE\n");
  EXPECT_EQ(Read("ra/filebase.txt"), "13 KOBrim GOOD.ZIP About GOOD.ZIP\n");
  EXPECT_EQ(List(".kobrim-lists"), std::vector<std::string>{});
  // A file of that name delivered afterwards is not taken for it.
  Write("BAR", "EVIL.ZIP Injected entry\r\n");
  r = Run();
  EXPECT_EQ(RafileRecord(), ".|import 13 BAR /UKOBrim /ERASE\n");
  EXPECT_EQ(Read("ra/filebase.txt"), "13 KOBrim GOOD.ZIP About GOOD.ZIP\n");
}

// The utility installed with KoBrim writes the lines it cannot take back as a new file: that is
// still KoBrim's list, handed on again at the next run.
TEST_F(InboundHereE2E, ListTheUtilityWroteBackStaysKoBrims) {
  UseFilebaseUtility();
  DeliverHere("A.TIC", "GOOD.ZIP");
  DeliverHere("B.TIC", "GONE.ZIP");
  std::string ra = env_["RA"];
  env_["RA"] = Path("nowhere");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::remove(Path("bar.area/GONE.ZIP").c_str());  // its line can no longer be taken
  env_["RA"] = ra;
  r = Run();
  EXPECT_EQ(Read("BAR"), "GONE.ZIP About GONE.ZIP\r\n");
  EXPECT_NE(LogMessages().find("! RAFile ended with exit code 1 on AREA BAR !"), std::string::npos)
      << LogMessages();
  Write("bar.area/GONE.ZIP", "back");
  r = Run();
  EXPECT_NE(LogMessages().find("+ RAFile ran on AREA BAR successfully."), std::string::npos)
      << LogMessages();
  EXPECT_FALSE(Exists("BAR"));
}

}  // namespace
