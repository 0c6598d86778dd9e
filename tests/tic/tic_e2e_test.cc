// The TIC pass end to end: real inbound and area directories, the real program, the stand-in
// Rafile.exe; what is left in the directories, the list files, the console, the log and the exit
// code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/e2e.h"
#include "harness/platform.h"

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

class TicE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    MakeDir("area");
    UseFakeRafile();
  }

  // INBOUND in, area FOO #12 in foo, then `extra` lines.
  void Config(const Lines& extra = {}) {
    // Each keyword and each value is a line of its own, so AREA takes the three lines after it:
    // tag, number, directory. Switches such as KILLTIC can therefore simply be appended.
    Lines lines{"INBOUND", "in", "AREA", "FOO", "12", "area"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteConfig(lines);
  }
  // A TIC file in the inbound directory, `age` seconds old (the scan takes the oldest first).
  void Tic(const std::string& name, const Lines& lines, int age = 0) {
    // The age is set after writing, as a write would reset the file time. With age 0 the file
    // keeps the time of its writing, so a test with several TIC files gives each a different age
    // to fix their order.
    WriteTic("in/" + name, lines);
    if (age > 0) Age("in/" + name, age);
  }
  // Moves the modification time back from now; a greater number means an older file, which is
  // handled earlier.
  void Age(const std::string& rel, int seconds) {
    test_platform::SetFileTime(Path(rel), time(nullptr) - seconds);
  }
  // A Rafile.exe that does nothing, so that the list files stay to be looked at.
  void KeepListFiles() { UseStandin("ra/Rafile.exe", {}); }

  // The console from the inbound scan on.
  static std::string FromScan(const std::string& out) {
    // Without a scan line the result is empty, so a comparison fails with a readable difference
    // instead of substr throwing on npos.
    size_t at = out.find("Looking for TIC files in ");
    return at == std::string::npos ? std::string() : out.substr(at);
  }
  // The log after this run's start line.
  std::string LogAfterStart() const {
    // The log is appended to by each run, so the search goes backwards for the last start line.
    // The two characters added skip the CR LF that ends it; a run that logged nothing more gives
    // an empty string.
    std::string log = Read("kobrim.log");
    size_t at = log.rfind("KoBrim running at ");
    if (at == std::string::npos) return {};
    return log.substr(log.find("\r\n", at) + 2);
  }
  std::string FileBase() const { return Read("ra/filebase.txt"); }
  // The inbound directory's names that a run can see (hidden ones, such as a lock, left out).
  Lines Inbound() const {
    // The order of List is kept, and the tests compare with names in alphabetical order, whatever
    // order the files were written in.
    Lines names;
    for (auto& n : List("in")) {
      if (n[0] != '.') names.push_back(n);
    }
    return names;
  }
};

// Compares only as many characters as the prefix has, for output whose tail the test leaves open,
// such as what follows the last import. A text shorter than the prefix fails. Being a macro, it
// reports a failure at the line of the test.
#define EXPECT_STARTS_WITH(text, prefix) \
  EXPECT_EQ(std::string(text).substr(0, std::string(prefix).size()), prefix)

// The low byte of i * 31 repeats every 256 bytes, so by itself it would make all 8192-byte blocks
// equal. Adding i / 8192 shifts each block by one: byte 0 is 0, byte 8192 is 1. A copy that
// repeats, skips or swaps a block thus differs from the source.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + i / 8192);
  return s;
}

// "\n<tic> uses area FOO ... + Import" for a TIC file of area FOO that was placed.
std::string Placed(const std::string& tic, const std::string& file, const std::string& desc) {
  // The description appears twice, once on its own line and once in the import line. The leading
  // line end and the final empty line belong to the block, so blocks can be joined without
  // separators.
  return "\n" + tic + " uses area FOO\nFileName: in/" + file + "\nDescription: " + desc +
         "\n+ Import " + file + " " + desc + "\n\n";
}

// The ages give the order C, A, B, which is not the order of the names, so sorting by name would
// be noticed in the console, the log and the file base alike.
TEST_F(TicE2E, ThreeTicFilesAreNumberedAndProcessedOldestFirst) {
  Config();
  // Sizes around the copy block: empty, one full block, one block and a byte.
  Tic("C.TIC", {"Area FOO", "File C.ZIP", "Desc zero"}, 300);
  Tic("A.TIC", {"Area FOO", "File A.ZIP", "Desc one"}, 200);
  Tic("B.TIC", {"Area FOO", "File B.ZIP", "Desc two"}, 100);
  Write("in/C.ZIP", "");
  Write("in/A.ZIP", Bytes(8192));
  Write("in/B.ZIP", Bytes(8193));

  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_STARTS_WITH(FromScan(r.out),
                     "Looking for TIC files in in...\n0: C.TIC\n1: A.TIC\n2: B.TIC\n" +
                         Placed("C.TIC", "C.ZIP", "zero") + Placed("A.TIC", "A.ZIP", "one") +
                         Placed("B.TIC", "B.ZIP", "two"));
  EXPECT_STARTS_WITH(LogAfterStart(),
                     "+ Import C.ZIP zero\r\n+ Import A.ZIP one\r\n+ Import B.ZIP two\r\n");
  EXPECT_EQ(Read("area/C.ZIP"), "");
  EXPECT_EQ(Read("area/A.ZIP"), Bytes(8192));
  EXPECT_EQ(Read("area/B.ZIP"), Bytes(8193));
  // Without KILLTIC the TIC files stay, while the delivered files have been moved out.
  EXPECT_EQ(Inbound(), (Lines{"A.TIC", "B.TIC", "C.TIC"}));
  // Three files for one area lead to a single import call at the end of the run, not one call per
  // file.
  EXPECT_EQ(RafileRecord(), ".|import 12 FOO /UKOBrim /ERASE\n");
  EXPECT_EQ(FileBase(), "12 KOBrim C.ZIP zero\n12 KOBrim A.ZIP one\n12 KOBrim B.ZIP two\n");
}

// KILLTIC matters here: were A.TIC and B.TIC still inbound in the second run, they would be read
// again and their files, already moved, reported missing.
TEST_F(TicE2E, ListFileIsCreatedThenAppendedToAcrossTicFilesAndRuns) {
  Config({"KILLTIC"});
  KeepListFiles();
  Tic("A.TIC", {"Area FOO", "File A.ZIP", "Desc one"}, 200);
  Tic("B.TIC", {"Area FOO", "File B.ZIP", "Desc two"}, 100);
  Write("in/A.ZIP", "a");
  Write("in/B.ZIP", "b");
  EXPECT_EQ(Run().exit_code, 0);
  EXPECT_EQ(Read("FOO"), "A.ZIP one\r\nB.ZIP two\r\n");

  Tic("C.TIC", {"Area FOO", "File C.ZIP", "Desc three"});
  Write("in/C.ZIP", "c");
  EXPECT_EQ(Run().exit_code, 0);
  EXPECT_EQ(Read("FOO"), "A.ZIP one\r\nB.ZIP two\r\nC.ZIP three\r\n");
  EXPECT_EQ(Inbound(), Lines{});
  EXPECT_EQ(List("area"), (Lines{"A.ZIP", "B.ZIP", "C.ZIP"}));
}

// The tag in the TIC file is lower case and matches NAS* regardless; the console shows it in upper
// case and in full. The import call gets NAS$ instead, since a file name cannot hold an asterisk
// on Windows.
TEST_F(TicE2E, WildcardAreaTakesEveryTagOfItsPrefixAndNamesItsListFileWithDollar) {
  MakeDir("nasa.area");
  WriteConfig({"INBOUND", "in", "AREA", "NAS*", "7", "nasa.area"});
  Tic("AP.TIC", {"Area nasa_apod", "File AP.JPG", "Desc picture"});
  Write("in/AP.JPG", "jpg");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\nAP.TIC uses area NASA_APOD\n"), std::string::npos) << r.out;
  EXPECT_EQ(Read("nasa.area/AP.JPG"), "jpg");
  EXPECT_EQ(RafileRecord(), ".|import 7 NAS$ /UKOBrim /ERASE\n");
  EXPECT_EQ(FileBase(), "7 KOBrim AP.JPG picture\n");
}

TEST_F(TicE2E, FooThenBarMovesNothingAndQueuesNothing) {
  // The Area value grows into FOOBAR, which is no area: nothing of the TIC file is acted on,
  // although the first Area line found FOO.
  Config({"KILLTIC"});
  // File, Desc and Replaces stand before both Area lines, so a program that acted as soon as it
  // had an area would move FOO.ZIP and queue OLD.ZIP at the line "Area FOO". The decision has to
  // wait for the last line.
  Tic("X.TIC", {"File FOO.ZIP", "Desc d", "Replaces OLD.ZIP", "Area FOO", "Area BAR", "Desc more"});
  Write("in/FOO.ZIP", "zip");
  Write("area/OLD.ZIP", "old");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_STARTS_WITH(FromScan(r.out),
                     "Looking for TIC files in in...\n0: X.TIC\n\n"
                     "? X.TIC uses undefined area FOOBAR ?\n\n");
  // The text "uses undefined area" does not contain "uses area", so this search finds only the
  // message of an accepted area.
  EXPECT_EQ(r.out.find("uses area"), std::string::npos) << r.out;
  EXPECT_EQ(List("area"), Lines{"OLD.ZIP"});
  EXPECT_EQ(Inbound(), (Lines{"FOO.ZIP", "X.TIC"}));
  EXPECT_FALSE(Exists("FOO"));
  EXPECT_EQ(LogAfterStart(),
            "? X.TIC uses undefined area FOOBAR ?\r\n"
            "+ Placed 0 files in 0 areas; 1 TIC file waits (1 undefined area)\r\n");
  // An empty record means that Rafile.exe was not called at all, neither to kill nor to import.
  EXPECT_EQ(RafileRecord(), "");
}

TEST_F(TicE2E, UndefinedAreaLeavesEverythingInPlace) {
  Config({"KILLTIC"});
  Tic("X.TIC", {"Area NOPE", "File A.ZIP", "Desc d"});
  Write("in/A.ZIP", "a");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  // The whole console text from the scan on is compared, not just a prefix, so anything printed
  // after the summary would fail here.
  EXPECT_EQ(FromScan(r.out),
            "Looking for TIC files in in...\n0: X.TIC\n\n? X.TIC uses undefined area NOPE ?\n\n"
            "+ Placed 0 files in 0 areas; 1 TIC file waits (1 undefined area)\n\n");
  EXPECT_EQ(LogAfterStart(),
            "? X.TIC uses undefined area NOPE ?\r\n"
            "+ Placed 0 files in 0 areas; 1 TIC file waits (1 undefined area)\r\n");
  EXPECT_EQ(Inbound(), (Lines{"A.ZIP", "X.TIC"}));
  EXPECT_EQ(List("area"), Lines{});
  EXPECT_EQ(RafileRecord(), "");
}

TEST_F(TicE2E, IncompleteTicFilesLeaveEverythingInPlaceAndSayWhatTheyLack) {
  Config({"KILLTIC"});
  Tic("NOFILE.TIC", {"Area FOO", "Desc d"}, 400);
  Tic("NODESC.TIC", {"Area FOO", "File B.ZIP"}, 300);
  // The Replaces line has no area to apply to, so OLD.ZIP in the area directory must survive.
  Tic("NOAREA.TIC", {"File C.ZIP", "Desc d", "Replaces OLD.ZIP"}, 200);
  Tic("INDENT.TIC", {"  Area FOO", "File D.ZIP", "Desc d"}, 100);
  // All files named by the TIC files exist, so none of them can be held back for a missing
  // delivery and each message has to come from the lines the TIC file lacks.
  for (const char* f : {"in/B.ZIP", "in/C.ZIP", "in/D.ZIP", "area/OLD.ZIP"}) Write(f, "x");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_STARTS_WITH(
      FromScan(r.out),
      "Looking for TIC files in in...\n0: NOFILE.TIC\n1: NODESC.TIC\n"
      "2: NOAREA.TIC\n3: INDENT.TIC\n\n! NOFILE.TIC lacks a File line; it waits !\n\n\n");
  EXPECT_EQ(Inbound(), (Lines{"B.ZIP", "C.ZIP", "D.ZIP", "INDENT.TIC", "NOAREA.TIC", "NODESC.TIC",
                              "NOFILE.TIC"}));
  EXPECT_EQ(List("area"), Lines{"OLD.ZIP"});
  // Each is named with what it lacks (an indented first line is not read), and nothing else
  // is said of them.
  EXPECT_EQ(LogAfterStart(),
            "! NOFILE.TIC lacks a File line; it waits !\r\n"
            "! NODESC.TIC lacks a description (a Desc or LDesc line); it waits !\r\n"
            "! NOAREA.TIC lacks an Area line; it waits !\r\n"
            "! INDENT.TIC lacks an Area line; it waits !\r\n"
            "+ Placed 0 files in 0 areas; 4 TIC files wait (4 incomplete)\r\n");
  EXPECT_EQ(RafileRecord(), "");
}

// The TIC file is written as raw text to keep its bare LF line ends. The list file still gets CR
// LF, whatever line ends came in.
TEST_F(TicE2E, TicFileWithLfLineEndsIsRead) {
  Config();
  KeepListFiles();
  Write("in/X.TIC", "Area foo\nFile A.ZIP\nDesc written on POSIX\n");
  Write("in/A.ZIP", "a");
  EXPECT_EQ(Run().exit_code, 0);
  EXPECT_EQ(Read("area/A.ZIP"), "a");
  EXPECT_EQ(Read("FOO"), "A.ZIP written on POSIX\r\n");
}

// The two switches work independently: COPYONLY keeps the delivered file inbound and KILLTIC
// removes the TIC file. All four combinations are run, and the area receives the file in each.
TEST_F(TicE2E, CopyOnlyAndKillTicDecideWhatStaysInbound) {
  struct Case {
    Lines switches;
    Lines inbound_after;
  } cases[] = {
      {{}, {"A.TIC"}},
      {{"COPYONLY"}, {"A.TIC", "A.ZIP"}},
      {{"KILLTIC"}, {}},
      {{"KILLTIC", "COPYONLY"}, {"A.ZIP"}},
  };
  for (const auto& c : cases) {
    // Both directories are emptied because the cases share one test directory; a file left by the
    // case before would falsify the listing. The inbound directory comes back when the TIC file is
    // written.
    fs::remove_all(Path("in"));
    fs::remove_all(Path("area"));
    MakeDir("area");
    Config(c.switches);
    Tic("A.TIC", {"Area FOO", "File A.ZIP", "Desc d"});
    Write("in/A.ZIP", "a");
    RunResult r = Run();
    std::string what = c.switches.empty() ? "none" : c.switches[0];
    EXPECT_EQ(r.exit_code, 0) << what;
    EXPECT_EQ(Inbound(), c.inbound_after) << what;
    EXPECT_EQ(Read("area/A.ZIP"), "a") << what;
  }
}

// The area is known, so the console shows the usual block before the delivered file turns out to
// be missing. Replaces must then have no effect: killing OLD.ZIP would leave the area with neither
// the old file nor the new one.
TEST_F(TicE2E, MissingDeliveredFileKeepsTheTicEvenWithKillTicAndReplacesNothing) {
  Config({"KILLTIC"});
  Tic("X.TIC", {"Area FOO", "File GONE.ZIP", "Desc d", "Replaces OLD.ZIP"});
  Write("area/OLD.ZIP", "old");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_STARTS_WITH(FromScan(r.out),
                     "Looking for TIC files in in...\n0: X.TIC\n\n"
                     "X.TIC uses area FOO\nFileName: in/GONE.ZIP\nDescription: d\n"
                     "! Cannot find file GONE.ZIP in in !\n\n");
  EXPECT_EQ(LogAfterStart(),
            "! Cannot find file GONE.ZIP in in !\r\n"
            "+ Placed 0 files in 0 areas; 1 TIC file waits (1 file missing)\r\n");
  EXPECT_EQ(Inbound(), Lines{"X.TIC"});
  EXPECT_EQ(Read("area/OLD.ZIP"), "old");
  EXPECT_EQ(RafileRecord(), "");
}

TEST_F(TicE2E, RenToArcTypeGivesTheExtensionOfTheBytes) {
  Config({"RENTOARCTYPE"});
  KeepListFiles();
  // The lengths are given because the zip and arj bytes contain zeros, at which a string built
  // from a plain literal would end.
  const std::string zip("PK\x03\x04\x14\x00", 6), arj("\x60\xEA\x29\x00\x00", 5),
      lzh("\x1E\xBB-lh5-", 7);
  // Only the part after the last dot is exchanged, so OLD.TAR.GZ becomes OLD.TAR.LZH, and a name
  // without a dot, such as README, gets an extension added. The bytes decide, not the name: X.ZIP
  // with arj bytes is stored as X.ARJ. The last three keep the names they were delivered under.
  struct Case {
    const char* delivered;
    std::string bytes;
    const char* stored;
  } cases[] = {
      {"FOO.ARC", zip, "FOO.ZIP"},
      {"README", zip, "README.ZIP"},
      {"X.ZIP", arj, "X.ARJ"},
      {"OLD.TAR.GZ", lzh, "OLD.TAR.LZH"},
      {"LONGERNAME.Z", lzh, "LONGERNAME.LZH"},
      {"NOTES.TXT", "Just text.\r\n", "NOTES.TXT"},
      {"PACK.ZOO", "ZOO 2.10 Archive.", "PACK.ZOO"},
      {"ODD.BIN", "\xFE\x01\x02\x03\x04", "ODD.BIN"},
  };
  // Ages run down from 100, so the scan order equals the table order, in which the expected list
  // and log are built.
  int age = 100;
  std::string list, log;
  for (const auto& c : cases) {
    std::string desc = std::string("was ") + c.delivered;
    Tic(std::string(c.stored) + ".TIC",
        {"Area FOO", std::string("File ") + c.delivered, "Desc " + desc}, age--);
    Write(std::string("in/") + c.delivered, c.bytes);
    list += std::string(c.stored) + " " + desc + "\r\n";
    log += "+ Import " + std::string(c.stored) + " " + desc + "\r\n";
  }
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const auto& c : cases) EXPECT_EQ(Read(std::string("area/") + c.stored), c.bytes) << c.stored;
  // The count shows that no file was stored a second time under its delivered name.
  EXPECT_EQ(List("area").size(), std::size(cases));
  EXPECT_EQ(Read("FOO"), list);
  EXPECT_STARTS_WITH(LogAfterStart(), log);
}

// Each name is refused before the area is even announced, and its TIC file waits despite KILLTIC.
// The message gives the reason, so the log is compared in full.
TEST_F(TicE2E, UnsafeFileNamesAreNeverReadCopiedOrDeleted) {
  Config({"KILLTIC"});
  // This file lies one level above the inbound directory, exactly where "../secret" would lead.
  // The file x is the one that the name with "rm -rf x" would remove if it ever reached a shell.
  Write("secret", "secret");
  Write("x", "x");
  Write("in/A.ZIP", "a");
  const std::string slash = "holds \"/\", which separates directories or drives";
  const std::string blank = "holds a blank, which a file list cannot carry";
  // An absolute path begins with its drive on Windows.
  const std::string absolute = Path("secret");
  // The message quotes the first separator in the name. For a POSIX path that is the slash at its
  // start, for a Windows path the colon after the drive letter, so it is looked up rather than
  // written out.
  const std::string first_separator = std::string("holds \"") +
                                      absolute[absolute.find_first_of("/\\:")] +
                                      "\", which separates directories or drives";
  // "A.ZIP x" is tried while A.ZIP really lies inbound, so cutting the name at the blank would
  // deliver a file that was not named.
  const std::pair<std::string, std::string> names[] = {
      {"../secret", slash},
      {"../../etc/passwd", slash},
      {"/etc/passwd", slash},
      {absolute, first_separator},
      {"a;rm -rf x", blank},
      {"..", "is made only of dots"},
      {"*.ZIP", "holds the wildcard \"*\""},
      {"A.ZIP x", blank},
      {"in\\A.ZIP", "holds \"\\\", which separates directories or drives"}};
  int n = 0;
  std::string log;
  for (const auto& [name, why] : names) {
    std::string tic = "T" + std::to_string(n) + ".TIC";
    // The counter is raised only here, after the TIC name was built from it: T0.TIC gets age 100,
    // T8.TIC age 92, which keeps the log in table order.
    Tic(tic, {"Area FOO", "File " + name, "Desc d"}, 100 - n++);
    log += "? " + tic + " names unsafe file " + name + ": " + why + " ?\r\n";
  }
  // The two nines are the number of names in the table and must change with it.
  log += "+ Placed 0 files in 0 areas; 9 TIC files wait (9 refused)\r\n";
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(LogAfterStart(), log);
  EXPECT_EQ(r.out.find(" uses area "), std::string::npos) << r.out;
  EXPECT_EQ(Read("secret"), "secret");
  EXPECT_EQ(Read("x"), "x");
  EXPECT_EQ(Read("in/A.ZIP"), "a");
  // One TIC file for each name, plus A.ZIP.
  EXPECT_EQ(Inbound().size(), std::size(names) + 1);
  EXPECT_EQ(List("area"), Lines{});
  EXPECT_TRUE(Exists("/etc/passwd"));
  EXPECT_EQ(RafileRecord(), "");
}

// A refused Replaces value costs only the replacement; the file of the same TIC file is still
// imported. That differs from a refused File value, which holds back the whole TIC file.
TEST_F(TicE2E, UnsafeReplacesValuesQueueNoRequestButTheFileIsPlaced) {
  Config();
  Write("secret", "secret");
  Write("area/OLD1.ZIP", "old");
  const std::string slash = ": holds \"/\", which separates directories or drives";
  struct Case {
    const char* replaces;
    std::string shown;  // the value, with the reason when refused
    bool safe;
  } cases[] = {
      {"../secret", "../secret" + slash, false},
      {"../../etc/passwd", "../../etc/passwd" + slash, false},
      {"a;rm -rf x", "a;rm -rf x: holds a blank, which a file list cannot carry", false},
      {"..", "..: is made only of dots", false},
      {"OLD*.ZIP", "OLD*.ZIP", true},
  };
  int n = 0;
  std::string log;
  for (const auto& c : cases) {
    std::string file = "F" + std::to_string(n) + ".ZIP";
    std::string tic = "T" + std::to_string(n) + ".TIC";
    Tic(tic, {"Area FOO", "File " + file, "Desc d", std::string("Replaces ") + c.replaces},
        100 - n++);
    Write("in/" + file, "new");
    // The refusal is logged before the import line, an accepted Replaces after it, so the two
    // conditions stand on either side of the import.
    if (!c.safe) log += "? " + tic + " replaces unsafe name " + c.shown + " ?\r\n";
    log += "+ Import " + file + " d\r\n";
    if (c.safe) log += std::string("- Replaces: ") + c.shown + "\r\n";
  }
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_STARTS_WITH(LogAfterStart(), log);
  EXPECT_EQ(Read("secret"), "secret");
  EXPECT_EQ(List("area").size(), std::size(cases) + 1);
  // The pattern reaches the utility as the name it matches.
  EXPECT_EQ(RafileRecord(), ".|kill OLD1.ZIP 12\n.|import 12 FOO /UKOBrim /ERASE\n");
}

TEST_F(TicE2E, ReadOnlyDeliveredFileEndsTheRunWithFiveAndKeepsTheTic) {
  Config({"KILLTIC"});
  Tic("A.TIC", {"Area FOO", "File A.ZIP", "Desc d"});
  Write("in/A.ZIP", "a");
  // The mode is set after the content is written. It still permits reading, so what ends the run
  // is the lack of write permission, and it does so before anything is copied or listed.
  chmod(Path("in/A.ZIP").c_str(), 0444);
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err, "Runtime error 005 at open in/A.ZIP.\nfile is read-only\n");
  EXPECT_EQ(Inbound(), (Lines{"A.TIC", "A.ZIP"}));
  EXPECT_EQ(List("area"), Lines{});
  EXPECT_FALSE(Exists("FOO"));
  EXPECT_EQ(RafileRecord(), "");
}

// The four contents are 0, 1, 3 and 4 bytes long. Even the last, which has the full four-byte zip
// signature, keeps its .ARC extension under RENTOARCTYPE. The run must go on to the next TIC file
// each time and use Desc although USEDIZ is set.
TEST_F(TicE2E, FilesTooShortForASignatureArePlacedAsUnknownType) {
  // Once a fatal error 100 at the same file in every run, so that no later TIC file was ever
  // handled.
  Config({"KILLTIC", "RENTOARCTYPE", "USEDIZ"});
  KeepListFiles();
  const std::string shorts[] = {"", "P", "PK\x03", std::string("PK\x03\x04", 4)};
  for (size_t i = 0; i < std::size(shorts); ++i) {
    std::string n = std::to_string(i);
    Tic("T" + n + ".TIC", {"Area FOO", "File S" + n + ".ARC", "Desc short " + n}, 100 - i);
    Write("in/S" + n + ".ARC", shorts[i]);
  }
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Inbound(), Lines{});
  for (size_t i = 0; i < std::size(shorts); ++i) {
    EXPECT_EQ(Read("area/S" + std::to_string(i) + ".ARC"), shorts[i]) << i;
  }
  EXPECT_EQ(Read("FOO"),
            "S0.ARC short 0\r\nS1.ARC short 1\r\nS2.ARC short 2\r\n"
            "S3.ARC short 3\r\n");
}

// Case differs in every place it can: the extension of the TIC file, the area tag and the
// delivered file. KILLTIC and the move must remove the files under the names found on disk, or the
// inbound directory would not end up empty.
TEST_F(TicE2E, NamesAreFoundIgnoringCase) {
  Config({"KILLTIC"});
  KeepListFiles();
  Tic("a.tic", {"Area FOO", "File FOO.ZIP", "Desc lower"}, 200);
  Tic("B.Tic", {"Area foo", "File bar.zip", "Desc mixed"}, 100);
  Write("in/foo.zip", "area");
  Write("in/BAR.ZIP", "bar");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_STARTS_WITH(FromScan(r.out),
                     "Looking for TIC files in in...\n0: a.tic\n1: B.Tic\n\n"
                     "a.tic uses area FOO\nFileName: in/FOO.ZIP\n");
  // Stored under the name the TIC file gives, read from the name found.
  EXPECT_EQ(Read("area/FOO.ZIP"), "area");
  EXPECT_EQ(Read("area/bar.zip"), "bar");
  EXPECT_EQ(Inbound(), Lines{});
  EXPECT_EQ(Read("FOO"), "FOO.ZIP lower\r\nbar.zip mixed\r\n");
}

TEST_F(TicE2E, NoTicFilesGiveTheAlertAndNoRafileRun) {
  Config();
  // Neither this hidden file nor the directory below counts as a TIC file, although both names end
  // in .TIC. Its content is complete, so if it were read, A.ZIP would be moved.
  Write("in/.HIDDEN.TIC", "Area FOO\r\nFile A.ZIP\r\nDesc d\r\n");
  MakeDir("in/DIR.TIC");
  Write("in/A.ZIP", "a");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(FromScan(r.out),
            "Looking for TIC files in in...\n! No TIC files found in in !\n\ncount: 0\n");
  EXPECT_EQ(LogAfterStart(), "! No TIC files found in in !\r\n");
  EXPECT_FALSE(Exists("ra/rafile.record"));
  EXPECT_EQ(Read("in/A.ZIP"), "a");
}

// With QUIETIDLE a run that finds no TIC file keeps "! No TIC files found" off the log (the
// console still shows it); everything a run does is logged as before.
TEST_F(TicE2E, QuietIdleKeepsAnEmptyInboundOffTheLogButNothingThatWasDone) {
  struct Case {
    const char* what;
    bool tic;         // a TIC file is delivered
    bool left_over;   // a list file that an earlier run left is there
    std::string log;  // after the start line
  } cases[] = {
      {"an empty inbound", false, false, ""},
      {"an empty inbound, a list file left over", false, true,
       "+ RAFile ran on AREA FOO successfully.\r\n"},
      {"a TIC file", true, false,
       "+ Import A.ZIP d\r\n+ RAFile ran on AREA FOO successfully.\r\n+ Placed 1 file in 1 "
       "area\r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already called SetUp for the first case and will call TearDown after the
    // last, so the pair is needed only between cases.
    if (n++ > 0) {
      TearDown();
      SetUp();
    }
    Config({"QUIETIDLE", "KILLTIC"});
    if (c.tic) {
      Tic("A.TIC", {"Area FOO", "File A.ZIP", "Desc d"});
      Write("in/A.ZIP", "a");
    }
    // A list file left behind is imported even when no TIC file arrives. That is work done, so it
    // must be logged under QUIETIDLE too.
    if (c.left_over) Write("FOO", "LATE.ZIP left over\r\n");
    for (int run = 0; run < 2; ++run) {
      RunResult r = Run();
      EXPECT_EQ(r.exit_code, 0) << r.err;
      if (!c.tic) {
        EXPECT_NE(r.out.find("! No TIC files found in in !\n\ncount: 0\n"), std::string::npos)
            << r.out;
      }
      if (run == 0) {
        EXPECT_EQ(LogAfterStart(), c.log);
      }
    }
    // The second run is an idle one in every case: it adds its start line alone.
    EXPECT_EQ(LogAfterStart(), "");
    // Searches the whole log, so it covers both runs of the case.
    EXPECT_EQ(Read("kobrim.log").find("No TIC files"), std::string::npos);
  }
}

TEST_F(TicE2E, RealTicFilesAreProcessed) {
  MakeDir("nasa.area");
  MakeDir("fsx");
  // Each area has its own directory and its own list file, named after its tag, so files of the
  // two samples cannot mix.
  WriteConfig({"INBOUND", "in", "AREA", "NASA", "5", "nasa.area", "AREA", "FSX_INFO", "3", "fsx"});
  KeepListFiles();
  // The stand-ins for the delivered files are not the files the samples' Size and Crc lines
  // describe: those lines are left out.
  auto copy_sample = [&](const std::string& sample, const std::string& rel) {
    std::string text = Read(std::string(KOBRIM_TEST_DATA_DIR) + "/tic/" + sample), kept;
    // Lines are cut with their line ends kept, so a CR LF sample stays CR LF and an LF sample
    // stays LF. A last line without a line end is kept as well, as end then falls on the size of
    // the text.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      std::string line = text.substr(at, end - at);
      // A search backwards from position 0 can only match at the start, so this asks whether the
      // line begins with the keyword.
      if (line.rfind("Size ", 0) != 0 && line.rfind("Crc ", 0) != 0) kept += line;
      at = end;
    }
    Write(rel, kept);
  };
  // CR LF, as received by a point; its file arrived under a lower-case name.
  copy_sample("golden_AP200111_nasa.tic", "in/AP200111.TIC");
  Age("in/AP200111.TIC", 200);
  Write("in/ap200111.zip", "apod");
  // LF, an empty first line, lower-case values, a Replaces naming the file itself.
  copy_sample("wwiv_fsxinfo_htick.tic", "in/FSXINFO.TIC");
  Age("in/FSXINFO.TIC", 100);
  Write("in/fsxinfo.zip", "info");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("FSXINFO.TIC uses area FSX_INFO\nFileName: in/fsxinfo.zip\n"
                       "Description: Weekly infopack for fsxNet\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Read("nasa.area/AP200111.ZIP"), "apod");
  EXPECT_EQ(Read("fsx/fsxinfo.zip"), "info");
  EXPECT_EQ(Read("NASA"),
            "AP200111.ZIP NASA Astronomy Picture of the Day (plus published report)\r\n");
  EXPECT_EQ(Read("FSX_INFO"), "fsxinfo.zip Weekly infopack for fsxNet\r\n");
  // Naming itself in Replaces does not stop the import, and the replacement is still logged after
  // it.
  EXPECT_STARTS_WITH(LogAfterStart(),
                     "+ Import AP200111.ZIP NASA Astronomy Picture of the Day (plus published "
                     "report)\r\n+ Import fsxinfo.zip Weekly infopack for fsxNet\r\n"
                     "- Replaces: fsxinfo.zip\r\n");
  EXPECT_EQ(Inbound(), (Lines{"AP200111.TIC", "FSXINFO.TIC"}));
}

// Moving a file onto itself would truncate it or delete the only copy. The file has to stay
// untouched, even under its old spelling A.ZIP, while the list line carries a.zip as the TIC file
// gives it.
TEST_F(TicE2E, AreaInTheInboundDirectoryKeepsTheFileWhereItIs) {
  WriteConfig({"INBOUND", "in", "AREA", "INB", "9", "in", "KILLTIC"});
  KeepListFiles();
  Tic("A.TIC", {"Area INB", "File a.zip", "Desc here"});
  // More than one copy block, so a copy onto itself that breaks off after the first block would
  // show.
  Write("in/A.ZIP", Bytes(9000));
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Inbound(), Lines{"A.ZIP"});
  EXPECT_EQ(Read("in/A.ZIP"), Bytes(9000));
  EXPECT_EQ(Read("INB"), "a.zip here\r\n");
}

// If this were accepted, one file would be both the delivery and the TIC file that KILLTIC
// deletes. It is tried with a separate area directory and with the inbound directory as the area.
TEST_F(TicE2E, TicFileAnnouncingItselfIsRefusedAndStays) {
  const std::string tic = CrLf({"Area FOO", "File SELF.TIC", "Desc itself"});
  for (const char* area_dir : {"area", "in"}) {
    fs::remove_all(Path("in"));
    fs::remove_all(Path("area"));
    MakeDir("area");
    WriteConfig({"INBOUND", "in", "AREA", "FOO", "12", area_dir, "KILLTIC"});
    Write("in/SELF.TIC", tic);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << area_dir << r.err;
    EXPECT_EQ(LogAfterStart(),
              "? SELF.TIC names unsafe file SELF.TIC: is a TIC file, which no TIC file may "
              "deliver ?\r\n+ Placed 0 files in 0 areas; 1 TIC file waits (1 refused)\r\n")
        << area_dir;
    EXPECT_EQ(Read("in/SELF.TIC"), tic) << area_dir;
    EXPECT_EQ(Inbound(), Lines{"SELF.TIC"}) << area_dir;
  }
}

TEST_F(TicE2E, TicFileDeliveringAnotherTicFileIsRefusedAndTheOtherOneStillDone) {
  Config();
  KeepListFiles();
  // A.TIC is the oldest, so it is handled while B.TIC is still waiting. Had it moved B.TIC into
  // the area, C.ZIP would not have been placed.
  Tic("A.TIC", {"Area FOO", "File B.TIC", "Desc carries B"}, 30);
  Tic("B.TIC", {"Area FOO", "File C.ZIP", "Desc done"}, 20);
  Tic("D.TIC", {"Area FOO", "File D.ZIP", "Desc still done"}, 10);
  Write("in/C.ZIP", "c");
  Write("in/D.ZIP", "d");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\n? A.TIC names unsafe file B.TIC: is a TIC file, which no TIC file may "
                       "deliver ?\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Read("FOO"), "C.ZIP done\r\nD.ZIP still done\r\n");
  EXPECT_EQ(Inbound(), (Lines{"A.TIC", "B.TIC", "D.TIC"}));
}

// The spelling differs between File and Replaces, so the comparison of the two names has to ignore
// case. A kill would be aimed at the very file just placed, hence the record holds the import
// alone, while the log still mentions the replacement.
TEST_F(TicE2E, FileReplacingItsOwnNameIsNotKilledBeforeItsImport) {
  Config();
  Write("area/FSXINFO.ZIP", "old");
  Tic("A.TIC", {"Area FOO", "File fsxinfo.zip", "Desc new infopack", "Replaces FSXINFO.ZIP"});
  Write("in/FSXINFO.ZIP", "new");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Read("area/FSXINFO.ZIP"), "new");
  EXPECT_EQ(RafileRecord(), ".|import 12 FOO /UKOBrim /ERASE\n");
  EXPECT_NE(LogAfterStart().find("- Replaces: FSXINFO.ZIP\r\n"), std::string::npos);
}

// USELDESC: the LDesc lines go into the list line as the lines of a description file would,
// each followed by a blank and one more blank after the last; without it, or without LDesc
// lines, the line carries Desc.
TEST_F(TicE2E, UseLdescPutsTheLongDescriptionIntoTheListLine) {
  // One line more than is taken over: of 26 LDesc lines, the first 25 reach the list line.
  Lines many;
  for (int i = 1; i <= 26; ++i) many.push_back("LDesc line " + std::to_string(i));
  std::string twenty_five;
  for (int i = 1; i <= 25; ++i) twenty_five += "line " + std::to_string(i) + " ";
  // In the fourth case "First" is followed by five blanks: one ends its own line, one ends the
  // empty LDesc line, and three are left of the four before "indented", as the first only
  // separates the keyword. The last case shows that a line is cut at 80 characters.
  struct Case {
    bool use_ldesc;
    Lines ldesc;
    std::string line;
  } cases[] = {
      {false, {"LDesc Long one", "LDesc long two"}, "A.ZIP Short"},
      {true, {"LDesc Long one", "LDesc long two"}, "A.ZIP Long one long two  "},
      {true, {}, "A.ZIP Short"},
      {true,
       {"LDesc First", "LDesc", "LDesc    indented \xb3 art \xb3", "LDescription is no LDesc line"},
       "A.ZIP First     indented \xb3 art \xb3  "},
      {true, many, "A.ZIP " + twenty_five + " "},
      {true, {"LDesc " + std::string(100, 'x')}, "A.ZIP " + std::string(80, 'x') + "  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TearDown();
    SetUp();
    Config(c.use_ldesc ? Lines{"USELDESC"} : Lines{});
    KeepListFiles();
    Lines tic = {"Area FOO", "File A.ZIP", "Desc Short"};
    tic.insert(tic.end(), c.ldesc.begin(), c.ldesc.end());
    Tic("A.TIC", tic);
    Write("in/A.ZIP", "a");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(Read("FOO"), c.line + "\r\n");
    // The console shows Desc in every case; the long description goes into the list file only.
    EXPECT_NE(r.out.find("+ Import A.ZIP Short\n"), std::string::npos) << r.out;
  }
}

}  // namespace
