// KoBrim with the file-base utility installed beside it: a run that replaces an old release
// keeps FILES.BBS of every area it touched, and a second run replaces an entry again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/e2e.h"

namespace {

class RafileWithKoBrim : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    MakeDir("areas/utils");
    MakeDir("areas/nasa");
    UseFilebaseUtility();
    // Under a name of its own: the utility must read the configuration KoBrim was given.
    Write("bbs.cfg", CrLf({"INBOUND", "in", "KILLTIC", "AREA", "UTILS", "12", "areas/utils", "AREA",
                           "NASA", "20", "areas/nasa"}));
  }
  void Deliver(const std::string& tic, const std::string& area, const std::string& file,
               const std::string& desc, const std::string& replaces = "") {
    std::vector<std::string> lines{"Area " + area, "File " + file, "Desc " + desc};
    if (!replaces.empty()) lines.push_back("Replaces " + replaces);
    WriteTic("in/" + tic, lines);
    Write("in/" + file, "contents of " + file + " " + desc);
  }
};

TEST_F(RafileWithKoBrim, ReplacementAndASecondRunKeepFilesBbs) {
  Write("areas/utils/KOBRIM21.ZIP", "old release");
  Write("areas/utils/FILES.BBS", "KOBRIM21.ZIP KoBrim 2.1\r\nOTHER.ZIP    Other\r\n");
  Write("areas/utils/OTHER.ZIP", "other");
  Deliver("KOBRIM22.TIC", "UTILS", "KOBRIM22.ZIP", "KoBrim 2.2 \xaf release", "KOBRIM21.ZIP");
  Deliver("AP1.TIC", "NASA", "AP1.ZIP", "A picture");
  RunResult r = Run({"bbs.cfg"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Read("areas/utils/FILES.BBS"),
            "OTHER.ZIP    Other\r\nKOBRIM22.ZIP KoBrim 2.2 \xaf release\r\n");
  EXPECT_EQ(Read("areas/nasa/FILES.BBS"), "AP1.ZIP      A picture\r\n");
  EXPECT_FALSE(Exists("areas/utils/KOBRIM21.ZIP"));
  EXPECT_EQ(Read("areas/utils/KOBRIM22.ZIP"), "contents of KOBRIM22.ZIP KoBrim 2.2 \xaf release");
  EXPECT_FALSE(Exists("UTILS")) << "the list file is imported and erased";
  EXPECT_FALSE(Exists("NASA"));
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
  std::string log = Read("kobrim.log");
  for (const char* line :
       {"- Replaced old file: KOBRIM21.ZIP\r\n", "+ RAFile ran on AREA UTILS successfully.\r\n",
        "+ RAFile ran on AREA NASA successfully.\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_NE(r.out.find("Rafile: kill KOBRIM21.ZIP in areas/utils: deleted KOBRIM21.ZIP;"),
            std::string::npos)
      << r.out;

  // The same name delivered again: its entry is replaced, not doubled.
  Deliver("KOBRIM22.TIC", "UTILS", "KOBRIM22.ZIP", "KoBrim 2.2 fixed");
  r = Run({"bbs.cfg"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Read("areas/utils/FILES.BBS"),
            "OTHER.ZIP    Other\r\nKOBRIM22.ZIP KoBrim 2.2 fixed\r\n");
  EXPECT_EQ(Read("areas/utils/KOBRIM22.ZIP"), "contents of KOBRIM22.ZIP KoBrim 2.2 fixed");
  EXPECT_EQ(Read("areas/nasa/FILES.BBS"), "AP1.ZIP      A picture\r\n");
  EXPECT_NE(r.out.find("Rafile: import UTILS: 1 file into areas/utils/FILES.BBS (1 replaced)"),
            std::string::npos)
      << r.out;
}

// The list's layout keywords reach the utility that KoBrim starts, a preset and a value
// refining it alike: with FILELISTFOR ENIGMA every DESCRIPT.ION entry ends in 0x04 0xC2.
TEST_F(RafileWithKoBrim, TheListLayoutOfTheConfigurationReachesTheUtility) {
  Write("bbs.cfg", CrLf({"INBOUND", "in", "KILLTIC", "FILELIST", "DESCRIPT.ION", "FILELISTFOR",
                         "ENIGMA", "FILELISTWIDTH", "40", "AREA", "UTILS", "12", "areas/utils"}));
  Deliver("A.TIC", "UTILS", "A.ZIP", "Short");
  Deliver("B.TIC", "UTILS", "B.ZIP", "A description that wraps at forty characters");
  RunResult r = Run({"bbs.cfg"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Read("areas/utils/DESCRIPT.ION"),
            "A.ZIP Short\x04\xc2\r\n"
            "B.ZIP A description that wraps at\\nforty characters\x04\xc2\r\n");
}

// Nodelists and infopacks replace their older editions by a wildcard that matches the new one
// too: the kill takes the old editions and leaves the file it came with for its import.
TEST_F(RafileWithKoBrim, AWildcardReplacesKeepsTheFileItCameWith) {
  Write("areas/utils/NODELIST.Z38", "day 38");
  Write("areas/utils/NODELIST.Z31", "day 31");
  Write("areas/utils/FILES.BBS", "NODELIST.Z31 Nodelist 31\r\nNODELIST.Z38 Nodelist 38\r\n");
  Deliver("NL.TIC", "UTILS", "NODELIST.Z45", "Nodelist 45", "NODELIST.*");
  RunResult r = Run({"bbs.cfg"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(List("areas/utils"), (std::vector<std::string>{"FILES.BBS", "NODELIST.Z45"}));
  EXPECT_EQ(Read("areas/utils/FILES.BBS"), "NODELIST.Z45 Nodelist 45\r\n");
  EXPECT_FALSE(Exists("UTILS"));
  std::string log = Read("kobrim.log");
  for (const char* line :
       {"- Replaces: NODELIST.*\r\n- Replaced old file: NODELIST.Z31\r\n"
        "- Replaced old file: NODELIST.Z38\r\n+ RAFile ran on AREA UTILS successfully.\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// A Replaces value is the old file's whole name, however long (up to the 255 characters a name
// may have): the old release goes from the disk and from FILES.BBS, and a file whose name is
// only the start of the value stays.
TEST_F(RafileWithKoBrim, LongReplacesValuesReachTheOldFileByItsWholeName) {
  const std::string longest = std::string(251, 'r') + ".zip";
  struct Case {
    const char* what;
    std::string old_name;  // in areas/utils, with its entry in FILES.BBS
    std::string replaces;
    bool replaced;
    std::string said;  // a line of the log
  } cases[] = {
      {"a producer's long lower-case name", "my_long_lowercase_release_2023.zip",
       "my_long_lowercase_release_2023.zip", true,
       "- Replaced old file: my_long_lowercase_release_2023.zip"},
      {"a name of 255 characters", longest, longest, true, "- Replaced old file: " + longest},
      {"a wildcard after a long prefix", "my_long_lowercase_release_2023.zip",
       "my_long_lowercase_release_20*.zip", true,
       "- Replaced old file: my_long_lowercase_release_2023.zip"},
      {"a name that only begins like the old one", "KOBRIM21.ZIP", "KOBRIM21.ZIPX", false,
       "! File to Replace areas/utils/KOBRIM21.ZIPX for Area UTILS not found !"},
      {"a value longer than any name", "KOBRIM21.ZIP", "KOBRIM21.ZIP" + std::string(250, 'x'),
       false,
       "? NEW.TIC replaces unsafe name KOBRIM21.ZIP" + std::string(250, 'x') +
           ": is longer than 255 characters ?"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (n++ > 0) {
      TearDown();
      SetUp();
    }
    Write("areas/utils/" + c.old_name, "old release");
    Write("areas/utils/FILES.BBS", c.old_name + " The old release\r\n");
    Deliver("NEW.TIC", "UTILS", "my_long_lowercase_release_2024.zip", "The new release",
            c.replaces);
    RunResult r = Run({"bbs.cfg"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string log = Read("kobrim.log");
    // (A log line keeps its first 255 characters.)
    EXPECT_NE(Slashes(log).find(c.said.substr(0, 250)), std::string::npos) << log;
    std::string new_entry = "my_long_lowercase_release_2024.zip The new release\r\n";
    if (c.replaced) {
      EXPECT_FALSE(Exists("areas/utils/" + c.old_name));
      EXPECT_EQ(Read("areas/utils/FILES.BBS"), new_entry);
    } else {
      EXPECT_EQ(Read("areas/utils/" + c.old_name), "old release");
      EXPECT_EQ(Read("areas/utils/FILES.BBS"), c.old_name + " The old release\r\n" + new_entry);
    }
    EXPECT_TRUE(Exists("areas/utils/my_long_lowercase_release_2024.zip"));
  }
}

// A kill that KoBrim runs in one area is handed that area, and every area in the same directory
// whose list file waits for its import, instead of reading the whole configuration: here a hook
// removes the configuration once the files are placed, 300 more areas are configured, and the
// area OLDS names the directory of UTILS in another spelling. The Replaces kill takes the old
// file and keeps the one that OLDS (left over by a run whose import did not happen) still
// names; the next run's KEEP kill takes the file of the first run.
TEST_F(RafileWithKoBrim, KillsThatKoBrimRunsNeedNoConfigurationAndKeepWaitingFiles) {
  std::vector<std::string> config{"INBOUND", "in",           "KILLTIC", "HOOK",  "AFTER", "UTILS",
                                  "*",       "bin/away.exe", "KEEP",    "UTILS", "*.ZIP", "1"};
  for (int i = 1; i <= 300; ++i) {
    config.insert(config.end(),
                  {"AREA", "P" + std::to_string(i), std::to_string(100 + i), "areas/nasa"});
  }
  config.insert(config.end(),
                {"AREA", "UTILS", "12", "areas/utils", "AREA", "OLDS", "13", "./areas/utils"});
  UseStandin("bin/away.exe", {{"remove", Path("bbs.cfg")}});
  Write("areas/utils/OLD1.ZIP", "old");
  Write("areas/utils/OLD2.ZIP", "waiting");
  Write("areas/utils/FILES.BBS", "OLD1.ZIP     Old one\r\n");
  Write("OLDS", "OLD2.ZIP Waiting for its import\r\n");
  Write("bbs.cfg", CrLf(config));
  Deliver("NEW.TIC", "UTILS", "NEW.ZIP", "The new one", "OLD*.ZIP");
  RunResult r = Run({"bbs.cfg"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(Exists("bbs.cfg")) << "the hook ran";
  EXPECT_EQ(List("areas/utils"), (std::vector<std::string>{"FILES.BBS", "NEW.ZIP", "OLD2.ZIP"}))
      << r.out << r.err;
  EXPECT_EQ(Read("areas/utils/FILES.BBS"),
            "NEW.ZIP      The new one\r\nOLD2.ZIP     Waiting for its import\r\n");
  EXPECT_NE(r.out.find("kept, waiting for their import: OLD2.ZIP (in OLDS)"), std::string::npos)
      << r.out;

  Write("bbs.cfg", CrLf(config));
  Deliver("NEWER.TIC", "UTILS", "NEWER.ZIP", "The newer one");
  r = Run({"bbs.cfg"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(Exists("bbs.cfg"));
  EXPECT_EQ(List("areas/utils"), (std::vector<std::string>{"FILES.BBS", "NEWER.ZIP", "OLD2.ZIP"}))
      << r.out << r.err;
  EXPECT_EQ(Read("areas/utils/FILES.BBS"),
            "OLD2.ZIP     Waiting for its import\r\nNEWER.ZIP    The newer one\r\n");
  EXPECT_NE(Read("kobrim.log")
                .find("- Killed old file NEW.ZIP of area UTILS: not among the "
                      "newest 1"),
            std::string::npos)
      << Read("kobrim.log");
}

}  // namespace
