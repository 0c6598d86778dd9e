// The file lists kept by the bundled file-base utility, as text: which lines are entries, how an
// entry is written, and what removing and replacing entries leaves.
#include "filebase/file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/text_reader.h"

namespace {

using Lines = std::vector<std::string>;
constexpr ListFormat kBbs = ListFormat::kFilesBbs;
constexpr ListFormat kIon = ListFormat::kDescriptIon;

TEST(FileList, FormatSetting) {
  struct Case {
    const char* value;
    bool known;
    ListFormat format;
  } cases[] = {
      {"", true, kBbs},          {"FILES.BBS", true, kBbs},     {"files.bbs", true, kBbs},
      {"DESCRIPT.ION", true, kIon}, {"Descript.Ion", true, kIon}, {"FILES.BBS ", false, kBbs},
      {"FILES", false, kBbs},
  };
  for (const auto& c : cases) {
    ListFormat f = ListFormat::kDescriptIon;
    if (c.known) f = c.format == kBbs ? kIon : kBbs;  // must be overwritten
    EXPECT_EQ(ParseListFormat(c.value, f), c.known) << c.value;
    if (c.known) {
      EXPECT_EQ(f, c.format) << c.value;
    }
  }
  EXPECT_TRUE(IsFileListName("files.bbs"));
  EXPECT_TRUE(IsFileListName("DESCRIPT.ION"));
  EXPECT_FALSE(IsFileListName("FILES.BBS.BAK"));
}

TEST(FileList, EntryNames) {
  struct Case {
    ListFormat format;
    const char* line;
    const char* name;
  } cases[] = {
      {kBbs, "KOBRIM21.ZIP KoBrim 2.1", "KOBRIM21.ZIP"},
      {kBbs, "A.ZIP\tTab after the name", "A.ZIP"},
      {kBbs, "ALONE.TXT", "ALONE.TXT"},
      {kBbs, "", ""},
      {kBbs, "             | continues the entry above", ""},
      {kBbs, "\tcontinues too", ""},
      {kBbs, "|continues too", ""},
      {kBbs, "+continues too", ""},
      {kIon, " a blank starts no entry name", ""},
      {kIon, "\"LONG NAME.TXT\" quoted because of its blank", "LONG NAME.TXT"},
      {kIon, "sample.txt A sample", "sample.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryName(c.format, c.line), c.name) << c.line;
}

TEST(FileList, EntryLines) {
  const ListLayout d;
  auto one = [&](ListFormat f, const char* name, const char* desc) {
    std::vector<std::string> lines = EntryLines(f, d, name, desc);
    EXPECT_EQ(lines.size(), 1u) << name;
    return lines.empty() ? std::string() : lines[0];
  };
  EXPECT_EQ(one(kBbs, "A.ZIP", "Desc \xaf here"), "A.ZIP        Desc \xaf here");
  EXPECT_EQ(one(kBbs, "LONGERNAME.ZIP", "Desc"), "LONGERNAME.ZIP Desc");
  EXPECT_EQ(one(kBbs, "ABCDEFGH.ZIP", "Desc"), "ABCDEFGH.ZIP Desc");
  EXPECT_EQ(one(kBbs, "A.ZIP", ""), "A.ZIP");
  EXPECT_EQ(one(kBbs, "A.ZIP", "   "), "A.ZIP");
  EXPECT_EQ(one(kBbs, "A.ZIP", "Two blanks at the end  "), "A.ZIP        Two blanks at the end");
  EXPECT_EQ(one(kIon, "A.ZIP", "Desc"), "A.ZIP Desc");
  EXPECT_EQ(one(kIon, "A.ZIP", ""), "A.ZIP");
}

// Removing entries: a continuation line goes with its entry, every other line stays.
TEST(FileList, Remove) {
  const Lines bbs = {
      "Utilities of the month",  // a header: its first word names no file here
      "-----------------------",
      "KOBRIM21.ZIP KoBrim 2.1",
      "             | second line of 2.1",
      "kobrim22.zip KoBrim 2.2",
      "",
      "OTHER.ARJ    Something else",
      " | of OTHER.ARJ",
  };
  struct Case {
    const char* pattern;
    Lines removed;
    Lines left;
  } cases[] = {
      {"KOBRIM21.ZIP",
       {"KOBRIM21.ZIP"},
       {bbs[0], bbs[1], bbs[4], bbs[5], bbs[6], bbs[7]}},
      {"KoBrim22.Zip", {"kobrim22.zip"}, {bbs[0], bbs[1], bbs[2], bbs[3], bbs[5], bbs[6], bbs[7]}},
      {"KOBRIM2?.ZIP", {"KOBRIM21.ZIP", "kobrim22.zip"}, {bbs[0], bbs[1], bbs[5], bbs[6], bbs[7]}},
      {"*.ARJ", {"OTHER.ARJ"}, {bbs[0], bbs[1], bbs[2], bbs[3], bbs[4], bbs[5]}},
      {"KOBRIM2.ZIP", {}, bbs},
      {"*.*", {"KOBRIM21.ZIP", "kobrim22.zip", "OTHER.ARJ"}, {bbs[0], bbs[1], bbs[5]}},
  };
  for (const auto& c : cases) {
    FileList list(kBbs, bbs);
    EXPECT_EQ(list.Remove(c.pattern), c.removed) << c.pattern;
    EXPECT_EQ(list.Lines(), c.left) << c.pattern;
    EXPECT_EQ(list.Text(), JoinLines(c.left)) << c.pattern;
  }
  // `take` decides for each matching entry.
  FileList some(kBbs, bbs);
  auto not_22 = [](const std::string& name) { return name != "kobrim22.zip"; };
  EXPECT_EQ(some.Remove("*", not_22), (Lines{"Utilities", "-----------------------",
                                             "KOBRIM21.ZIP", "OTHER.ARJ"}));
  EXPECT_EQ(some.Lines(), (Lines{bbs[4], bbs[5]}));
  // DESCRIPT.ION has no continuation lines: a line after a removed entry stays.
  FileList ion(kIon, {"A.ZIP first", " B.ZIP after a blank", "\"C D.ZIP\" quoted"});
  EXPECT_EQ(ion.Remove("?.ZIP"), Lines{"A.ZIP"});
  EXPECT_EQ(ion.Remove("C D.ZIP"), Lines{"C D.ZIP"});
  EXPECT_EQ(ion.Lines(), Lines{" B.ZIP after a blank"});
}

TEST(FileList, PutReplacesEveryEntryOfTheSameNameAndAppends) {
  FileList list(kBbs, {"Header", "OLD.ZIP      Old one", "             | more of it",
                       "NEXT.ZIP     Next", "old.zip      a second entry of it", "+ and more"});
  EXPECT_FALSE(list.Put("NEW.ZIP", {"NEW.ZIP      New one"}));
  EXPECT_TRUE(list.Put("Old.Zip", {"Old.Zip      Old one, again", "             continued"}));
  EXPECT_TRUE(list.Put("OLD.ZIP", {"OLD.ZIP      Third"}));
  EXPECT_EQ(list.Lines(),
            (Lines{"Header", "NEXT.ZIP     Next", "NEW.ZIP      New one", "OLD.ZIP      Third"}));
  EXPECT_EQ(list.Remove("old.zip"), Lines{"OLD.ZIP"});
  EXPECT_EQ(list.Remove("OLD.ZIP"), Lines{});
}

TEST(FileList, ReadAndJoinLines) {
  // Any line end is read; CR LF is written; bytes of every other kind stay.
  std::string text = "A.ZIP \xb3\xaf x\nB.ZIP y\r\n\r\nC.ZIP z\rD.ZIP";
  TextReader reader(text);
  Lines lines = ReadLines(reader);
  EXPECT_EQ(lines, (Lines{"A.ZIP \xb3\xaf x", "B.ZIP y", "", "C.ZIP z", "D.ZIP"}));
  EXPECT_EQ(JoinLines(lines), "A.ZIP \xb3\xaf x\r\nB.ZIP y\r\n\r\nC.ZIP z\r\nD.ZIP\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

}  // namespace
