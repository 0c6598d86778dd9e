// USEDIZ end to end with stand-in archivers: small scripts on PATH under the DOS archivers'
// names that record how they were called (and which batch files they found), print a listing
// of exactly the documented shape and write the member they are asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "harness/e2e.h"
#include "harness/platform.h"

namespace fs = std::filesystem;

namespace {

const std::string kZipBytes = "PK\x03\x04 zip archive";
const std::string kArjBytes = "\x60\xEA arj archive";
const std::string kLzhBytes = "\x1E\xBB-lh5- lzh archive";
const std::string kArcBytes = "\x1A\x08 arc archive";

const std::string kZipListing = CrLf({
    "  Length  Date       Time  Name",
    "--------  ---------- ----- ----",
    "     300  1996-01-01 10:00  README.TXT",
    "     100  1996-01-01 10:00  DOC/FILE_ID.DIZ",
    "--------                    -------",
    "     400                    2 files",
});
const std::string kArjListing = CrLf({
    "Filename       Original Date     Time",
    "------------ ---------- -------- --------",
    "FILE_ID.DIZ         100 96-01-01 10:00:00  FILE_ID.DIZ",
    "README.TXT          300 96-01-01 10:00:00  README.TXT",
    "------------ ----------",
    "     2 files        400",
});
const std::string kLzhListing = CrLf({
    "Filename     Original Stamp         Name",
    "------------ -------- ------------  ----",
    "FILE_ID.DIZ       100 Jan  1 1996  FILE_ID.DIZ",
    "DESC.SDI          200 Jan  1 1996  DESC.SDI",
    "------------ --------",
    "     2 files      300",
});
const std::string kArcListing = CrLf({
    "Filename       Length  Date       Time",
    "--------     --------  ---------- -----",
    "FILE_ID.DIZ       100  1996-01-01 10:00",
    "----         --------",
    "Total    1        100",
});

class UseDizE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    MakeDir("area");
    // RA names a directory without Rafile.exe: the list file stays to be looked at.
    MakeDir("ra");
    env_["RA"] = Path("ra");
    WriteConfig({"INBOUND", "in", "USEDIZ", "AREA", "FILES", "1", "area"});
  }

  // A stand-in archiver <dir>/bin/<name> that records its arguments and the batch files it
  // finds. Called with a first word "-v", "l" or "v" it prints `listing`; otherwise it copies
  // members/<name>/<last word> into the current directory when that exists. With `quit_on`,
  // that first word makes it remove any Files.$$$ and fail instead.
  void Archiver(const std::string& name, const std::string& listing,
                const std::string& quit_on = "") {
    Write("listings/" + name, listing);
    MakeDir("members/" + name);
    std::map<std::string, std::string> settings{
        {"name", name},
        {"record", Path("archivers.record")},
        {"snapshot", "vormid.bat vormid21.bat"},
        {"listing", Path("listings/" + name)},
        {"members", Path("members/" + name)},
    };
    if (!quit_on.empty()) {
      settings["quit_on"] = quit_on;
      settings["quit_removes"] = "Files.$$$";
    }
    UseStandin("bin/" + name, settings);
  }
  void Member(const std::string& archiver, const std::string& member, const std::string& text) {
    Write("members/" + archiver + "/" + member, text);
  }
  void Deliver(const std::string& tic, const std::string& file, const std::string& bytes,
               const std::string& desc = "From the TIC") {
    Write("in/" + file, bytes);
    WriteTic("in/" + tic, {"Area files", "File " + file, "Desc " + desc});
  }
  std::string Record() const { return Slashes(Read("archivers.record")); }
  // Removes what one run left in the inbound and area directories and the list file.
  void Clean() {
    for (const char* d : {"in", "area"}) {
      for (auto& e : fs::directory_iterator(Path(d))) fs::remove(e.path());
    }
    fs::remove(Path("FILES"));
    fs::remove(Path("archivers.record"));
  }
};

TEST_F(UseDizE2E, ZipDescriptionReplacesTheTicDescriptionInTheListLine) {
  Archiver("pkunzip.exe", kZipListing);
  Member("pkunzip.exe", "FILE_ID.DIZ",
         "\r\n  Line one\r\n\r\n\tLine two \r\n\x1a"
         "after the end\r\n");
  Deliver("FOO.TIC", "FOO.ZIP", kZipBytes);
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("FOO.TIC uses area FILES\n"
                       "FileName: in/FOO.ZIP\n"
                       "Description: From the TIC\n"
                       " \xAF Now processing in/FOO.ZIP\n"
                       "Now Running Pkunzip\n"
                       " \xAF  Now extracting in/FOO.ZIP\n"
                       "! Using FILE_ID.DIZ for description of FOO.ZIP\n"
                       "\n"
                       "+ Import FOO.ZIP From the TIC\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Read("FILES"), "FOO.ZIP Line one Line two   \r\n");
  EXPECT_NE(Read("kobrim.log")
                .find("\r\n! Using FILE_ID.DIZ for description of FOO.ZIP\r\n"
                      "+ Import FOO.ZIP From the TIC\r\n"),
            std::string::npos);
  EXPECT_EQ(Record(),
            "pkunzip.exe -v ../in/FOO.ZIP\n"
            "  vormid.bat: @pkunzip -v ../in/FOO.ZIP >Files.$$$<>\n"
            "pkunzip.exe /o ../in/FOO.ZIP FILE_ID.DIZ\n"
            "  vormid21.bat: @pkunzip.exe /o ../in/FOO.ZIP FILE_ID.DIZ<>\n");
  for (const char* left : {"vormid.bat", "vormid21.bat", "Files.$$$", "FILE_ID.DIZ"}) {
    EXPECT_FALSE(Exists(left)) << left;
  }
  EXPECT_TRUE(Exists("area/FOO.ZIP"));
}

// A FILE_ID.DIZ laid out for the screen reaches FILES.BBS without its empty lines and
// indentation (the list line holds its lines after one another); blanks inside a line stay.
TEST_F(UseDizE2E, DizEmptyLinesAndIndentationAreDroppedOnTheWayToFilesBbs) {
  UseFilebaseUtility();
  Archiver("pkunzip.exe", kZipListing);
  Member("pkunzip.exe", "FILE_ID.DIZ",
         "   KoBrim 2.2\r\n\r\n\r\n  * Places files\r\n\t* Name:    kept\r\n  \r\n"
         "Freeware\r\n");
  Deliver("FOO.TIC", "FOO.ZIP", kZipBytes);
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Read("area/FILES.BBS"),
            "FOO.ZIP      KoBrim 2.2 * Places files * Name:    kept Freeware\r\n");
}

TEST_F(UseDizE2E, EachFormatIsListedAndExtractedByItsArchiver) {
  Archiver("arj.exe", kArjListing);
  Archiver("lha.exe", kLzhListing);
  Archiver("pkunpak.exe", kArcListing);
  Archiver("pkunzip.exe", kZipListing);
  Member("arj.exe", "FILE_ID.DIZ", "From ARJ\r\n");
  std::string thirty;
  for (int i = 1; i <= 30; ++i) thirty += "S" + std::to_string(i) + "\n";
  Member("lha.exe", "DESC.SDI", thirty);
  Member("pkunpak.exe", "FILE_ID.DIZ", "From ARC\r\n");
  Member("pkunzip.exe", "FILE_ID.DIZ", "From ZIP\r\n");
  Deliver("A.TIC", "FOO.ARJ", kArjBytes);
  Deliver("B.TIC", "FOO.LZH", kLzhBytes);
  Deliver("C.TIC", "FOO.ARC", kArcBytes);
  Deliver("D.TIC", "FOO.ZIP", kZipBytes);
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;

  std::string lzh_line = "FOO.LZH ";
  for (int i = 1; i <= 25; ++i) lzh_line += "S" + std::to_string(i) + " ";
  EXPECT_EQ(Read("FILES"), CrLf({"FOO.ARJ From ARJ  ", lzh_line + " ", "FOO.ARC From ARC  ",
                                 "FOO.ZIP From ZIP  "}));
  // After the LHA and PKUNPAK listings vormid.bat stays, until the extraction uses it again.
  EXPECT_EQ(Record(),
            "arj.exe l ../in/FOO.ARJ\n"
            "  vormid.bat: @arj l ../in/FOO.ARJ >Files.$$$<>\n"
            "arj.exe e ../in/FOO.ARJ FILE_ID.DIZ\n"
            "  vormid.bat: @arj e ../in/FOO.ARJ FILE_ID.DIZ<>\n"
            "lha.exe v ../in/FOO.LZH\n"
            "  vormid.bat: @lha v ../in/FOO.LZH >Files.$$$<>\n"
            "lha.exe e ../in/FOO.LZH DESC.SDI\n"
            "  vormid.bat: @lha e ../in/FOO.LZH DESC.SDI<>\n"
            "pkunpak.exe -v ../in/FOO.ARC\n"
            "  vormid.bat: @PkunPak -v ../in/FOO.ARC >Files.$$$\n"
            "pkunpak.exe ../in/FOO.ARC FILE_ID.DIZ\n"
            "  vormid.bat: @pkunpak ../in/FOO.ARC FILE_ID.DIZ<>\n"
            "pkunzip.exe -v ../in/FOO.ZIP\n"
            "  vormid.bat: @pkunzip -v ../in/FOO.ZIP >Files.$$$<>\n"
            "pkunzip.exe /o ../in/FOO.ZIP FILE_ID.DIZ\n"
            "  vormid21.bat: @pkunzip.exe /o ../in/FOO.ZIP FILE_ID.DIZ<>\n");
  for (const char* line :
       {"! Using FILE_ID.DIZ for description of FOO.ARJ",
        "! Using DESC.SDI for description of FOO.LZH",
        "! Using FILE_ID.DIZ for description of FOO.ARC", " \xAF  Now extracting in/FOO.ARC"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(r.out.find("Now Running Pkunzip"), r.out.rfind("Now Running Pkunzip"));
  for (const char* left : {"vormid.bat", "vormid21.bat", "Files.$$$", "FILE_ID.DIZ", "DESC.SDI"}) {
    EXPECT_FALSE(Exists(left)) << left;
  }
}

TEST_F(UseDizE2E, ListingWithoutDescriptionKeepsTheTicDescription) {
  struct Case {
    const char* program;
    const char* file;
    std::string bytes;
    std::string listing;
  };
  const Case cases[] = {
      {"pkunzip.exe", "FOO.ZIP", kZipBytes, "  100 1996-01-01 10:00  README.TXT\r\n"},
      {"arj.exe", "FOO.ARJ", kArjBytes, "------------\r\nREADME.TXT\r\n------------\r\n"},
      {"lha.exe", "FOO.LZH", kLzhBytes, "------------\r\nfile_id.diz\r\n------------\r\n"},
      // Nine dashes are no PKUNPAK header: nothing is found.
      {"pkunpak.exe", "FOO.ARC", kArcBytes, "---------    --------\r\nFILE_ID.DIZ\r\n"},
  };
  for (const auto& c : cases) {
    Clean();
    Archiver(c.program, c.listing);
    Deliver("FOO.TIC", c.file, c.bytes);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << c.program << r.err;
    EXPECT_EQ(Read("FILES"), std::string(c.file) + " From the TIC\r\n") << c.program;
    EXPECT_EQ(r.out.find("Now extracting"), std::string::npos) << c.program;
    EXPECT_EQ(Record().find("\n" + std::string(c.program)), std::string::npos)
        << c.program << " ran twice:\n"
        << Record();
    // The LHA and PKUNPAK listings leave vormid.bat, in the run's private directory, which goes
    // at the end of the run with everything in it.
    EXPECT_EQ(List(), (std::vector<std::string>{"FILES", "KoBrim.cfg", "archivers.record", "area",
                                                "bin", "in", "kobrim.his", "kobrim.log", "listings",
                                                "members", "ra"}))
        << c.program;
  }
}

TEST_F(UseDizE2E, MissingArchiverGivesItsLineAndTheRunGoesOn) {
  // A listing left from before names a description member: it must not be taken for this one.
  Write("Files.$$$", "  100 1996-01-01 10:00  FILE_ID.DIZ\r\n");
  Deliver("A.TIC", "FOO.ZIP", kZipBytes, "First");
  Deliver("B.TIC", "BAR.ARJ", kArjBytes, "Second");
  // On a terminal the tone shows as a bell and 0xAF as its code page 437 glyph; where there is
  // no pseudo-terminal (Windows), the redirected output has neither.
  env_["LANG"] = "C.UTF-8";
  bool terminal = HaveTerminal();
  RunResult r = terminal ? RunOnTerminal() : Run();
  const std::string eol = terminal ? "\r\n" : "\n";
  const std::string bell = terminal ? "\a" : "";
  const std::string mark = terminal ? "\xC2\xBB" : "\xAF";
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(
      r.out.find(" " + mark + " Now processing in/FOO.ZIP" + eol + bell +
                 "Unable to find Pkunzip.exe in the PATH." + eol + "+ Import FOO.ZIP First" + eol),
      std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find(" " + mark + " Now processing in/BAR.ARJ" + eol + bell +
                 "Unable to find Arj.exe in the PATH." + eol + "+ Import BAR.ARJ Second" + eol),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Runtime error"), std::string::npos);
  EXPECT_EQ(Read("FILES"), CrLf({"FOO.ZIP First", "BAR.ARJ Second"}));
  EXPECT_FALSE(Exists("vormid.bat"));
  EXPECT_EQ(Read("kobrim.log").find("Unable"), std::string::npos);
}

TEST_F(UseDizE2E, MissingLhaAndPkunpakHaveTheirOwnLines) {
  Deliver("A.TIC", "FOO.LZH", kLzhBytes);
  Deliver("B.TIC", "FOO.ARC", kArcBytes);
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\nUnable to find Lha.exe in the PATH.\n+ Import FOO.LZH"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nUnable to find PkunPak.exe in the PATH.\n+ Import FOO.ARC"),
            std::string::npos)
      << r.out;
}

TEST_F(UseDizE2E, OtherTypesRunNoArchiverAndTouchNoTemporaryFile) {
  for (const char* program : {"pkunzip.exe", "arj.exe", "lha.exe", "pkunpak.exe"}) {
    Archiver(program, "FILE_ID.DIZ\r\n");
  }
  Write("vormid.bat", "left\r\n");
  Write("Files.$$$", "------------\r\nFILE_ID.DIZ\r\n");
  Deliver("A.TIC", "FOO.FE", "\xFE\x01\x02\x03\x04\x05");
  Deliver("B.TIC", "FOO.ZOO", "ZOO 2.10 Archive");
  Deliver("C.TIC", "FOO.TXT", "Just a text file\r\n");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(" \xAF Now processing in/FOO.FE\n"
                       "This compression Type is not supported by this program.\n+ Import"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" \xAF Now processing in/FOO.ZOO\n"
                       "This compression Type is not supported by this program.\n+ Import"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" \xAF Now processing in/FOO.TXT\n"
                       "Unknown Compression Type or TEXT file.\n+ Import"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(Exists("archivers.record"));
  EXPECT_EQ(Read("vormid.bat"), "left\r\n");
  EXPECT_EQ(Read("Files.$$$"), "------------\r\nFILE_ID.DIZ\r\n");
  EXPECT_FALSE(Exists("vormid21.bat"));
  EXPECT_EQ(Read("FILES"),
            CrLf({"FOO.FE From the TIC", "FOO.ZOO From the TIC", "FOO.TXT From the TIC"}));
}

TEST_F(UseDizE2E, DescriptionNotExtractedSwitchesUseDizOffForTheRestOfTheRun) {
  Archiver("pkunzip.exe", kZipListing);  // names DOC/FILE_ID.DIZ, but writes no member
  // A file of the member's name left from before is not this archive's description.
  Write("file_id.diz", "Stale description\r\n");
  Deliver("A.TIC", "FOO.ZIP", kZipBytes, "First");
  Deliver("B.TIC", "BAR.ZIP", kZipBytes, "Second");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(" \xAF  Now extracting in/FOO.ZIP\n"
                       "! FILE_ID.DIZ not found!\n\n"
                       "+ Import FOO.ZIP First\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("! Using"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Now processing in/BAR.ZIP"), std::string::npos) << r.out;
  EXPECT_EQ(Read("FILES"), CrLf({"FOO.ZIP  ", "BAR.ZIP Second"}));
  EXPECT_EQ(Record(),
            "pkunzip.exe -v ../in/FOO.ZIP\n"
            "  vormid.bat: @pkunzip -v ../in/FOO.ZIP >Files.$$$<>\n"
            "pkunzip.exe /o ../in/FOO.ZIP FILE_ID.DIZ\n"
            "  vormid21.bat: @pkunzip.exe /o ../in/FOO.ZIP FILE_ID.DIZ<>\n");
  // Not the run's own file: it stays as it was.
  EXPECT_EQ(Read("file_id.diz"), "Stale description\r\n");
  EXPECT_NE(Read("kobrim.log").find("\r\n! FILE_ID.DIZ not found!\r\n"), std::string::npos);
}

// A member the archiver refuses as larger than 64 KiB (the adapters' exit code 4) is no missing
// description file: the file keeps its TIC description, and the archives after it are still
// looked into.
TEST_F(UseDizE2E, MemberRefusedAsTooLargeKeepsTheTicDescriptionAndUseDizOn) {
  Archiver("pkunzip.exe", kZipListing);  // writes no member, and says why by its exit code
  Write("bin/pkunzip.exe.standin", Read("bin/pkunzip.exe.standin") + "exit=4\n");
  Archiver("arj.exe", kArjListing);
  Member("arj.exe", "FILE_ID.DIZ", "From the archive\r\n");
  Deliver("A.TIC", "HUGE.ZIP", kZipBytes, "First");
  Deliver("B.TIC", "BAR.ARJ", kArjBytes, "Second");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Read("FILES"), CrLf({"HUGE.ZIP First", "BAR.ARJ From the archive  "}));
  std::string log = Read("kobrim.log");
  EXPECT_NE(log.find("\r\n! FILE_ID.DIZ in HUGE.ZIP is larger than 64 KiB: the TIC description "
                     "is used\r\n+ Import HUGE.ZIP First\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("not found!"), std::string::npos) << log;
  EXPECT_NE(log.find("! Using FILE_ID.DIZ for description of BAR.ARJ"), std::string::npos) << log;
}

// An INBOUND with a blank: the archive's path is one word of the batch line all the same.
TEST_F(UseDizE2E, InboundWithABlankIsHandedToTheArchiverAsOneWord) {
  SKIP_ON_WINDOWS("the Windows interpreter is the system's; its quoting is tested there");
  MakeDir("in box");
  WriteConfig({"INBOUND", "in box", "USEDIZ", "AREA", "FILES", "1", "area"});
  Archiver("pkunzip.exe", kZipListing);
  Member("pkunzip.exe", "FILE_ID.DIZ", "From the archive\r\n");
  Write("in box/FOO.ZIP", kZipBytes);
  WriteTic("in box/FOO.TIC", {"Area files", "File FOO.ZIP", "Desc From the TIC"});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Read("FILES"), CrLf({"FOO.ZIP From the archive  "}));
  EXPECT_NE(Record().find("pkunzip.exe /o ../in box/FOO.ZIP FILE_ID.DIZ\n"), std::string::npos)
      << Record();
}

TEST_F(UseDizE2E, ListingLeftFromBeforeIsNeverRead) {
  Write("Files.$$$", "  100 1996-01-01 10:00  STALE.DIZ\r\n");
  Archiver("pkunzip.exe", "");  // an empty listing
  // An archiver that leaves no listing file at all.
  Archiver("arj.exe", kArjListing, "l");
  Deliver("A.TIC", "FOO.ZIP", kZipBytes, "First");
  Deliver("B.TIC", "BAR.ARJ", kArjBytes, "Second");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Now extracting"), std::string::npos) << r.out;
  EXPECT_EQ(Read("FILES"), CrLf({"FOO.ZIP First", "BAR.ARJ Second"}));
  // The listings are made in the run's private directory: one in the current directory is
  // neither read nor touched.
  EXPECT_EQ(Read("Files.$$$"), "  100 1996-01-01 10:00  STALE.DIZ\r\n");
  EXPECT_FALSE(Exists("vormid.bat"));
}

TEST_F(UseDizE2E, ArchiverGetsTheNameTheFileHasOnDisk) {
  Archiver("pkunzip.exe", kZipListing);
  Member("pkunzip.exe", "FILE_ID.DIZ", "From ZIP\r\n");
  Write("in/foo.zip", kZipBytes);
  WriteTic("in/FOO.TIC", {"Area files", "File FOO.ZIP", "Desc From the TIC"});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(" \xAF Now processing in/foo.zip\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("! Using FILE_ID.DIZ for description of FOO.ZIP\n"), std::string::npos);
  EXPECT_EQ(Record(),
            "pkunzip.exe -v ../in/foo.zip\n"
            "  vormid.bat: @pkunzip -v ../in/foo.zip >Files.$$$<>\n"
            "pkunzip.exe /o ../in/foo.zip FILE_ID.DIZ\n"
            "  vormid21.bat: @pkunzip.exe /o ../in/foo.zip FILE_ID.DIZ<>\n");
  EXPECT_EQ(Read("FILES"), "FOO.ZIP From ZIP  \r\n");
}

TEST_F(UseDizE2E, WithoutUseDizNoArchiveIsLookedInto) {
  WriteConfig({"INBOUND", "in", "AREA", "FILES", "1", "area"});
  Archiver("pkunzip.exe", kZipListing);
  Deliver("FOO.TIC", "FOO.ZIP", kZipBytes);
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Now processing"), std::string::npos) << r.out;
  EXPECT_FALSE(Exists("archivers.record"));
  EXPECT_EQ(Read("FILES"), "FOO.ZIP From the TIC\r\n");
}

TEST_F(UseDizE2E, WithTheWorkingDirectoryAsTheInboundNoDeliveredFileIsHit) {
  // The archivers, their batch files, the listing and the extracted description file live in
  // a private directory of the run: a delivered file named like any of them is never hit. One
  // named like the description member is placed whole, after an archive whose description
  // member has that name was looked into; no TIC file may deliver one named like KoBrim's
  // batch files or listing, so those stay whole where they are.
  WriteConfig({"INBOUND", ".", "USEDIZ", "KILLTIC", "AREA", "FILES", "1", "area"});
  Archiver("pkunzip.exe", kZipListing);
  Member("pkunzip.exe", "FILE_ID.DIZ", "From ZIP\r\n");
  struct Delivered {
    const char* tic;
    const char* file;
    std::string bytes;
    bool placed;
  };
  const Delivered delivered[] = {
      {"A.TIC", "FOO.ZIP", kZipBytes, true},
      {"B.TIC", "FILE_ID.DIZ", "A description sent as a file\r\n", true},
      {"C.TIC", "VORMID.BAT", "@echo sent as a file\r\n", false},
      {"D.TIC", "VORMID21.BAT", "@echo sent as a file too\r\n", false},
      {"E.TIC", "FILES.$$$", "sent as a file\r\n", false},
  };
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& d : delivered) {
    Write(d.file, d.bytes);
    WriteTic(d.tic, {"Area files", std::string("File ") + d.file, "Desc Sent"});
    fs::last_write_time(Path(d.tic), when);
    when += std::chrono::minutes(1);
  }
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const auto& d : delivered) {
    EXPECT_EQ(Read(std::string(d.placed ? "area/" : "") + d.file), d.bytes) << d.file;
    EXPECT_EQ(Exists(d.file), !d.placed) << d.file;
    EXPECT_EQ(Exists(d.tic), !d.placed) << d.tic;
    if (!d.placed) {
      EXPECT_NE(r.out.find(std::string("? ") + d.tic + " names unsafe file " + d.file +
                           ": is mail, one of KoBrim's own files or a file list, which no TIC "
                           "file may deliver ?"),
                std::string::npos)
          << d.file;
    }
  }
  EXPECT_EQ(Read("FILES"), CrLf({"FOO.ZIP From ZIP  ", "FILE_ID.DIZ Sent"}));
  EXPECT_EQ(List(),
            (std::vector<std::string>{".kobrim-lists", ".kobrim.lock", "C.TIC", "D.TIC", "E.TIC",
                                      "FILES", "FILES.$$$", "KoBrim.cfg", "VORMID.BAT",
                                      "VORMID21.BAT", "archivers.record", "area", "bin", "in",
                                      "kobrim.his", "kobrim.log", "listings", "members", "ra"}));
}

TEST_F(UseDizE2E, WithTheWorkingDirectoryAsTheInboundNoProgramThereIsRun) {
  // Files from other systems arrive in the working directory: an archiver's name among them
  // (the mailer takes any name) is never the program that is run, in either spelling the batch
  // lines and the program test use. The archivers on PATH do the work.
  WriteConfig({"INBOUND", ".", "USEDIZ", "KILLTIC", "AREA", "FILES", "1", "area"});
  Archiver("pkunzip.exe", kZipListing);
  Member("pkunzip.exe", "FILE_ID.DIZ", "From ZIP\r\n");
  for (const char* planted : {"PKUNZIP.EXE", "pkunzip.com"}) {
    UseStandin(planted, {{"name", planted},
                         {"record", Path("planted.record")},
                         {"listing", Path("listings/pkunzip.exe")},
                         {"members", Path("members/pkunzip.exe")}});
  }
  Write("FOO.ZIP", kZipBytes);
  WriteTic("A.TIC", {"Area files", "File FOO.ZIP", "Desc Sent"});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(Exists("planted.record")) << Read("planted.record");
  EXPECT_NE(Record().find("pkunzip.exe"), std::string::npos) << Record();
  EXPECT_EQ(Read("FILES"), "FOO.ZIP From ZIP  \r\n");
}

TEST_F(UseDizE2E, NoPathEntryThatIsADirectoryDeliveriesLieInIsSearched) {
  // However PATH spells the working directory (when it is the inbound), the inbound or an area
  // directory, a file delivered there under an archiver's name is never the program run: the
  // directories are told apart by what they are on disk, not by how they are written.
#ifdef _WIN32
  const std::string sep = ";";
#else
  const std::string sep = ":";
#endif
  struct Case {
    std::string inbound;  // INBOUND
    std::string planted;  // the directory the delivered PKUNZIP.EXE lies in
    std::string entry;    // the PATH entry before the real archivers'
  };
  std::vector<Case> cases = {
      {".", ".", "."},
      {".", ".", "./"},
      {".", ".", Path(".")},
      {".", ".", Path("") + "/"},
      {".", ".", Path("area") + "/.."},
      {"in", "in", "in"},
      {"in", "in", "./in/"},
      {"in", "in", Path("in")},
      {"in", "area", "area"},
      {"in", "area", Path("area") + "/../area"},
  };
#ifndef _WIN32
  // A symlink to the directory is that directory.
  fs::create_directory_symlink(Path("in"), Path("inlink"));
  cases.push_back({"in", "in", Path("inlink")});
#endif
  Archiver("pkunzip.exe", kZipListing);
  Member("pkunzip.exe", "FILE_ID.DIZ", "From ZIP\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    WriteConfig({"INBOUND", c.inbound, "USEDIZ", "KILLTIC", "AREA", "FILES", "1", "area"});
    UseStandin(c.planted + "/PKUNZIP.EXE", {{"name", "planted"},
                                            {"record", Path("planted.record")},
                                            {"listing", Path("listings/pkunzip.exe")},
                                            {"members", Path("members/pkunzip.exe")}});
    Write(c.inbound + "/FOO.ZIP", kZipBytes);
    WriteTic(c.inbound + "/A.TIC", {"Area files", "File FOO.ZIP", "Desc Sent"});
    env_["PATH"] = c.entry + sep + Path("bin");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(Exists("planted.record")) << Read("planted.record");
    EXPECT_NE(Record().find("pkunzip.exe"), std::string::npos) << Record();
    EXPECT_EQ(Read("FILES"), "FOO.ZIP From ZIP  \r\n");
    fs::remove(Path("FILES"));
    fs::remove(Path("planted.record"));
    fs::remove(Path("archivers.record"));
    fs::remove(Path("area/FOO.ZIP"));
    fs::remove(Path(c.planted + "/PKUNZIP.EXE"));
    fs::remove(Path(c.planted + "/PKUNZIP.EXE.standin"));
  }
}

TEST_F(UseDizE2E, AFileChangedInPlaceAfterItsCrcWasCheckedIsNotPlaced) {
  // The archiver that lists the file for its description changes its last byte: the bytes the
  // copy would take are no longer those whose Crc was checked. The file stays with its TIC
  // file, nothing is placed or listed, and no copy is left in the area.
  std::map<std::string, std::string> settings{{"name", "pkunzip"},
                                              {"record", Path("archivers.record")},
                                              {"listing", Path("listings/pkunzip.exe")},
                                              {"overwrite", Path("in/FOO.ZIP")}};
  Write("listings/pkunzip.exe", kZipListing);
  UseStandin("bin/pkunzip.exe", settings);
  Write("in/FOO.ZIP", kZipBytes);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08X", Crc32(kZipBytes));
  WriteTic("in/A.TIC", {"Area files", "File FOO.ZIP", "Desc Sent", std::string("Crc ") + crc});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("! FOO.ZIP does not match the Crc of A.TIC: still arriving or damaged !"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("+ Import"), std::string::npos) << r.out;
  EXPECT_EQ(List("area"), std::vector<std::string>{});
  EXPECT_FALSE(Exists("FILES"));
  EXPECT_TRUE(Exists("in/A.TIC"));
  EXPECT_EQ(Read("in/FOO.ZIP"), kZipBytes.substr(0, kZipBytes.size() - 1) + "!");
}

TEST_F(UseDizE2E, PrivateDirectoryOfARunThatIsGoneIsRemovedAtTheFirstArchive) {
  // Left by a killed run (a process id no process has), with an extracted member in it: never
  // read for this run's archive, and removed. One of a live process stays.
  Write(".kobrim-99999999.d/FILE_ID.DIZ", "Stale description\r\n");
  int run = StartLiveRun();
  std::string live = ".kobrim-" + std::to_string(run) + ".d";
  Write(live + "/FILE_ID.DIZ", "Another run's description\r\n");
  Archiver("pkunzip.exe", kZipListing);
  Member("pkunzip.exe", "FILE_ID.DIZ", "From ZIP\r\n");
  Deliver("FOO.TIC", "FOO.ZIP", kZipBytes);
  RunResult r = Run();
  EndLiveRun(run);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Read("FILES"), "FOO.ZIP From ZIP  \r\n");
  EXPECT_FALSE(Exists(".kobrim-99999999.d"));
  EXPECT_EQ(Read(live + "/FILE_ID.DIZ"), "Another run's description\r\n");
}

// With USELDESC a description file from the archive still wins over the TIC file's LDesc lines;
// an archive without one lets them in.
TEST_F(UseDizE2E, UseLdescTakesTheLongDescriptionOnlyWhenTheArchiveGaveNone) {
  WriteConfig({"INBOUND", "in", "USEDIZ", "USELDESC", "AREA", "FILES", "1", "area"});
  Archiver("pkunzip.exe", kZipListing);
  Member("pkunzip.exe", "FILE_ID.DIZ", "From the DIZ\r\n");
  Write("in/FOO.ZIP", kZipBytes);
  WriteTic("in/FOO.TIC", {"Area files", "File FOO.ZIP", "Desc Short", "LDesc Long one"});
  Write("in/BAR.TXT", "not an archive");
  WriteTic("in/BAR.TIC", {"Area files", "File BAR.TXT", "Desc Short", "LDesc Long two"});
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string list = Read("FILES");
  EXPECT_NE(list.find("FOO.ZIP From the DIZ  \r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("BAR.TXT Long two  \r\n"), std::string::npos) << list;
}

}  // namespace
