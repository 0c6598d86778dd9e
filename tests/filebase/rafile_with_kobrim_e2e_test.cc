// KoBrim with the file-base utility installed beside it: a run that replaces an old release
// keeps FILES.BBS of every area it touched, and a second run replaces an entry again.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
