// What a TIC file from another system may ask for, end to end: which files it may deliver, which
// older files it may have replaced, and that the file it names is the one it announces (Crc and
// Size lines). Each table row is a hostile or a harmless TIC file, run in a fresh directory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/e2e.h"
#include "harness/platform.h"

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

class TicBoundsE2E : public E2E {
 protected:
  // A fresh case directory <root_>/<name> with in/, area/ and the stand-in Rafile.exe; the
  // configuration has INBOUND in, KILLTIC, area FOO #12 in area, then `extra` lines.
  void NewCase(const std::string& name, const Lines& extra = {}) {
    dir_ = root_ + "/" + name;
    fs::create_directories(dir_ + "/bin");
    MakeDir("in");
    MakeDir("area");
    UseFakeRafile();
    Lines lines{"INBOUND", "in", "KILLTIC", "AREA", "FOO", "12", "area"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteConfig(lines);
  }
  std::string LogAfterStart() const {
    std::string log = Read("kobrim.log");
    size_t at = log.rfind("KoBrim running at ");
    return at == std::string::npos ? "" : log.substr(log.find("\r\n", at) + 2);
  }
  // The names a run can see in `dir` (hidden ones, such as the inbound's lock, left out).
  Lines Visible(const std::string& dir) const {
    Lines names;
    for (auto& n : List(dir)) {
      if (n[0] != '.') names.push_back(n);
    }
    return names;
  }
};

// The log of a run that placed `file` into FOO with the description d.
std::string PlacedLog(const std::string& file, const std::string& tail = "") {
  return "+ Import " + file + " d\r\n" + tail +
         "+ RAFile ran on AREA FOO successfully.\r\n+ Placed 1 file in 1 area\r\n";
}

// Names no TIC file may deliver: the TIC file and the file stay, nothing is written or run.
TEST_F(TicBoundsE2E, FilesNoTicMayDeliverAreRefusedAndStay) {
  const char* refused[] = {
      // Other TIC files, in any letter case.
      "B.TIC", "b.tic", "B.Tic",
      // Mail: packets, and the bundles named after the day of the week (digit or letter).
      "00010002.PKT", "x.pkt", "00010002.MO0", "00010002.su9", "0001FFFF.FRa", "X.WEz", "X.TH5",
      "X.SA0", "X.TUZ",
      // KoBrim's own files.
      "kobrim.log", "KOBRIM.LOG", "KoBrim.cfg", "kobrim.CFG", "Files.$$$", "vormid.bat",
      "VORMID21.BAT", "null",
      // The file lists that file-base utilities keep in the area directories.
      "FILES.BBS", "files.bbs", "Descript.ion"};
  int n = 0;
  for (const char* file : refused) {
    SCOPED_TRACE(file);
    NewCase("refused" + std::to_string(n++));
    WriteTic("in/T.TIC", {"Area FOO", std::string("File ") + file, "Desc d"});
    Write(std::string("in/") + file, "delivered");
    // T.TIC is the older one, so that it is taken first whatever a delivered TIC file is named.
    fs::last_write_time(Path("in/T.TIC"), fs::last_write_time(Path(std::string("in/") + file)) -
                                              std::chrono::seconds(2));
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string ext = std::string(file).substr(std::string(file).size() - 4);
    bool tic = ext == ".TIC" || ext == ".tic" || ext == ".Tic";
    std::string why = tic ? "is a TIC file, which no TIC file may deliver"
                          : "is mail, one of KoBrim's own files or a file list, which no TIC "
                            "file may deliver";
    // A delivered TIC file is a TIC file of the inbound like any other, one that lacks all.
    std::string itself = tic ? "! " + std::string(file) +
                                   " lacks an Area line, a File line and a description (a Desc "
                                   "or LDesc line); it waits !\r\n"
                             : "";
    std::string log = LogAfterStart();
    EXPECT_EQ(log.rfind("? T.TIC names unsafe file " + std::string(file) + ": " + why + " ?\r\n" +
                            itself + "+ Placed 0 files in 0 areas; ",
                        0),
              0u)
        << log;
    EXPECT_EQ(Read(std::string("in/") + file), "delivered");
    EXPECT_EQ(Read("in/T.TIC"), CrLf({"Area FOO", std::string("File ") + file, "Desc d"}));
    EXPECT_EQ(Visible("area"), Lines{});
    EXPECT_FALSE(Exists("FOO"));
    EXPECT_EQ(RafileRecord(), "");
    if (HasFailure()) break;
  }
}

// Names that only look like the refused ones are delivered as any other.
TEST_F(TicBoundsE2E, LookAlikesOfRefusedNamesAreDelivered) {
  const char* delivered[] = {"X.TI", "X.TICK", "TIC", "X.PK", "X.MO", "X.MO10", "X.MO_", "X.SU$",
                             "X.MA1", "MO0", "FILES.BB", "FILES.BBS.ZIP", "DESCRIPT.IO",
                             "KOBRIM.ZIP", "NULL.ZIP",
                             // An area's tag, while neither the area's directory nor the inbound
                             // is the working directory where the list files are.
                             "FOO"};
  int n = 0;
  for (const char* file : delivered) {
    SCOPED_TRACE(file);
    NewCase("delivered" + std::to_string(n++));
    WriteTic("in/T.TIC", {"Area FOO", std::string("File ") + file, "Desc d"});
    Write(std::string("in/") + file, "delivered");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(LogAfterStart(), PlacedLog(file));
    EXPECT_EQ(Read(std::string("area/") + file), "delivered");
    EXPECT_EQ(Visible("in"), Lines{});
    if (HasFailure()) break;
  }
}

// The list files are in the working directory: a file named like an area's tag is not delivered
// into it, nor taken from it (which would carry that list file away).
TEST_F(TicBoundsE2E, ListFileNamesAreRefusedWhereTheListFilesAre) {
  struct Case {
    const char* what;
    Lines config_tail;
    std::string tic;   // where the TIC file is, relative to the working directory
    std::string area;  // its Area value
    std::string file;  // its File value
    bool refused;
  } cases[] = {
      {"into an area in the working directory",
       {"AREA", "BAR", "13", "."},
       "in/T.TIC",
       "BAR",
       "FOO",
       true},
      {"its own tag, any case, into the working directory",
       {"AREA", "BAR", "13", "."},
       "in/T.TIC",
       "BAR",
       "bar",
       true},
      {"into another directory", {"AREA", "BAR", "13", "."}, "in/T.TIC", "FOO", "BAR", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase("list" + std::to_string(n++), c.config_tail);
    Write("FOO", "FOO.ZIP from an earlier run\r\n");
    Write("BAR", "BAR.ZIP from an earlier run\r\n");
    WriteTic(c.tic, {"Area " + c.area, "File " + c.file, "Desc d"});
    Write("in/" + c.file, "delivered");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (c.refused) {
      EXPECT_NE(LogAfterStart().find("? T.TIC names unsafe file " + c.file +
                                     ": is mail, one of KoBrim's own files or a file list, which "
                                     "no TIC file may deliver ?\r\n"),
                std::string::npos)
          << LogAfterStart();
      EXPECT_EQ(Read("in/" + c.file), "delivered");
      EXPECT_TRUE(Exists(c.tic));
    } else {
      EXPECT_EQ(Read("area/" + c.file), "delivered");
      EXPECT_FALSE(Exists(c.tic));
    }
    // Both list files reached the file base as they were (lists left by an earlier run are
    // imported by the next one), and the delivered file never did.
    std::string base = Read("ra/filebase.txt");
    EXPECT_NE(base.find("12 KOBrim FOO.ZIP from an earlier run\n"), std::string::npos) << base;
    EXPECT_NE(base.find("13 KOBrim BAR.ZIP from an earlier run\n"), std::string::npos) << base;
    EXPECT_EQ(base.find("delivered"), std::string::npos) << base;
    if (HasFailure()) break;
  }

  // With RENTOARCTYPE the stored name is checked too: a ZIP archive delivered as LIST.ARC into
  // an area in the working directory would be stored as LIST.ZIP, the list file of that area.
  NewCase("renamed", {"RENTOARCTYPE", "AREA", "LIST.ZIP", "13", "."});
  Write("LIST.ZIP", "OLD.ZIP from an earlier run\r\n");
  WriteTic("in/T.TIC", {"Area LIST.ZIP", "File LIST.ARC", "Desc d"});
  Write("in/LIST.ARC", std::string("PK\x03\x04", 4) + "rest of a zip");
  RunResult renamed = Run();
  EXPECT_EQ(renamed.exit_code, 0) << renamed.err;
  EXPECT_NE(LogAfterStart().find("? T.TIC names unsafe file LIST.ZIP: is mail, one of KoBrim's "
                                 "own files or a file list, which no TIC file may deliver ?\r\n"),
            std::string::npos)
      << LogAfterStart();
  EXPECT_TRUE(Exists("in/LIST.ARC"));
  EXPECT_TRUE(Exists("in/T.TIC"));
  EXPECT_EQ(Read("ra/filebase.txt"), "13 KOBrim OLD.ZIP from an earlier run\n");

  // An inbound that is the working directory: a TIC file may not carry a list file off into an
  // area; and a file there named like a list file, which KoBrim did not write, is no list file.
  NewCase("inbound_here");
  WriteConfig(
      {"INBOUND", ".", "KILLTIC", "AREA", "FOO", "12", "area", "AREA", "BAR", "13", "bar.area"});
  MakeDir("bar.area");
  Write("BAR", "BAR.ZIP delivered beside the list files\r\n");
  WriteTic("T.TIC", {"Area FOO", "File BAR", "Desc d"});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LogAfterStart(),
            "? T.TIC names unsafe file BAR: is mail, one of KoBrim's own files or a file list, "
            "which no TIC file may deliver ?\r\n"
            "? BAR in the working directory was not written by KoBrim as a list file: it is not "
            "imported ?\r\n"
            "+ Placed 0 files in 0 areas; 1 TIC file waits (1 refused)\r\n");
  EXPECT_FALSE(Exists("ra/filebase.txt"));
  EXPECT_EQ(Read("BAR"), "BAR.ZIP delivered beside the list files\r\n");
  EXPECT_TRUE(Exists("T.TIC"));
  EXPECT_EQ(Visible("area"), Lines{});
}

// Crc and Size lines: a file that does not match stays with its TIC file, nothing is queued, and
// the run says why in one line. CRC-32 of "good" is 6C844E92.
TEST_F(TicBoundsE2E, CrcAndSizeLinesDecideWhetherTheFileIsPlaced) {
  const std::string arriving =
      "+ Placed 0 files in 0 areas; 1 TIC file waits (1 file still "
      "arriving)\r\n";
  const std::string refused = "+ Placed 0 files in 0 areas; 1 TIC file waits (1 refused)\r\n";
  const std::string size_differs =
      "! GOOD.ZIP does not match the Size of T.TIC: still arriving or damaged !\r\n" + arriving;
  const std::string crc_differs =
      "! GOOD.ZIP does not match the Crc of T.TIC: still arriving or damaged !\r\n" + arriving;
  // At its full Size, or larger than its Size: waiting cannot mend it.
  const std::string crc_at_full_size =
      "! T.TIC: its file GOOD.ZIP has its full Size but does not match its Crc: damaged !\r\n" +
      refused;
  const std::string larger = "! T.TIC: its file GOOD.ZIP is larger than its Size !\r\n" + refused;
  auto unreadable = [&](const std::string& what) {
    return "? T.TIC has unreadable " + what + " ?\r\n" + refused;
  };
  struct Case {
    Lines lines;      // after Area, File and Desc, before the Replaces line
    std::string log;  // "" when the file is placed
  } cases[] = {
      {{"Crc 6C844E92"}, ""},
      {{"Crc 6c844e92"}, ""},
      {{"Size 4"}, ""},
      {{"Size 4", "Crc 6C844E92"}, ""},
      {{"Crc 6C844E92 ", "Size 4\t"}, ""},
      // Eight digits as TIC files carry them; fewer are the same number.
      {{"Crc 00000000"}, crc_differs},
      {{"Crc 6C844E93"}, crc_differs},
      {{"Size 4", "Crc 1234ABCD"}, crc_at_full_size},
      // Still arriving: shorter than announced. Larger than announced is not.
      {{"Size 3"}, larger},
      {{"Size 5", "Crc 6C844E92"}, size_differs},
      {{"Size 0"}, larger},
      // The last line of each kind counts.
      {{"Crc 6C844E92", "Crc 00000001"}, crc_differs},
      // Values that are not numbers: the TIC file is doubtful input.
      {{"Crc XYZ"}, unreadable("Crc XYZ")},
      {{"Crc 123456789"}, unreadable("Crc 123456789")},
      {{"Crc 0x6C844E92"}, unreadable("Crc 0x6C844E92")},
      {{"Crc "}, unreadable("Crc ")},
      {{"Size -4"}, unreadable("Size -4")},
      {{"Size 4 bytes"}, unreadable("Size 4 bytes")},
      {{"Size 99999999999999999999"}, unreadable("Size 99999999999999999999")},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    NewCase("crc" + std::to_string(n++));
    Write("area/OLDFILE.ZIP", "old");
    Lines tic{"Area FOO", "File GOOD.ZIP", "Desc d"};
    tic.insert(tic.end(), c.lines.begin(), c.lines.end());
    tic.push_back("Replaces OLDFILE.ZIP");
    WriteTic("in/T.TIC", tic);
    Write("in/GOOD.ZIP", "good");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (c.log.empty()) {
      EXPECT_EQ(LogAfterStart(), PlacedLog("GOOD.ZIP",
                                           "- Replaces: OLDFILE.ZIP\r\n"
                                           "- Replaced old file: OLDFILE.ZIP\r\n"));
      EXPECT_EQ(Read("area/GOOD.ZIP"), "good");
      EXPECT_EQ(Visible("in"), Lines{});
    } else {
      EXPECT_EQ(LogAfterStart(), c.log);
      EXPECT_EQ(Read("in/GOOD.ZIP"), "good");
      EXPECT_EQ(Read("in/T.TIC"), CrLf(tic));
      EXPECT_EQ(Visible("area"), Lines{"OLDFILE.ZIP"});
      EXPECT_FALSE(Exists("FOO"));
      EXPECT_EQ(RafileRecord(), "");
    }
    if (HasFailure()) break;
  }
}

// Where the file is to be hard-linked into its area, its Crc is checked there, on the linked file;
// whatever stands in the area under its name and however it is placed, a file unlike its Crc
// has the outcome it has when the Crc is checked first: the same lines, nothing placed, no
// temporary name left, nothing in the area changed.
TEST_F(TicBoundsE2E, AFileUnlikeItsCrcHasOneOutcomeWhereverTheCrcIsChecked) {
  const std::string crc_differs =
      "! GOOD.ZIP does not match the Crc of T.TIC: still arriving or damaged !\r\n"
      "+ Placed 0 files in 0 areas; 1 TIC file waits (1 file still arriving)\r\n";
  const std::string damaged =
      "! T.TIC: its file GOOD.ZIP has its full Size but does not match its Crc: damaged !\r\n"
      "+ Placed 0 files in 0 areas; 1 TIC file waits (1 refused)\r\n";
  struct Case {
    const char* name;
    const char* in_area;  // "file", "read-only", "symlink" or "" (nothing)
    const char* copy;     // KOBRIM_COPY
    bool size;            // with its (right) Size line
  } cases[] = {
      {"linked", "", "", false},
      {"linked_size", "", "", true},
      {"over_file", "file", "", false},
      {"over_read_only", "read-only", "", false},
      {"over_symlink", "symlink", "", false},
      {"copied", "", "kernel", false},
      {"copied_size", "", "kernel", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in_area = c.in_area;
    if (in_area == "symlink" && !test_platform::SymlinksSupported()) continue;  // none here (wine)
    NewCase(c.name);
    if (in_area == "file" || in_area == "read-only") Write("area/GOOD.ZIP", "old");
    if (in_area == "read-only") fs::permissions(Path("area/GOOD.ZIP"), fs::perms::owner_read);
    if (in_area == "symlink") fs::create_symlink("../in/T.TIC", Path("area/GOOD.ZIP"));
    Lines tic{"Area FOO", "File GOOD.ZIP", "Desc d", "Crc 6C844E93"};
    if (c.size) tic.push_back("Size 4");
    WriteTic("in/T.TIC", tic);
    Write("in/GOOD.ZIP", "good");
    if (*c.copy != '\0') env_["KOBRIM_COPY"] = c.copy;
    RunResult r = Run();
    env_.erase("KOBRIM_COPY");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(LogAfterStart(), c.size ? damaged : crc_differs);
    EXPECT_EQ(Read("in/GOOD.ZIP"), "good");
    EXPECT_EQ(Read("in/T.TIC"), CrLf(tic));
    EXPECT_EQ(List("area"), in_area.empty() ? Lines{} : Lines{"GOOD.ZIP"});
    if (in_area == "file" || in_area == "read-only") {
      EXPECT_EQ(Read("area/GOOD.ZIP"), "old");
    }
    EXPECT_FALSE(Exists("FOO"));
    if (HasFailure()) break;
  }
}

// A file still being written when the run came is placed by the next run, once it is complete.
TEST_F(TicBoundsE2E, FileStillArrivingIsPlacedByTheNextRun) {
  NewCase("arriving");
  WriteTic("in/T.TIC", {"Area FOO", "File GOOD.ZIP", "Desc d", "Size 4", "Crc 6C844E92"});
  Write("in/GOOD.ZIP", "go");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\n! GOOD.ZIP does not match the Size of T.TIC: still arriving or "
                       "damaged !\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Visible("in"), (Lines{"GOOD.ZIP", "T.TIC"}));
  Write("in/GOOD.ZIP", "good");
  r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LogAfterStart(), PlacedLog("GOOD.ZIP"));
  EXPECT_EQ(Read("area/GOOD.ZIP"), "good");
  EXPECT_EQ(Visible("in"), Lines{});
}

// A Replaces value must name something: a plain name, or a pattern with at least three
// characters before its first wildcard; nothing that the file-base utility could read as a switch.
TEST_F(TicBoundsE2E, ReplacesValuesThatReachTooFarAreRefused) {
  struct Case {
    const char* value;
    bool allowed;
    std::vector<std::string> killed;  // the names a pattern is resolved to, in name order
  } cases[] = {
      {"*", false, {}},
      {"*.*", false, {}},
      {"?*", false, {}},
      {"*.ZIP", false, {}},
      {"A*", false, {}},
      {"AB*", false, {}},
      {"AB?.ZIP", false, {}},
      {"??????.ZIP", false, {}},
      {"-rf", false, {}},
      {"-", false, {}},
      {"-X.ZIP", false, {}},
      {"--help", false, {}},
      {"-*", false, {}},
      {"NODELIST.*", true, {"NODELIST.A21"}},
      {"FSX*.ZIP", true, {"FSX01.ZIP"}},
      {"OLD?ILE.ZIP", true, {"OLDFILE.ZIP"}},
      {"OLDFILE.ZIP", true, {"OLDFILE.ZIP"}},
      {"ABC*", true, {"ABC.ZIP", "ABCD"}},
  };
  for (bool replace_all : {false, true}) {
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.value) + (replace_all ? " REPLACEALL" : ""));
      NewCase("replaces" + std::to_string(replace_all) + "_" + std::to_string(n++),
              replace_all ? Lines{"REPLACEALL"} : Lines{});
      // The area holds a file that every value matches.
      for (const char* old : {"OLDFILE.ZIP", "NODELIST.A21", "FSX01.ZIP", "ABCD", "-rf", "-X.ZIP",
                              "--help", "AB.ZIP", "ABC.ZIP"}) {
        Write(std::string("area/") + old, "old");
      }
      WriteTic("in/T.TIC",
               {"Area FOO", "File NEW.ZIP", "Desc d", std::string("Replaces ") + c.value});
      Write("in/NEW.ZIP", "new");
      RunResult r = Run();
      EXPECT_EQ(r.exit_code, 0) << r.err;
      std::string v = c.value;
      if (c.allowed) {
        // A pattern reaches the utility as the names it matches.
        std::string replaced, kills;
        for (const auto& k : c.killed) {
          replaced += "- Replaced old file: " + k + "\r\n";
          kills += ".|kill " + k + (replace_all ? "" : " 12") + "\n";
        }
        EXPECT_EQ(LogAfterStart(), PlacedLog("NEW.ZIP", "- Replaces: " + v + "\r\n" + replaced));
        EXPECT_EQ(RafileRecord(), kills + ".|import 12 FOO /UKOBrim /ERASE\n");
      } else {
        // The reason after the value; the value tables of the names say which.
        std::string log = LogAfterStart();
        std::string said = "? T.TIC replaces unsafe name " + v + ": ";
        EXPECT_EQ(log.substr(0, said.size()), said) << log;
        size_t end = log.find(" ?\r\n");
        EXPECT_EQ(end == std::string::npos ? log : log.substr(end + 4), PlacedLog("NEW.ZIP"));
        EXPECT_EQ(RafileRecord(), ".|import 12 FOO /UKOBrim /ERASE\n");
      }
      EXPECT_EQ(Read("area/NEW.ZIP"), "new");
      if (HasFailure()) return;
    }
  }
}

}  // namespace
