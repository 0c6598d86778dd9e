// The file-base utility installed with KoBrim (Rafile.exe), run on its own as KoBrim runs it:
// in a working directory with KoBrim.cfg, list files named like area tags, and area directories
// with their FILES.BBS or DESCRIPT.ION.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "filebase/layout_cases.h"
#include "harness/e2e.h"
#include "harness/platform.h"
#include "os/os.h"

namespace {

// Marks a file that must be absent in tables whose other values are file contents. The leading
// 0x01 byte keeps it apart from the texts expected there, the empty text of an existing file among
// them.
const std::string kGone = "\x01(not there)";

// Gives each test a working directory with an inbound and two area directories. A test then writes
// a configuration or sets the environment, runs the utility as a separate process, and judges it
// by exit code, output and the files left behind.
class RafileUtility : public E2E {
 protected:
  // The base set-up comes first because the directories are made in what it prepares. areas/gone
  // is deliberately not made: the configuration names it, and several cases depend on its absence.
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    MakeDir("areas/utils");
    MakeDir("areas/games");
    UseFilebaseUtility();
  }
  // Starts over in the middle of a test, so that the rows of a table do not see each other's
  // files. Configuration, environment and files of a row have to be set after this call, not
  // before.
  void Fresh() {
    TearDown();
    SetUp();
  }
  // UTILS #12 and GAMES #7, and GONE #9 whose directory does not exist, then `extra` lines.
  void Configure(const std::vector<std::string>& extra = {}) {
    // AREA is followed by three values: tag, number and directory. The expected messages name
    // these tags and numbers, so changing them here means changing the tables as well.
    std::vector<std::string> lines{"INBOUND",     "in",    "AREA", "UTILS",      "12",
                                   "areas/utils", "AREA",  "GONE", "9",          "areas/gone",
                                   "AREA",        "GAMES", "7",    "areas/games"};
    // Extra lines go to the end, which makes an AREA among them a later entry than the three
    // above. The cases on which entry wins rest on this order.
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteConfig(lines);
  }
  // Runs the utility to its end and returns its exit code, standard output and standard error.
  // StartProgram is used instead where a test must act while the utility is running.
  RunResult Rafile(const std::vector<std::string>& args) {
    return RunProgram(env_["RA"] + "/Rafile.exe", args);
  }
};

// Runs every row on directories of its own and compares files, exit code and standard error. Most
// rules of import and kill are pinned here, one per row, with the rule as the row's title.
TEST_F(RafileUtility, Commands) {
  struct Case {
    const char* what;
    // An added AREA for UTILS, 12 in areas/games loses to the first UTILS entry, whereas one for
    // GONE, 9 in areas/games counts, because the first GONE entry is left out for its missing
    // directory.
    std::vector<std::string> config;  // lines after the areas
    // Path, relative to the working directory, to contents. A file at the top level named like a
    // tag is a list file; those under areas/ are the files and lists of an area.
    std::map<std::string, std::string> before;
    // The command and its operands without the program name. An import takes number, list file and
    // switches; a kill takes a name or pattern and, if just one area is meant, its number.
    std::vector<std::string> args;
    // 0 when the command was carried out, 1 when it was refused or left something undone, such as
    // one list line that could not be imported, and 2 for a wrong command line.
    int exit_code;
    // Just the paths named here are compared. A file that must survive has to be listed with its
    // contents, or its loss goes unnoticed.
    std::map<std::string, std::string> after;  // kGone: the file is not there
    // A successful run may have a message too: "kill *" exits with 0 and still reports that it
    // refused FILES.BBS.
    const char* err;                           // part of standard error; "": nothing there
  };
  // An entry with a continuation line. A kill that took just the first line would leave the second
  // behind, and the expected empty list would not match.
  const std::string two_areas_bbs = "KOBRIM21.ZIP Old release\r\n             | of KoBrim\r\n";
  // Twenty more areas (P1 #31 ... P20 #50, in areas/games) before `tail`: enough that a kill
  // looks for their list files in one listing of the working directory.
  auto many_areas = [](std::vector<std::string> tail) {
    std::vector<std::string> lines;
    // Tag and number both follow from the counter, so i = 1 gives P1 with number 31 and i = 20
    // gives P20 with number 50. None of these numbers clashes with those used in the rows.
    for (int i = 1; i <= 20; ++i) {
      lines.insert(lines.end(),
                   {"AREA", "P" + std::to_string(i), std::to_string(30 + i), "areas/games"});
    }
    // The tail comes last, so the areas that matter to the case are found behind the twenty
    // others.
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
  };
#ifdef _WIN32
  // There the file "late" answers to the name LATE, so its line for C.ZIP counts as waiting and
  // the kill must leave C.ZIP with its contents.
  const std::string late_kept = "c";  // "late" is the list file LATE there
#else
  // Where letter case matters, the area LATE has no list file, nothing protects C.ZIP, and the
  // kill takes it along with A.ZIP.
  const std::string late_kept = kGone;  // "late" is another file than LATE
#endif
  // In the first row SAMPLE.TXT from the list becomes "sample.txt   A sample": the spelling comes
  // from the file on disk, the name is padded to twelve columns plus one blank, and blanks at the
  // end of the text go. A replaced entry moves to the end of the list instead of keeping its
  // place. The kill rows also show that a file still named in the list file of its area is spared
  // together with its old entry.
  const Case cases[] = {
      {"import creates FILES.BBS (names padded, CR LF, bytes kept) and erases the list file",
       {},
       {{"areas/utils/KOBRIM22.ZIP", "z"},
        {"areas/utils/sample.txt", "t"},
        {"UTILS", "KOBRIM22.ZIP KoBrim 2.2 \xaf demo  \r\nSAMPLE.TXT A sample\r\n\r\n"}},
       {"import", "12", "UTILS", "/UKOBrim", "/ERASE"},
       0,
       {{"areas/utils/FILES.BBS", "KOBRIM22.ZIP KoBrim 2.2 \xaf demo\r\nsample.txt   A sample\r\n"},
        {"UTILS", kGone}},
       ""},
      {"import replaces an entry of the same name in any case, with its continuation lines",
       {},
       {{"areas/utils/FILES.BBS",
         "Header line\nkobrim22.zip Old text\n             | more old\nOTHER.ZIP    Other\n"},
        {"areas/utils/KOBRIM22.ZIP", "z"},
        {"UTILS", "KOBRIM22.ZIP New text\r\n"}},
       {"import", "12", "UTILS", "/UUTILS", "/ERASE"},
       0,
       {{"areas/utils/FILES.BBS", "Header line\r\nOTHER.ZIP    Other\r\nKOBRIM22.ZIP New text\r\n"},
        {"UTILS", kGone}},
       ""},
      {"lines that cannot be imported stay in the list file, the others are imported",
       {},
       {{"areas/utils/A.ZIP", "a"},
        {"secret", "s"},
        {"UTILS", "A.ZIP a\r\nMISSING.ZIP m\r\n../secret p\r\nFILES.BBS x\r\n"}},
       {"import", "12", "UTILS", "/UKOBrim", "/ERASE"},
       1,
       {{"areas/utils/FILES.BBS", "A.ZIP        a\r\n"},
        {"UTILS", "MISSING.ZIP m\r\n../secret p\r\nFILES.BBS x\r\n"}},
       "UTILS line 2: MISSING.ZIP is not in areas/utils; the line stays in UTILS"},
      {"without /ERASE the list file stays",
       {},
       {{"areas/games/PONG.ZIP", "p"}, {"GAMES", "PONG.ZIP Pong\r\n"}},
       {"import", "7", "GAMES", "/UKOBrim"},
       0,
       {{"areas/games/FILES.BBS", "PONG.ZIP     Pong\r\n"}, {"GAMES", "PONG.ZIP Pong\r\n"}},
       ""},
      {"FILELIST DESCRIPT.ION: the name and one blank",
       {"FILELIST", "DESCRIPT.ION"},
       {{"areas/utils/A.ZIP", "a"},
        {"areas/utils/descript.ion", "a.zip old\r\nb.zip B\r\n"},
        {"UTILS", "A.ZIP new\r\n"}},
       {"import", "12", "UTILS", "/UKOBrim", "/ERASE"},
       0,
       {{"areas/utils/descript.ion", "b.zip B\r\nA.ZIP new\r\n"},
        {"areas/utils/FILES.BBS", kGone},
        {"UTILS", kGone}},
       ""},
      {"an unknown FILELIST changes nothing",
       {"FILELIST", "FILES.LST"},
       {{"areas/utils/A.ZIP", "a"}, {"UTILS", "A.ZIP a\r\n"}},
       {"import", "12", "UTILS", "/UKOBrim", "/ERASE"},
       1,
       {{"areas/utils/FILES.BBS", kGone}, {"UTILS", "A.ZIP a\r\n"}},
       "FILELIST in KoBrim.cfg is \"FILES.LST\"; it must be FILES.BBS or DESCRIPT.ION"},
      {"an area number that is not configured",
       {},
       {{"UTILS", "A.ZIP a\r\n"}},
       {"import", "13", "UTILS", "/UKOBrim", "/ERASE"},
       1,
       {{"UTILS", "A.ZIP a\r\n"}},
       "no area 13 in KoBrim.cfg"},
      {"an area whose directory is missing is not configured",
       {},
       {{"GONE", "A.ZIP a\r\n"}},
       {"import", "9", "GONE", "/UKOBrim", "/ERASE"},
       1,
       {{"GONE", "A.ZIP a\r\n"}},
       "no area 9 in KoBrim.cfg"},
      {"an entry left out for its missing directory lets a later entry of its tag in",
       {"AREA", "GONE", "9", "areas/games"},
       {{"areas/games/A.ZIP", "a"}, {"GONE", "A.ZIP a\r\n"}},
       {"import", "9", "GONE", "/UKOBrim", "/ERASE"},
       0,
       {{"areas/games/FILES.BBS", "A.ZIP        a\r\n"}, {"GONE", kGone}},
       ""},
      {"an entry left out for its missing directory lets in a later entry of the tag it is cut to",
       {"AREA", "LONGTAGNAME1", "31", "areas/nowhere", "AREA", "LONGTAGNAM", "12", "areas/utils"},
       {{"areas/utils/A.ZIP", "a"}, {"LONGTAGNAM", "A.ZIP a\r\n"}},
       {"import", "12", "LONGTAGNAM", "/UKOBrim", "/ERASE"},
       0,
       {{"areas/utils/FILES.BBS", "A.ZIP        a\r\n"}, {"LONGTAGNAM", kGone}},
       ""},
      {"an area of another number takes its tag from a later entry of the imported number",
       {"AREA", "NEWS", "40", "areas/games", "AREA", "NEWS", "5", "areas/utils"},
       {{"areas/utils/A.ZIP", "a"}, {"NEWS", "A.ZIP a\r\n"}},
       {"import", "5", "NEWS", "/UKOBrim", "/ERASE"},
       1,
       {{"areas/utils/FILES.BBS", kGone}, {"NEWS", "A.ZIP a\r\n"}},
       "no area 5 in KoBrim.cfg"},
      {"the first entry of the number and tag is the area; later ones and others do not count",
       {"AREA", "UTILS", "12", "areas/games", "AREA", "OTHER", "12", "areas/nowhere"},
       {{"areas/utils/A.ZIP", "a"}, {"UTILS", "A.ZIP a\r\n"}},
       {"import", "12", "UTILS", "/UKOBrim", "/ERASE"},
       0,
       {{"areas/utils/FILES.BBS", "A.ZIP        a\r\n"},
        {"areas/games/FILES.BBS", kGone},
        {"UTILS", kGone}},
       ""},
      {"a number whose areas have other tags is named by the first of them that exists",
       {"AREA", "NEWS", "9", "areas/games"},
       {{"GONE", "A.ZIP a\r\n"}},
       {"import", "9", "GONE", "/UKOBrim", "/ERASE"},
       1,
       {{"GONE", "A.ZIP a\r\n"}},
       "area 9 in KoBrim.cfg has the tag NEWS, not GONE"},
      {"a tag that is not the area's",
       {},
       {{"GAMES", "A.ZIP a\r\n"}},
       {"import", "12", "GAMES", "/UKOBrim", "/ERASE"},
       1,
       {{"GAMES", "A.ZIP a\r\n"}},
       "area 12 in KoBrim.cfg has the tag UTILS, not GAMES"},
      {"a list file in another letter case is not taken for the tag's",
       {},
       {{"areas/utils/A.ZIP", "a"}, {"utils", "A.ZIP a\r\n"}},
       {"import", "12", "UTILS", "/UKOBrim", "/ERASE"},
       1,
       {{"utils", "A.ZIP a\r\n"}, {"areas/utils/FILES.BBS", kGone}},
       "no list file UTILS in the working directory"},
      {"a list file name with a directory",
       {},
       {},
       {"import", "12", "../UTILS", "/ERASE"},
       1,
       {},
       "import: ../UTILS is no list file name"},
      {"kill: the file and its entry, in any case, in the numbered area only",
       {},
       {{"areas/utils/KOBRIM21.ZIP", "old"},
        {"areas/utils/FILES.BBS", two_areas_bbs + "KEEP.ZIP     Kept\r\n"},
        {"areas/games/KOBRIM21.ZIP", "old"},
        {"areas/games/FILES.BBS", two_areas_bbs}},
       {"kill", "kobrim21.zip", "12"},
       0,
       {{"areas/utils/KOBRIM21.ZIP", kGone},
        {"areas/utils/FILES.BBS", "KEEP.ZIP     Kept\r\n"},
        {"areas/games/KOBRIM21.ZIP", "old"},
        {"areas/games/FILES.BBS", two_areas_bbs}},
       ""},
      {"kill without a number: every area",
       {},
       {{"areas/utils/KOBRIM21.ZIP", "old"},
        {"areas/utils/FILES.BBS", two_areas_bbs},
        {"areas/games/kobrim21.zip", "old"},
        {"areas/games/FILES.BBS", two_areas_bbs}},
       {"kill", "KOBRIM21.ZIP"},
       0,
       {{"areas/utils/KOBRIM21.ZIP", kGone},
        {"areas/utils/FILES.BBS", ""},
        {"areas/games/kobrim21.zip", kGone},
        {"areas/games/FILES.BBS", ""}},
       ""},
      {"kill with wildcards",
       {},
       {{"areas/utils/A1.ZIP", "1"},
        {"areas/utils/a2.zip", "2"},
        {"areas/utils/A10.ZIP", "10"},
        {"areas/utils/FILES.BBS", "A1.ZIP one\r\nA2.ZIP two\r\nA10.ZIP ten\r\nAX.ZIP gone\r\n"}},
       {"kill", "A?.ZIP", "12"},
       0,
       {{"areas/utils/A1.ZIP", kGone},
        {"areas/utils/a2.zip", kGone},
        {"areas/utils/A10.ZIP", "10"},
        {"areas/utils/FILES.BBS", "A10.ZIP ten\r\n"}},
       ""},
      {"kill spares a file that a list file waits to import, and its entry",
       {},
       {{"areas/utils/NODELIST.Z38", "old"},
        {"areas/utils/nodelist.z45", "new"},
        {"areas/utils/FILES.BBS", "NODELIST.Z38 day 38\r\nNODELIST.Z45 day 45 before\r\n"},
        {"UTILS", "NODELIST.Z45 day 45\r\n"}},
       {"kill", "NODELIST.*", "12"},
       0,
       {{"areas/utils/NODELIST.Z38", kGone},
        {"areas/utils/nodelist.z45", "new"},
        {"areas/utils/FILES.BBS", "NODELIST.Z45 day 45 before\r\n"},
        {"UTILS", "NODELIST.Z45 day 45\r\n"}},
       ""},
      {"kill in every area spares the waiting file in its own area only",
       {},
       {{"areas/utils/A.ZIP", "new"},
        {"areas/games/A.ZIP", "old"},
        {"areas/games/FILES.BBS", "A.ZIP old\r\n"},
        {"UTILS", "A.ZIP new\r\n"}},
       {"kill", "A.ZIP"},
       0,
       {{"areas/utils/A.ZIP", "new"},
        {"areas/games/A.ZIP", kGone},
        {"areas/games/FILES.BBS", ""},
        {"UTILS", "A.ZIP new\r\n"}},
       ""},
      {"kill that matches only a waiting file is done",
       {},
       {{"areas/utils/A1.ZIP", "new"}, {"UTILS", "A1.ZIP new\r\n"}},
       {"kill", "A*.ZIP", "12"},
       0,
       {{"areas/utils/A1.ZIP", "new"}, {"UTILS", "A1.ZIP new\r\n"}},
       ""},
#ifndef _WIN32  // on Windows "utils" is the list file UTILS
      {"a list file in another letter case protects nothing",
       {},
       {{"areas/utils/A1.ZIP", "old"}, {"utils", "A1.ZIP new\r\n"}},
       {"kill", "A*.ZIP", "12"},
       0,
       {{"areas/utils/A1.ZIP", kGone}, {"utils", "A1.ZIP new\r\n"}},
       ""},
#endif
      {"kill of everything never takes the file list",
       {},
       {{"areas/utils/A.ZIP", "a"}, {"areas/utils/FILES.BBS", "A.ZIP a\r\n"}},
       {"kill", "*", "12"},
       0,
       {{"areas/utils/A.ZIP", kGone}, {"areas/utils/FILES.BBS", ""}},
       "kill * in areas/utils: refused FILES.BBS (a file list); these are never killed"},
      {"kill: a name beginning with - is a name",
       {},
       {{"areas/utils/-rf", "r"}, {"areas/utils/KEEP", "k"}},
       {"kill", "-rf", "12"},
       0,
       {{"areas/utils/-rf", kGone}, {"areas/utils/KEEP", "k"}},
       ""},
      {"kill: nothing outside an area directory",
       {},
       {{"secret", "s"}},
       {"kill", "../../secret", "12"},
       1,
       {{"secret", "s"}},
       "kill: ../../secret is not a file name that can be killed"},
      {"kill: the file list by name",
       {},
       {{"areas/utils/FILES.BBS", "A.ZIP a\r\n"}},
       {"kill", "files.bbs", "12"},
       1,
       {{"areas/utils/FILES.BBS", "A.ZIP a\r\n"}},
       "kill: files.bbs is not a file name that can be killed"},
      {"kill: nothing matches",
       {},
       {{"areas/utils/A.ZIP", "a"}},
       {"kill", "B.ZIP", "12"},
       1,
       {{"areas/utils/A.ZIP", "a"}},
       "kill: nothing matches B.ZIP in area 12"},
      {"kill: an entry left out for its missing directory lets a later entry of its tag in",
       {"AREA", "GONE", "12", "areas/games"},
       {{"areas/utils/A.ZIP", "a"}, {"areas/games/A.ZIP", "g"}},
       {"kill", "A.ZIP", "12"},
       0,
       {{"areas/utils/A.ZIP", kGone}, {"areas/games/A.ZIP", kGone}},
       ""},
      {"kill: the tag of an area whose directory is missing names no list file",
       {"AREA", "SPARE", "5", "areas/nowhere"},
       {{"areas/utils/SPARE", "s"}, {"areas/utils/GAMES", "g"}},
       {"kill", "*", "12"},
       0,
       {{"areas/utils/SPARE", kGone}, {"areas/utils/GAMES", "g"}},
       "refused GAMES (the list file of area GAMES)"},
      {"kill: a file another area's list file waits for is kept",
       {"AREA", "NEWS", "5", "areas/utils"},
       {{"areas/utils/A.ZIP", "a"}, {"areas/utils/B.ZIP", "b"}, {"NEWS", "B.ZIP new\r\n"}},
       {"kill", "?.ZIP", "12"},
       0,
       {{"areas/utils/A.ZIP", kGone}, {"areas/utils/B.ZIP", "b"}},
       ""},
      {"kill with many areas configured: a waiting list file is found as it is spelt",
       many_areas({"AREA", "NEWS", "5", "areas/utils", "AREA", "LATE", "6", "areas/utils"}),
       {{"areas/utils/A.ZIP", "a"},
        {"areas/utils/B.ZIP", "b"},
        {"areas/utils/C.ZIP", "c"},
        {"NEWS", "B.ZIP new\r\n"},
        {"late", "C.ZIP new\r\n"}},
       {"kill", "?.ZIP", "12"},
       0,
       {{"areas/utils/A.ZIP", kGone}, {"areas/utils/B.ZIP", "b"}, {"areas/utils/C.ZIP", late_kept}},
       ""},
      {"kill: an area number that is not configured",
       {},
       {{"areas/utils/A.ZIP", "a"}},
       {"kill", "A.ZIP", "9"},
       1,
       {{"areas/utils/A.ZIP", "a"}},
       "kill: no area 9 in KoBrim.cfg"},
      {"no command", {}, {}, {}, 2, {}, "Rafile: no command\nusage: "},
      {"an unknown command", {}, {}, {"list"}, 2, {}, "unknown command list"},
      {"an area number that is no number",
       {},
       {},
       {"import", "1x", "UTILS"},
       2,
       {},
       "import: 1x is not an area number"},
      {"an unknown switch", {}, {}, {"import", "12", "UTILS", "/Q"}, 2, {}, "unknown switch /Q"},
      {"kill with too many arguments", {}, {}, {"kill", "A", "12", "B"}, 2, {}, "usage: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without new directories, a FILES.BBS written by one row would be taken as the existing list
    // of the next.
    Fresh();
    Configure(c.config);
    // Writes only plain files into directories that exist already. Nothing is made for areas/gone
    // or areas/nowhere, so they stay missing as the rows require.
    for (const auto& [path, text] : c.before) Write(path, text);
    RunResult r = Rafile(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const auto& [path, text] : c.after) {
      // Absence is tested on its own, because a comparison of contents is meant for files that
      // exist: an emptied FILES.BBS must be there with the text "".
      if (text == kGone) {
        EXPECT_FALSE(Exists(path)) << path;
      } else {
        EXPECT_EQ(Read(path), text) << path;
      }
    }
    // The empty text needs its own check. A search for "" succeeds in any string, so the branch
    // below would accept unexpected messages.
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      // A part of the message is enough, since a run may report more than one thing. The row with
      // three bad lines names just the first.
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // No temporary file is ever left behind.
    for (const char* dir : {"areas/utils", "areas/games", "."}) {
      for (const auto& name : List(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
  }
}

// Two ways in which a file list cannot be written: a link to a file outside the area, and a
// read-only file. In both the command fails with "access denied" before it changes anything else.
TEST_F(RafileUtility, SymlinksAndReadOnlyListsAreNeverWrittenThrough) {
  // Skips at the start, since the links are the subject of the first half and the rest is not run
  // without them.
  if (!test_platform::SymlinksSupported()) GTEST_SKIP() << "no symbolic links here";
  Configure();
  // The link targets lie outside the area directories. Their contents are compared at the end,
  // which shows whether a write or a delete went through a link.
  Write("outside/FILES.BBS", "outside\r\n");
  Write("outside/OLD.ZIP", "outside file");
  ASSERT_TRUE(test_platform::MakeSymlink(Path("outside/FILES.BBS"), Path("areas/utils/FILES.BBS")));
  ASSERT_TRUE(test_platform::MakeSymlink(Path("outside/OLD.ZIP"), Path("areas/utils/OLD.ZIP")));
  Write("areas/utils/A.ZIP", "a");
  Write("UTILS", "A.ZIP a\r\n");
  RunResult r = Rafile({"import", "12", "UTILS", "/UKOBrim", "/ERASE"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("areas/utils/FILES.BBS: access denied"), std::string::npos) << r.err;
  // Despite /ERASE the list file is still whole: nothing was imported, so its line has to be there
  // for a later attempt.
  EXPECT_EQ(Read("UTILS"), "A.ZIP a\r\n");
  // Here the link itself has the name to be killed. The checks that follow are about the targets,
  // so they hold whether or not the link is removed.
  r = Rafile({"kill", "OLD.ZIP", "12"});
  EXPECT_EQ(Read("outside/OLD.ZIP"), "outside file");
  EXPECT_EQ(Read("outside/FILES.BBS"), "outside\r\n");

  Write("areas/games/FILES.BBS", "OLD.ZIP old\r\n");
  // The mode is changed after the contents are written, as this file could not be filled once it
  // is read-only.
  chmod(Path("areas/games/FILES.BBS").c_str(), 0444);
  Write("areas/games/OLD.ZIP", "old");
  r = Rafile({"kill", "OLD.ZIP", "7"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("areas/games/FILES.BBS: access denied"), std::string::npos) << r.err;
  // The kill has to find out that the list cannot be written before it deletes the file. Otherwise
  // the entry would describe a file that is gone.
  EXPECT_EQ(Read("areas/games/FILES.BBS"), "OLD.ZIP old\r\n");
  EXPECT_EQ(Read("areas/games/OLD.ZIP"), "old") << "the entry stays, so the file stays";
}

// The test holds the lock of the area directory itself, starts an import in the background, and
// expects the list to change only after the lock is given up.
TEST_F(RafileUtility, WaitsForTheListLockAndKeepsThePermissions) {
  Configure();
  Write("areas/utils/A.ZIP", "a");
  Write("areas/utils/FILES.BBS", "OLD.ZIP old\r\n");
  // A mode of its own for the old list. If the new list were written without taking over the mode,
  // the check at the end would most likely see another one.
  chmod(Path("areas/utils/FILES.BBS").c_str(), 0640);
  Write("UTILS", "A.ZIP a\r\n");
  os::Lock held;
  // The call in the condition is also what takes the lock where directories can be locked. Only
  // the unsupported case needs the detour through a lock file.
  if (held.TryAcquireDirectory(Path("areas/utils")) == os::Lock::Directory::kUnsupported) {
    // Where no directory can be locked, the lock is a hidden file in the working directory,
    // made by the first utility that locks the directory.
    ASSERT_EQ(Rafile({"kill", "NOTHERE.ZIP", "12"}).exit_code, 1);
    // The name is searched for in the directory because only its beginning, ".Rafile-", is known
    // here. The kill before it matches nothing and is run just to have the file made.
    std::string lock_file;
    for (const auto& name : List(".")) {
      // rfind with position 0 looks at the start of the name alone, so this is a test for the
      // prefix.
      if (name.rfind(".Rafile-", 0) == 0) lock_file = name;
    }
    ASSERT_NE(lock_file, "");
    // The test now holds the same file the import will ask for, which gives the same situation as
    // a locked directory.
    ASSERT_TRUE(held.TryAcquire(Path(lock_file)));
  }
  // Started without waiting, since the import cannot finish while this process holds the lock. The
  // last argument is the name by which Wait refers to this run.
  int pid = StartProgram(env_["RA"] + "/Rafile.exe", {"import", "12", "UTILS", "/ERASE"}, "rafile");
  ASSERT_GT(pid, 0);
  // Gives the import time to reach the lock. On a slow machine it may not have got that far, in
  // which case the next check passes anyway; the pause can miss an error but not cause a false
  // one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Read("areas/utils/FILES.BBS"), "OLD.ZIP old\r\n") << "written while locked";
  // Assigning an empty lock lets go of the held one. This has to happen before Wait, or the test
  // would wait for a program that waits for the test.
  held = os::Lock();
  RunResult r = Wait(pid, "rafile");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The old entry keeps its single blank while the new one is padded: entries that are not
  // replaced are copied, not formatted again.
  EXPECT_EQ(Read("areas/utils/FILES.BBS"), "OLD.ZIP old\r\nA.ZIP        a\r\n");
#ifndef _WIN32  // Windows files have no mode bits beyond the read-only attribute
  struct stat st;
  ASSERT_EQ(stat(Path("areas/utils/FILES.BBS").c_str(), &st), 0);
  // The mask leaves the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
}

// The layout keywords of the configuration, through an import: a nine-line FILE_ID.DIZ as
// KoBrim's list line carries it, with the default layout, the presets and values refining them.
TEST_F(RafileUtility, EntryLayoutFromTheConfiguration) {
  // The first entry wraps in most layouts and the second does not, so a layout shows both its
  // continuation lines and its padding. The two blanks before the first CR LF must not appear in
  // any entry.
  const std::string diz =
      "KOBRIM22.ZIP KoBrim 2.2 - demo release Places files announced by TIC files into the BBS "
      "file areas.  * FILE_ID.DIZ descriptions * Replaces and REPLACEALL  \r\n"
      "SHORT.TXT Short\r\n";
  // One configuration and what the import makes of `diz` with it. Each row is run twice, and both
  // ways of passing the settings must give the same result.
  struct Case {
    // Just the layout keywords, in the form both Configure and CrLf take. PLAIN with a width of 50
    // appears in both orders and expects the same entries.
    std::vector<std::string> config;
    int exit_code;
    // The whole list. With FILELISTLINES 2 the first entry stops after "Replaces", and "and
    // REPLACEALL" is lost.
    std::string files_bbs;  // kGone: not written
    // Wanted somewhere in standard error. The empty text is found in any output, so the successful
    // rows do not test for silence.
    const char* err;
  } cases[] = {
      {{},
       0,
       "KOBRIM22.ZIP KoBrim 2.2 - demo release Places files announced by TIC\r\n"
       "             | files into the BBS file areas.  * FILE_ID.DIZ\r\n"
       "             | descriptions * Replaces and REPLACEALL\r\n"
       "SHORT.TXT    Short\r\n",
       ""},
      {{"FILELISTFOR", "SYNCHRONET"},
       0,
       "KOBRIM22.ZIP KoBrim 2.2 - demo release Places files announced by TIC files into\r\n"
       "             | the BBS file areas.  * FILE_ID.DIZ descriptions * Replaces and\r\n"
       "             | REPLACEALL\r\n"
       "SHORT.TXT    Short\r\n",
       ""},
      {{"FILELISTFOR", "PLAIN"},
       0,
       "KOBRIM22.ZIP KoBrim 2.2 - demo release Places files announced by TIC files into\r\n"
       "             the BBS file areas.  * FILE_ID.DIZ descriptions * Replaces and\r\n"
       "             REPLACEALL\r\n"
       "SHORT.TXT    Short\r\n",
       ""},
      {{"FILELISTWIDTH", "50"},
       0,
       "KOBRIM22.ZIP KoBrim 2.2 - demo release Places\r\n"
       "             | files announced by TIC files into\r\n"
       "             | the BBS file areas.  * FILE_ID.DIZ\r\n"
       "             | descriptions * Replaces and\r\n"
       "             | REPLACEALL\r\n"
       "SHORT.TXT    Short\r\n",
       ""},
      // A value refines the preset wherever it stands.
      {{"FILELISTFOR", "PLAIN", "FILELISTWIDTH", "50"},
       0,
       "KOBRIM22.ZIP KoBrim 2.2 - demo release Places\r\n"
       "             files announced by TIC files into the\r\n"
       "             BBS file areas.  * FILE_ID.DIZ\r\n"
       "             descriptions * Replaces and\r\n"
       "             REPLACEALL\r\n"
       "SHORT.TXT    Short\r\n",
       ""},
      {{"FILELISTWIDTH", "50", "FILELISTFOR", "PLAIN"},
       0,
       "KOBRIM22.ZIP KoBrim 2.2 - demo release Places\r\n"
       "             files announced by TIC files into the\r\n"
       "             BBS file areas.  * FILE_ID.DIZ\r\n"
       "             descriptions * Replaces and\r\n"
       "             REPLACEALL\r\n"
       "SHORT.TXT    Short\r\n",
       ""},
      {{"FILELISTFOR", "WWIV"},
       0,
       "KOBRIM22.ZIP KoBrim 2.2 - demo release Places files announced by TIC\r\n"
       "             files into the BBS file areas.  * FILE_ID.DIZ\r\n"
       "             descriptions * Replaces and REPLACEALL\r\n"
       "SHORT.TXT    Short\r\n",
       ""},
      {{"FILELISTFOR", "ENIGMA"},
       0,
       "KOBRIM22.ZIP KoBrim 2.2 - demo release Places files announced by TIC files into the BBS "
       "file areas.  * FILE_ID.DIZ descriptions * Replaces and REPLACEALL\r\n"
       "SHORT.TXT    Short\r\n",
       ""},
      {{"FILELISTFOR", "MYSTIC"},
       0,
       "KOBRIM22.ZIP KoBrim 2.2 - demo release Places files announced\r\n"
       "             | by TIC files into the BBS file areas.  *\r\n"
       "             | FILE_ID.DIZ descriptions * Replaces and\r\n"
       "             | REPLACEALL\r\n"
       "SHORT.TXT    Short\r\n",
       ""},
      {{"FILELISTFOR", "SYNCHRONET", "FILELISTCOUNTER"},
       0,
       "KOBRIM22.ZIP [00] KoBrim 2.2 - demo release Places files announced by TIC files\r\n"
       "             | into the BBS file areas.  * FILE_ID.DIZ descriptions * Replaces\r\n"
       "             | and REPLACEALL\r\n"
       "SHORT.TXT    [00] Short\r\n",
       ""},
      {{"FILELISTFOR", "RENEGADE"},
       1,
       kGone,
       "Rafile: KoBrim.cfg: FILELISTFOR is \"RENEGADE\"; it must be SYNCHRONET, MAXIMUS, WWIV, "
       "ENIGMA, MYSTIC or PLAIN"},
      {{"FILELISTPREFIX", "|", "FILELISTCOLUMN", "15", "FILELISTLINES", "2", "FILELISTCOUNTER",
        "FILELISTWIDTH", "79"},
       0,
       "KOBRIM22.ZIP [00] KoBrim 2.2 - demo release Places files announced by TIC files\r\n"
       "             |into the BBS file areas.  * FILE_ID.DIZ descriptions * Replaces\r\n"
       "SHORT.TXT    [00] Short\r\n",
       ""},
      {{"FILELISTWIDTH", "300"},
       1,
       kGone,
       "Rafile: KoBrim.cfg: FILELISTWIDTH is \"300\"; it must be a number from 20 to 255"},
  };
  // Each layout read from the configuration, and handed in the environment as KoBrim hands it
  // (then no configuration is there to be read).
  for (const auto& c : cases)
    for (bool handed : {false, true}) {
      // Names the row in a failure message by its keywords; for the default layout the label is
      // empty.
      std::string trace;
      for (const auto& line : c.config) trace += line + " ";
      SCOPED_TRACE(trace);
      SCOPED_TRACE(handed ? "handed" : "configured");
      Fresh();
      if (handed) {
        // Number, tag and directory separated by tabs. Number and tag have to be those of the
        // import command below for the area to be accepted.
        env_["KOBRIM_AREA"] = "12\tUTILS\tareas/utils";
        // The same lines as in a configuration, joined into one value with their line ends.
        env_["KOBRIM_LIST_FORM"] = CrLf(c.config);
      } else {
        Configure(c.config);
      }
      // Both files have to exist in the area, since the import leaves lines for missing files in
      // the list file and exits with 1.
      Write("areas/utils/KOBRIM22.ZIP", "z");
      Write("areas/utils/SHORT.TXT", "t");
      Write("UTILS", diz);
      RunResult r = Rafile({"import", "12", "UTILS", "/UKOBrim", "/ERASE"});
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
      // A wrong value stops the import before any work: no list is made, and the list file is
      // unchanged despite /ERASE, so no description is lost. The width 300, for example, lies
      // outside 20 to 255.
      if (c.files_bbs == kGone) {
        EXPECT_FALSE(Exists("areas/utils/FILES.BBS"));
        EXPECT_EQ(Read("UTILS"), diz);
      } else {
        EXPECT_EQ(Read("areas/utils/FILES.BBS"), c.files_bbs);
      }
      // The expected message names KoBrim.cfg also when the settings came through the environment,
      // so one text serves both runs.
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// Each row hands over an area that does not fit the command, and the import must behave as if
// nothing had been handed over at all.
TEST_F(RafileUtility, AHandedAreaCountsOnlyForItsOwnNumberAndTag) {
  // KOBRIM_AREA of another import (inherited by a program that KoBrim started, say) is not
  // this one's: the configuration says where area 12 is.
  struct Case {
    // In turn: the number of another area, the tag of another area, an empty directory, and a
    // value without tag or directory. Each time import 12 UTILS has to fall back on the
    // configuration.
    const char* area;
  } cases[] = {{"7\tUTILS\tareas/games"}, {"12\tGAMES\tareas/games"}, {"12\tUTILS\t"}, {"12"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    Fresh();
    Configure();
    env_["KOBRIM_AREA"] = c.area;
    // The handed list form must be dropped together with the area. If it still counted, the
    // description would land in a DESCRIPT.ION instead of the FILES.BBS checked below.
    env_["KOBRIM_LIST_FORM"] = CrLf({"FILELIST", "DESCRIPT.ION"});
    Write("areas/utils/A.TXT", "a");
    Write("UTILS", "A.TXT About A\r\n");
    RunResult r = Rafile({"import", "12", "UTILS", "/UKOBrim", "/ERASE"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Read("areas/utils/FILES.BBS"), "A.TXT        About A\r\n");
    // The first two rows point to areas/games, so a list there would mean that the directory was
    // taken from a value that does not fit.
    EXPECT_FALSE(Exists("areas/games/FILES.BBS"));
  }
}

// A kill in one area that KoBrim hands its areas (the kill's, and those beside it whose list
// files wait) needs no configuration; handed areas that do not hold the kill's number, or a
// line not of the form, count for nothing and the configuration says where area 12 is.
TEST_F(RafileUtility, AKillTakesTheHandedAreasOnlyWhenTheyHoldItsNumber) {
  // The rows vary what is handed over and whether a configuration exists to fall back on. A row
  // that succeeds without one proves that the handed areas were enough.
  struct Case {
    const char* area;  // KOBRIM_AREA
    // When false, no KoBrim.cfg is written, and an unusable KOBRIM_AREA then makes the kill fail
    // instead of falling back.
    bool configured;
    int exit_code;
    // True in two different situations: the file is spared because OLDS waits for it and the exit
    // code is 0, or the kill fails and nothing is deleted.
    bool utils_old_stays;
    const char* said;  // part of standard output, or of standard error when the kill fails
  } cases[] = {
      {"12\tUTILS\tareas/utils", false, 0, false, "kill OLD.ZIP in areas/utils: deleted OLD.ZIP"},
      {"12\tUTILS\tareas/utils\n13\tOLDS\tareas/utils", false, 0, true,
       "kept, waiting for their import: OLD.ZIP (in OLDS)"},
      {"7\tGAMES\tareas/games", true, 0, false, "kill OLD.ZIP in areas/utils: deleted OLD.ZIP"},
      {"7\tGAMES\tareas/games", false, 1, true, "no configuration KoBrim.cfg"},
      {"12\tUTILS\t", true, 0, false, "kill OLD.ZIP in areas/utils: deleted OLD.ZIP"},
      {"12\tUTILS\tareas/games\n13", true, 0, false,
       "kill OLD.ZIP in areas/utils: deleted OLD.ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    SCOPED_TRACE(c.configured ? "configured" : "no configuration");
    Fresh();
    if (c.configured) Configure();
    env_["KOBRIM_AREA"] = c.area;
    env_["KOBRIM_LIST_FORM"] = CrLf({"FILELIST", "FILES.BBS"});
    Write("areas/utils/OLD.ZIP", "old");
    // A file of the same name in the other area. It must survive in all rows, even where the value
    // gives areas/games for number 12, because the incomplete second line "13" makes the whole
    // value count for nothing.
    Write("areas/games/OLD.ZIP", "another area's");
    // This list file protects OLD.ZIP just in the row that hands over area 13 with the tag OLDS.
    // In the others no known area has that tag, so the file is not looked at as a list file.
    Write("OLDS", "OLD.ZIP Waiting for its import\r\n");
    RunResult r = Rafile({"kill", "OLD.ZIP", "12"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_EQ(Exists("areas/utils/OLD.ZIP"), c.utils_old_stays);
    EXPECT_TRUE(Exists("areas/games/OLD.ZIP"));
    // A kill reports what it did on standard output and why it failed on standard error, so the
    // place to search depends on the expected exit code.
    EXPECT_NE((c.exit_code == 0 ? r.out : r.err).find(c.said), std::string::npos) << r.out << r.err;
  }
}

// The whole table of descriptions (one short line, nine DIZ lines with an empty line and
// indentation, 25 lines, a 300-character word, CP437 art, names of 12 and of 40 characters)
// through an import, as KoBrim's list file carries them, with the default layout and three
// others set in the configuration: FILES.BBS holds exactly the entries of the table, line by line.
TEST_F(RafileUtility, EveryDescriptionShapeThroughAnImport) {
  // Taken by reference: the cases are selected by comparing addresses, and the pointers of a
  // copied table would match none of its own layouts.
  const layout_cases::Table& table = layout_cases::Cases();
  for (const layout_cases::Layout* layout :
       {&table.kDefault, &table.kPlain, &table.kNarrow, &table.kPrefixed}) {
    // The default layout has no configuration lines, so its first element must not be touched and
    // a fixed label is used.
    SCOPED_TRACE(layout->config.empty() ? "default" : layout->config[0]);
    Fresh();
    Configure(layout->config);
    // Both texts grow in the same loop, so the entries are expected in the order in which their
    // lines stand in the list file.
    std::string list_file, files_bbs;
    for (const auto& c : table.cases) {
      // All layouts share one vector of cases; this picks those of the current layout by address.
      if (c.layout != layout) continue;
      // The import accepts a line only if its file is in the area directory. The contents do not
      // matter, so the name serves as contents.
      Write("areas/utils/" + c.name, c.name);
      // One line per file, however long: the line breaks in FILES.BBS come from the layout alone.
      list_file += c.name + " " + table.descriptions.at(c.name) + "\r\n";
      for (const auto& line : c.lines) files_bbs += line + "\r\n";
    }
    Write("UTILS", list_file);
    RunResult r = Rafile({"import", "12", "UTILS", "/UKOBrim", "/ERASE"});
    // Stops at a failed run, where comparing the long lists would only bury the message of the
    // utility.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Read("areas/utils/FILES.BBS"), files_bbs);
  }
}

// A FILES.BBS kept by the operator and other programs: a header, separators, foreign entries
// (one long line, continuation lines of every form) stay byte for byte across an import and a
// kill; an entry that is replaced or killed goes with all its continuation lines.
TEST_F(RafileUtility, ExistingFilesBbsKeptAcrossImportAndKill) {
  Configure();
  // The second and third lines of text start in the first column, just where a file name would.
  // "Utilities" must nevertheless not be taken for an entry by the kill of U* below.
  const std::string header =
      "\xc9\xcd\xcd Utilities of the month \xcd\xcd\xbb\r\n"
      "Utilities collected by the sysop; ask for more.\r\n"
      "-----------------------------------------------\r\n"
      "\r\n";
  // Forms the utility does not write itself: a counter of another value, an overlong line, a tab
  // after the name and tabs before a continuation. They show that the list is copied, not rebuilt.
  const std::string foreign =
      "FOREIGN.ARJ  [03] Written by another program, one very long line of description that "
      "goes far beyond the seventy-nine characters of a screen line\r\n"
      "TABBED.ZIP\tA tab after the name\r\n"
      "\t\tand a tab-indented continuation\r\n";
  // The entry of OLD.ZIP has three kinds of continuation: after a bar, after blanks and a plus
  // sign, and a plus sign in the first column. All three have to go with it when it is replaced.
  Write("areas/utils/FILES.BBS", header +
                                     "OLD.ZIP      The old description\r\n"
                                     "             | with a continuation line\r\n"
                                     "              + and another\r\n"
                                     "+ and one at the start of the line\r\n" +
                                     foreign +
                                     "GONE.ZIP     An entry whose file is gone\r\n"
                                     "             continued\r\n"
                                     "=============== end of the list ===============\r\n");
  // GONE.ZIP gets no file. Its entry must still survive the import, and a kill must be able to
  // remove it later.
  for (const char* f : {"OLD.ZIP", "NEW.ZIP", "FOREIGN.ARJ", "TABBED.ZIP"}) {
    Write(std::string("areas/utils/") + f, f);
  }
  // The lower-case name matches the entry OLD.ZIP, and the new entry takes the spelling of the
  // file on disk.
  Write("UTILS", "old.zip The new description of it\r\nNEW.ZIP A new file\r\n");
  RunResult r = Rafile({"import", "12", "UTILS", "/UKOBrim", "/ERASE"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Only the four lines of the old OLD.ZIP entry are missing. Its replacement stands at the very
  // end in the order of the list file, even after the closing separator.
  EXPECT_EQ(Read("areas/utils/FILES.BBS"), header + foreign +
                                               "GONE.ZIP     An entry whose file is gone\r\n"
                                               "             continued\r\n"
                                               "=============== end of the list ===============\r\n"
                                               "OLD.ZIP      The new description of it\r\n"
                                               "NEW.ZIP      A new file\r\n");
  // A kill whose pattern also matches the first words of the header lines ("Utilities") takes
  // only the entries: the header is no file's entry.
  r = Rafile({"kill", "U*", "12"});
  // No file and no entry begins with U, so there is nothing to kill. That the header survived is
  // seen in the comparison after the next two kills.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  r = Rafile({"kill", "G*", "12"});
  // The entry alone is enough for the kill to succeed, as no file GONE.ZIP exists.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = Rafile({"kill", "OLD.ZIP", "12"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The separator stood directly after the continuation line of GONE.ZIP and is still there, so an
  // entry ends where its continuation lines end.
  EXPECT_EQ(Read("areas/utils/FILES.BBS"), header + foreign +
                                               "=============== end of the list ===============\r\n"
                                               "NEW.ZIP      A new file\r\n");
  // The complete listing also shows that the kill of OLD.ZIP took the file and that no working
  // files are left.
  EXPECT_EQ(List("areas/utils"),
            (std::vector<std::string>{"FILES.BBS", "FOREIGN.ARJ", "NEW.ZIP", "TABBED.ZIP"}));
}

// A DESCRIPT.ION of every form (one line, the multi-line form with its "\n" and 0x04 0xC2, a
// marked entry of one line, a quoted name) read back by import and kill with FILELISTFOR ENIGMA:
// its entries are found by name whatever their form, the others stay byte for byte, and every
// entry written ends in the marker; written on with another preset, the marked ones keep theirs.
TEST_F(RafileUtility, ExistingDescriptIonOfEveryFormKeptAcrossImportAndKill) {
  // With this preset the utility writes the multi-line form itself, so the test can compare
  // entries it finds with entries it makes.
  Configure({"FILELIST", "DESCRIPT.ION", "FILELISTFOR", "ENIGMA"});
  // The "\\n" in the source is a backslash and the letter n in the file. The entry is a single
  // physical line, closed by the two marker bytes before CR LF.
  const std::string multi = "MULTI.ZIP First line\\nsecond line\x04\xc2\r\n";
  const std::string marked = "MARKED.ZIP One line only\x04\xc2\r\n";
  // The quotes hold a name with a blank together. No such file is made, and the entry has to pass
  // through every step unchanged.
  const std::string quoted = "\"WITH BLANK.TXT\" A name with a blank\r\n";
  // The entry to be replaced is itself in the multi-line form, so it must be recognized and
  // removed as a whole, marker included.
  Write("areas/utils/DESCRIPT.ION", "ONE.ZIP On one line\r\n" + multi + marked + quoted +
                                        "OLD.ZIP Old one\\nof two lines\x04\xc2\r\n");
  for (const char* f : {"ONE.ZIP", "MULTI.ZIP", "MARKED.ZIP", "OLD.ZIP", "NEW.ZIP"}) {
    Write(std::string("areas/utils/") + f, f);
  }
  const std::string long_text =
      "A new description long enough to wrap onto a second line of the multi-line form, "
      "sixty-four characters a line";
  // The two blanks after "now" must be gone before the marker is added; the expected entry has
  // none between them.
  Write("UTILS", "old.zip Short now  \r\nNEW.ZIP " + long_text + "\r\n");
  RunResult r = Rafile({"import", "12", "UTILS", "/UKOBrim", "/ERASE"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string kept = "ONE.ZIP On one line\r\n" + multi + marked + quoted;
  // The first part is 63 characters long. One more blank and "multi-line" would make 74, past the
  // 64 that the text itself names, so the break comes before that word.
  const std::string new_entry =
      "NEW.ZIP A new description long enough to wrap onto a second line of the\\nmulti-line "
      "form, sixty-four characters a line\x04\xc2\r\n";
  // Even the short OLD.ZIP entry gets the marker, while the unmarked ONE.ZIP and the quoted entry
  // are not given one.
  EXPECT_EQ(Read("areas/utils/DESCRIPT.ION"), kept + "OLD.ZIP Short now\x04\xc2\r\n" + new_entry);
  // kill finds a multi-line entry and a marked one by name like any other.
  ASSERT_EQ(Rafile({"kill", "MULTI.ZIP", "12"}).exit_code, 0);
  // A pattern has to work on this list as well as a plain name does.
  r = Rafile({"kill", "OLD.*", "12"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Read("areas/utils/DESCRIPT.ION"),
            "ONE.ZIP On one line\r\n" + marked + quoted + new_entry);
  // Another preset writes its new entries in its own form; the entries there keep theirs.
  Configure({"FILELIST", "DESCRIPT.ION", "FILELISTFOR", "PLAIN"});
  // The kill above deleted this file, and without it the import would leave the line in the list
  // file.
  Write("areas/utils/OLD.ZIP", "o");
  Write("UTILS", "OLD.ZIP " + long_text + "\r\n");
  ASSERT_EQ(Rafile({"import", "12", "UTILS", "/UKOBrim", "/ERASE"}).exit_code, 0);
  // The plain preset writes the long text to a DESCRIPT.ION as one unbroken line without a marker,
  // but NEW.ZIP, written under the earlier preset, keeps its break and marker.
  EXPECT_EQ(Read("areas/utils/DESCRIPT.ION"), "ONE.ZIP On one line\r\n" + marked + quoted +
                                                  new_entry + "OLD.ZIP " + long_text + "\r\n");
  // MULTI.ZIP went with its entry. OLD.ZIP is the file made again for the last import.
  EXPECT_EQ(List("areas/utils"), (std::vector<std::string>{"DESCRIPT.ION", "MARKED.ZIP", "NEW.ZIP",
                                                           "OLD.ZIP", "ONE.ZIP"}));
}

// kill by itself never removes what KoBrim, the mailer or the tosser still need, whatever the
// pattern: here the area directory is KoBrim's working directory and its inbound.
TEST_F(RafileUtility, KillRefusesOwnFilesMailAndLists) {
  // The area and the inbound are both the working directory, so a single pattern can reach
  // configuration, log, list files and mail at once.
  WriteConfig({"INBOUND", ".", "AREA", "UTILS", "12", ".", "AREA", "GAMES", "7", "areas/games"});
  // The spelling is mixed on purpose, as in kobrim.log, 00010002.tu3 and descript.ion: the
  // protection must not depend on upper or lower case.
  const std::vector<std::string> never = {
      "KoBrim.cfg",   "kobrim.log",   "UTILS",        "GAMES",        "KOB00001.TIC",
      "00010002.MO0", "00010002.tu3", "00010002.SUa", "0001FFFF.PKT", "FILES.BBS",
      "descript.ion", "Files.$$$",    "vormid.bat",   "null"};
  for (const auto& f : never) {
    // KoBrim.cfg was written above and must keep its contents for the utility to run. UTILS gets a
    // real list line, which makes NEWKOB.ZIP a waiting file; the contents of the others are of no
    // interest.
    if (f != "KoBrim.cfg") Write(f, f == "UTILS" ? "NEWKOB.ZIP new\r\n" : f);
  }
  Write(".kobrim.lock", "");
  // The one file here that may be killed. It shares the beginning KOB with protected files, which
  // the later pattern KOB* makes use of.
  Write("KOBOLD.ZIP", "an old file");
  Write("NEWKOB.ZIP", "the new file, waiting for its import");
  RunResult r = Rafile({"kill", "*", "12"});
  // Refusing the others does not make the kill fail, since KOBOLD.ZIP was deleted.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(Exists("KOBOLD.ZIP"));
  for (const auto& f : never) EXPECT_TRUE(Exists(f)) << f;
  EXPECT_TRUE(Exists(".kobrim.lock"));
  EXPECT_TRUE(Exists("NEWKOB.ZIP"));
  // Each refused file is reported with its reason. The names appear as they are spelt on disk, and
  // the closing words follow the list once.
  for (const char* why :
       {"refused ", "KoBrim.cfg (KoBrim's configuration)", "kobrim.log (KoBrim's log)",
        "UTILS (the list file of area UTILS)", "GAMES (the list file of area GAMES)",
        "KOB00001.TIC (a TIC file)", "00010002.MO0 (a mail bundle)", "00010002.tu3 (a mail bundle)",
        "0001FFFF.PKT (a mail packet)", "FILES.BBS (a file list)", "descript.ion (a file list)",
        "vormid.bat (a working file of KoBrim's)", "; these are never killed"}) {
    EXPECT_NE(r.err.find(why), std::string::npos) << why << "\n" << r.err;
  }
  // A pattern that matches only such files has nothing to do.
  r = Rafile({"kill", "KOB*"});
  // KOBOLD.ZIP is already gone, so KOB* now matches protected files alone, and a kill that could
  // delete nothing exits with 1.
  EXPECT_EQ(r.exit_code, 1);
  for (const char* why : {"kill KOB* in .: refused ", "KOB00001.TIC (a TIC file)",
                          "KoBrim.cfg (KoBrim's configuration)", "kobrim.log (KoBrim's log)"}) {
    EXPECT_NE(r.err.find(why), std::string::npos) << why << "\n" << r.err;
  }
  // The kill was given no number, so its closing message speaks of any area.
  EXPECT_NE(r.err.find("kill: KOB* matches no file that may be killed in any area"),
            std::string::npos)
      << r.err;
  // An exact name gives no more right than a pattern does.
  r = Rafile({"kill", "kobrim.log", "12"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Exists("kobrim.log"));
}

// Nothing of the utility's stays in an area directory: no lock file, and the temporary file that
// a utility killed while writing the list left is removed by the next one.
TEST_F(RafileUtility, NothingLeftInTheAreaDirectory) {
  // No FILELIST is set, so FILES.BBS is the list in use, yet a leftover of either kind of list has
  // to go.
  Configure();
  Write("areas/utils/A.ZIP", "a");
  // Hidden files with the name of the list between a dot and ".tmp". None may be taken for a list
  // or survive the next command in that directory.
  Write("areas/utils/.FILES.BBS.tmp", "half a list of a killed run");
  Write("areas/games/.FILES.BBS.tmp", "half a list");
  Write("areas/games/.DESCRIPT.ION.tmp", "half a list");
  Write("areas/games/OLD.ZIP", "o");
  Write("UTILS", "A.ZIP a\r\n");
  RunResult r = Rafile({"import", "12", "UTILS", "/UKOBrim", "/ERASE"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The full listing is compared, so a lock file or a leftover under any other name would show up
  // too.
  EXPECT_EQ(List("areas/utils"), (std::vector<std::string>{"A.ZIP", "FILES.BBS"}));
  r = Rafile({"kill", "OLD.ZIP", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Nothing at all remains: the old file and both temporary files are gone, and a kill makes no
  // FILES.BBS where none existed.
  EXPECT_EQ(List("areas/games"), std::vector<std::string>{});
}

}  // namespace
