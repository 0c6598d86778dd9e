// Hatching: "kobrim --hatch" puts a file of this system into an area like a delivery and sends
// it to the area's downlinks with this system as its Origin and first Path entry; a hatch that
// cannot be made changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/e2e.h"

namespace {

// These tests run the program with --hatch on a small system of one area, UTILS, with one
// downlink, 2:5020/5, and look at what it leaves on disk. SetUp makes that system anew for each
// test, with release as the place the hatched files come from. One test follows a hatch into the
// area, the log, the TIC file and the flow file; the other goes through refused hatches and checks
// that area and outbound stay empty.
class HatchE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    for (const char* d : {"in", "out", "areas/utils", "release"}) MakeDir(d);
    UseFakeRafile();
    WriteConfig({"INBOUND", "in", "KILLTIC", "ADDRESS", "2:5020/999", "OUTBOUND", "out", "LINK",
                 "2:5020/5", "Five5pw", "AREA", "UTILS", "1", "areas/utils", "DOWNLINK", "UTILS",
                 "2:5020/5"});
  }

  // Splits at CR LF only, so a line ended by a bare LF would stay joined to the next and fail the
  // comparison. Empty lines are kept, and a CR LF at the very end adds no empty last line.
  std::vector<std::string> Lines(const std::string& rel) const {
    std::vector<std::string> lines;
    std::string text = ReadIfExists(rel);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
};

TEST_F(HatchE2E, AHatchedFileIsPlacedAndSentOnAsThisSystemsOwn) {
  Write("release/NEW.ZIP", "hello");
  Write("ld.txt", "The first line\n\nThe third line\n");
  // The tag is given in lower case and the description as three arguments: the TIC file must hold
  // the configured UTILS and the words joined by single blanks.
  RunResult r = Run({"--hatch", "release/NEW.ZIP", "utils", "A", "new", "release", "--replaces",
                     "OLD*.ZIP", "--ldesc", "ld.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Read("areas/utils/NEW.ZIP"), "hello");
  EXPECT_EQ(Read("release/NEW.ZIP"), "hello");
  EXPECT_NE(RafileRecord().find("import 1 UTILS"), std::string::npos) << RafileRecord();
  EXPECT_NE(Read("kobrim.log").find("+ Import NEW.ZIP A new release"), std::string::npos);
  EXPECT_TRUE(List(".kobrim-hub/hatch").empty() ||
              List(".kobrim-hub/hatch") == std::vector<std::string>{".kobrim.lock"});
  std::vector<std::string> tic = Lines(".kobrim-hub/out/00000000.TIC");
  // 12 head lines, 1 Path line and 4 closing lines make 17; the run must stop here on another
  // count, as the indexes below rely on it.
  ASSERT_EQ(tic.size(), 17u) << Read(".kobrim-hub/out/00000000.TIC");
  // The empty line of ld.txt must stay as an LDesc line with nothing after its blank.
  const std::vector<std::string> head = {
      "Area UTILS",   "Origin 2:5020/999",    "From 2:5020/999",
      "To 2:5020/5",  "File NEW.ZIP",         "Size 5",
      "Crc 3610A686", "Desc A new release",   "LDesc The first line",
      "LDesc ",       "LDesc The third line", "Replaces OLD*.ZIP"};
  EXPECT_EQ(std::vector<std::string>(tic.begin(), tic.begin() + 12), head);
  // Only the first 16 characters are compared, "Path " (5), the address (10) and a blank, because
  // the time of the run follows.
  EXPECT_EQ(tic[12].compare(0, 16, "Path 2:5020/999 "), 0) << tic[12];
  EXPECT_EQ(std::vector<std::string>(tic.begin() + 13, tic.end()),
            (std::vector<std::string>{"Seenby 2:5020/999", "Seenby 2:5020/5", "Pw Five5pw",
                                      "Created by KoBrim 2.2"}));
  // The first and last places of the name agree only if it is not there twice.
  EXPECT_EQ(Read("out/139c0005.flo").find("NEW.ZIP"), Read("out/139c0005.flo").rfind("NEW.ZIP"));
}

TEST_F(HatchE2E, AHatchThatCannotBeMadeEndsWithStatusOneAndChangesNothing) {
  Write("release/NEW.ZIP", "hello");
  // CON is a device name on DOS and Windows, even with an extension. The file exists, so the
  // refusal must come from its name.
  Write("release/CON.ZIP", "hello");
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int exit_code;
  };
  // Status 1 is for a complete command that cannot be carried out, status 2 for a command line
  // that lacks something.
  const std::vector<Case> cases = {
      {{"--hatch", "release/NEW.ZIP", "NEWS", "Desc"}, "area NEWS is not configured", 1},
      {{"--hatch", "release/GONE.ZIP", "UTILS", "Desc"}, "there is no file release/GONE.ZIP", 1},
      {{"--hatch", "release/CON.ZIP", "UTILS", "Desc"}, "the name CON.ZIP", 1},
      {{"--hatch", "release/NEW.ZIP", "UTILS", "Desc", "--ldesc", "none.txt"},
       "there is no file none.txt for the LDesc lines",
       1},
      {{"--hatch", "release/NEW.ZIP", "UTILS"}, "needs a file, an area tag and a description", 2},
      {{"--hatch", "release/NEW.ZIP", "UTILS", "Desc", "--replaces"},
       "--replaces needs a value",
       2},
  };
  // The cases share one system with no tidying between them, so anything a case leaves behind also
  // fails those after it.
  for (const auto& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.message << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(List("areas/utils").empty()) << c.message;
    EXPECT_TRUE(List("out").empty()) << c.message;
  }
}

}  // namespace
