// The file lists kept by the bundled file-base utility, as text: which lines are entries, how an
// entry is written, and what removing and replacing entries leaves.
#include "filebase/file_list.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text_reader.h"
#include "filebase/layout_cases.h"

namespace {

using Lines = std::vector<std::string>;
constexpr ListFormat kBbs = ListFormat::kFilesBbs;
constexpr ListFormat kIon = ListFormat::kDescriptIon;

// An empty value selects FILES.BBS, and letter case is ignored. Otherwise the whole value has to
// match, so one trailing blank is enough for a refusal.
TEST(FileList, FormatSetting) {
  struct Case {
    const char* value;
    bool known;
    ListFormat format;
  } cases[] = {
      {"", true, kBbs},
      {"FILES.BBS", true, kBbs},
      {"files.bbs", true, kBbs},
      {"DESCRIPT.ION", true, kIon},
      {"Descript.Ion", true, kIon},
      {"FILES.BBS ", false, kBbs},
      {"FILES", false, kBbs},
  };
  for (const auto& c : cases) {
    ListFormat f = ListFormat::kDescriptIon;
    if (c.known) f = c.format == kBbs ? kIon : kBbs;  // must be overwritten
    EXPECT_EQ(ParseListFormat(c.value, f), c.known) << c.value;
    // The kBbs in the refused rows is only a filler: what a refused value leaves in f is not
    // checked.
    if (c.known) {
      EXPECT_EQ(f, c.format) << c.value;
    }
  }
  EXPECT_TRUE(IsFileListName("files.bbs"));
  EXPECT_TRUE(IsFileListName("DESCRIPT.ION"));
  // The whole name must match, so a backup copy whose name merely starts like a list name does not
  // count as a list.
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
  // For descriptions that must give exactly one line. The size check does not stop the test, so an
  // empty result is turned into an empty string here instead of being indexed.
  auto one = [&](ListFormat f, const char* name, const char* desc) {
    std::vector<std::string> lines = EntryLines(f, d, name, desc);
    EXPECT_EQ(lines.size(), 1u) << name;
    return lines.empty() ? std::string() : lines[0];
  };
  // The text starts at column 14: the 5 characters of A.ZIP are followed by 8 blanks. A
  // 12-character name gets a single blank and still meets that column, while the 14 characters of
  // LONGERNAME.ZIP push the text on to column 16.
  EXPECT_EQ(one(kBbs, "A.ZIP", "Desc \xaf here"), "A.ZIP        Desc \xaf here");
  EXPECT_EQ(one(kBbs, "LONGERNAME.ZIP", "Desc"), "LONGERNAME.ZIP Desc");
  EXPECT_EQ(one(kBbs, "ABCDEFGH.ZIP", "Desc"), "ABCDEFGH.ZIP Desc");
  EXPECT_EQ(one(kBbs, "A.ZIP", ""), "A.ZIP");
  // A description of blanks alone counts as none, and the name is then written without padding.
  EXPECT_EQ(one(kBbs, "A.ZIP", "   "), "A.ZIP");
  EXPECT_EQ(one(kBbs, "A.ZIP", "Two blanks at the end  "), "A.ZIP        Two blanks at the end");
  EXPECT_EQ(one(kIon, "A.ZIP", "Desc"), "A.ZIP Desc");
  EXPECT_EQ(one(kIon, "A.ZIP", ""), "A.ZIP");
}

// Removing entries: a continuation line goes with its entry, every other line stays.
TEST(FileList, Remove) {
  // The cases below refer to these lines by index, so inserting or moving one means renumbering
  // every expected remainder.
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
  // The removed names are expected in list order and as the list spells them, not as the pattern
  // does: KoBrim22.Zip returns kobrim22.zip. "*.*" needs a dot in the name, which is why the
  // header and the dashes survive it.
  struct Case {
    const char* pattern;
    Lines removed;
    Lines left;
  } cases[] = {
      {"KOBRIM21.ZIP", {"KOBRIM21.ZIP"}, {bbs[0], bbs[1], bbs[4], bbs[5], bbs[6], bbs[7]}},
      {"KoBrim22.Zip", {"kobrim22.zip"}, {bbs[0], bbs[1], bbs[2], bbs[3], bbs[5], bbs[6], bbs[7]}},
      {"KOBRIM2?.ZIP", {"KOBRIM21.ZIP", "kobrim22.zip"}, {bbs[0], bbs[1], bbs[5], bbs[6], bbs[7]}},
      {"*.ARJ", {"OTHER.ARJ"}, {bbs[0], bbs[1], bbs[2], bbs[3], bbs[4], bbs[5]}},
      {"KOBRIM2.ZIP", {}, bbs},
      {"*.*", {"KOBRIM21.ZIP", "kobrim22.zip", "OTHER.ARJ"}, {bbs[0], bbs[1], bbs[5]}},
  };
  for (const auto& c : cases) {
    // Remove changes the list, so each pattern starts from a fresh copy of all eight lines.
    FileList list(kBbs, bbs);
    EXPECT_EQ(list.Remove(c.pattern), c.removed) << c.pattern;
    EXPECT_EQ(list.Lines(), c.left) << c.pattern;
    EXPECT_EQ(list.Text(), JoinLines(c.left)) << c.pattern;
  }
  // `take` decides for each matching entry.
  FileList some(kBbs, bbs);
  // The predicate is given the name as it stands in the list, so this case-sensitive comparison
  // has to use the lower-case spelling.
  auto not_22 = [](const std::string& name) { return name != "kobrim22.zip"; };
  // Unlike "*.*", a bare "*" also matches names without a dot, so the first words of the header
  // and of the dashed line are taken as entries.
  EXPECT_EQ(some.Remove("*", not_22),
            (Lines{"Utilities", "-----------------------", "KOBRIM21.ZIP", "OTHER.ARJ"}));
  // What is left is the entry the predicate refused and the empty line, which names no entry and
  // so is never offered for removal.
  EXPECT_EQ(some.Lines(), (Lines{bbs[4], bbs[5]}));
  // DESCRIPT.ION has no continuation lines: a line after a removed entry stays.
  FileList ion(kIon, {"A.ZIP first", " B.ZIP after a blank", "\"C D.ZIP\" quoted"});
  // The line of B.ZIP starts with a blank and is therefore no entry, although the pattern would
  // fit its name. C D.ZIP does not match either, since "?" stands for one character.
  EXPECT_EQ(ion.Remove("?.ZIP"), Lines{"A.ZIP"});
  EXPECT_EQ(ion.Remove("C D.ZIP"), Lines{"C D.ZIP"});
  EXPECT_EQ(ion.Lines(), Lines{" B.ZIP after a blank"});
}

TEST(FileList, PutReplacesEveryEntryOfTheSameNameAndAppends) {
  FileList list(kBbs, {"Header", "OLD.ZIP      Old one", "             | more of it",
                       "NEXT.ZIP     Next", "old.zip      a second entry of it", "+ and more"});
  // Put returns whether it replaced something; the new entry goes to the end in both cases.
  EXPECT_FALSE(list.Put("NEW.ZIP", {"NEW.ZIP      New one"}));
  // Both old entries go, together with their "|" and "+" continuation lines, although all three
  // spellings of the name differ in case. The next Put must in turn take away both lines added
  // here.
  EXPECT_TRUE(list.Put("Old.Zip", {"Old.Zip      Old one, again", "             continued"}));
  EXPECT_TRUE(list.Put("OLD.ZIP", {"OLD.ZIP      Third"}));
  EXPECT_EQ(list.Lines(),
            (Lines{"Header", "NEXT.ZIP     Next", "NEW.ZIP      New one", "OLD.ZIP      Third"}));
  EXPECT_EQ(list.Remove("old.zip"), Lines{"OLD.ZIP"});
  EXPECT_EQ(list.Remove("OLD.ZIP"), Lines{});
}

using layout_cases::DizLines;

// Descriptions of every shape through the layouts of layout_cases.h, line by line.
TEST(FileList, EntryLayouts) {
  const layout_cases::Table& table = layout_cases::Cases();
  for (const auto& k : table.cases) {
    const ListLayout& layout = k.layout->layout;
    SCOPED_TRACE(k.name + " in " + std::to_string(layout.width));
    const std::string& description = table.descriptions.at(k.name);
    Lines lines = EntryLines(kBbs, layout, k.name, description);
    EXPECT_EQ(lines, k.lines);
    // Read back, the lines are one entry of that name, whatever the layout.
    FileList list(kBbs, lines);
    // Getting the name back exactly once shows that no continuation line was read as an entry of
    // its own; the empty list after it shows that each of them belonged to this entry.
    EXPECT_EQ(list.Remove(k.name), Lines{k.name});
    EXPECT_EQ(list.Lines(), Lines{});
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), layout.width) << lines[i];
      EXPECT_NE(lines[i].back(), ' ') << lines[i];
      if (i == 0) continue;
      // Columns count from 1, so column - 1 characters stand before the text, with the prefix
      // right up against it. For column 15 and "|" that is 13 blanks and the bar.
      EXPECT_EQ(lines[i].substr(0, layout.column - 1),
                std::string(layout.column - 1 - layout.prefix.size(), ' ') + layout.prefix);
    }
    // An entry that uses all its permitted lines may have been cut short, so only shorter ones can
    // be expected to give back the whole description.
    if (lines.size() < layout.max_lines && k.name != "KOBRIM22.ZIP" && k.name != "ART.ZIP") {
      // Skips the name and the padding after it. A case that gets here needs text on its first
      // line, since substr throws when nothing but blanks follows the name.
      std::string first = lines[0].substr(lines[0].find_first_not_of(' ', k.name.size()));
      // The download counter takes up the first five characters of the text and is not part of the
      // description.
      if (layout.counter) first = first.substr(5);
      std::string all = description;
      // Trailing blanks are not written to the list, so they are dropped before comparing. For a
      // description of blanks alone npos + 1 wraps to 0 and everything is erased.
      all.erase(all.find_last_not_of(' ') + 1);
      std::string joined = first;
      for (size_t i = 1; i < lines.size(); ++i) {
        std::string t = lines[i].substr(layout.column - 1);
        // A broken word goes on without a blank; a wrapped one after a blank.
        bool broken = all.find(joined + t) == 0;
        // The description itself decides: if joining directly still gives a beginning of it, the
        // word was broken there. "one two" and "three" would give "one twothree", which is no
        // beginning of "one two three", so a blank goes between.
        joined += (broken ? "" : " ") + t;
      }
      EXPECT_EQ(joined, all) << "nothing lost";
    }
  }
}

TEST(FileList, WrapText) {
  struct Case {
    std::string text;
    // Width of the first line, width of the later ones, and the highest number of lines; text
    // beyond that is dropped. With 10 and 8, "ab " leaves 7 characters for the long word, so
    // "cdefghi" ends the first line and the rest follows in pieces of 8.
    size_t first, rest, max;
    Lines lines;
  } cases[] = {
      {"", 10, 10, 5, {}},
      {"   ", 10, 10, 5, {}},
      {"  one two  three   ", 20, 20, 5, {"one two  three"}},
      {"one two three", 7, 7, 5, {"one two", "three"}},
      {"one two three", 7, 7, 1, {"one two"}},
      // The first word fits only a later line: the first line stays empty.
      {"abcdefgh ij", 5, 10, 5, {"", "abcdefgh", "ij"}},
      // A word longer than any line fills what is left of the line it starts on, then goes on.
      {"ab cdefghijklmnopqrstuvwxyz", 10, 8, 9, {"ab cdefghi", "jklmnopq", "rstuvwxy", "z"}},
      {"ABCDEFGHIJ 2.2 - demoABCDE " + std::string(27, 'X') + " KB co",
       28,
       20,
       22,
       {"ABCDEFGHIJ 2.2 - demoABCDE X", std::string(20, 'X'), "XXXXXX KB co"}},
      {std::string(25, 'y'), 10, 10, 2, {std::string(10, 'y'), std::string(10, 'y')}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WrapText(c.text, c.first, c.rest, c.max), c.lines) << c.text;
}

TEST(FileList, DescriptIonForms) {
  ListLayout one;
  ListLayout multi;
  multi.width = 79;
  multi.column = 14;
  multi.descript_form = DescriptForm::kMultiLine;
  ListLayout marked = multi;
  marked.descript_form = DescriptForm::kMarked;
  std::string diz = DizLines({"First line of it", "second line", "", "  indented"});
  EXPECT_EQ(EntryLines(kIon, one, "A.ZIP", diz),
            Lines{"A.ZIP First line of it second line    indented"});
  EXPECT_EQ(EntryLines(kIon, multi, "A.ZIP", "Fits on one line"), Lines{"A.ZIP Fits on one line"});
  std::string longer = "Words " + std::string(70, 'w') + " and more words after it";
  std::string wrapped = "A.ZIP Words " + std::string(60, 'w') + "\\n" + std::string(10, 'w') +
                        " and more words after it\x04\xc2";
  EXPECT_EQ(EntryLines(kIon, multi, "A.ZIP", longer), Lines{wrapped});
  EXPECT_EQ(EntryLines(kIon, one, "A.ZIP", longer), Lines{"A.ZIP " + longer});
  // Marked: every entry ends in the marker, one of a single line and one without a description
  // too; a wrapped one is written as in the multi-line form.
  EXPECT_EQ(EntryLines(kIon, marked, "A.ZIP", longer), Lines{wrapped});
  EXPECT_EQ(EntryLines(kIon, marked, "A.ZIP", "Fits  "), Lines{"A.ZIP Fits\x04\xc2"});
  EXPECT_EQ(EntryLines(kIon, marked, "A.ZIP", ""), Lines{"A.ZIP \x04\xc2"});
  // A first word too long for the first line and one line at most: nothing of it is lost.
  marked.max_lines = 1;
  std::string word(70, 'v');
  EXPECT_EQ(EntryLines(kIon, marked, "A.ZIP", word), Lines{"A.ZIP " + word + "\x04\xc2"});
  // What the utility reads back of them: the entry's name, the marker no part of it.
  for (const auto& line : {wrapped, std::string("A.ZIP \x04\xc2")}) {
    FileList list(kIon, {"B.ZIP b", line, "C.ZIP c\x04\xc2"});
    EXPECT_EQ(list.Remove("A.ZIP"), Lines{"A.ZIP"});
    EXPECT_EQ(list.Lines(), (Lines{"B.ZIP b", "C.ZIP c\x04\xc2"}));
  }
}

// The layout values of the configuration: a FILELISTFOR preset, refined by each value given,
// and every value checked against the layout it ends in.
TEST(FileList, LayoutSettings) {
  using Opt = std::optional<std::string>;
  const Opt none;
  struct Case {
    Opt reader, width, column, prefix, lines;
    bool counter, multi_line, marker;
    ListFormat format;
    const char* problem;  // "" for a usable layout
    size_t want_width, want_column, want_lines;
    std::string want_prefix;
    DescriptForm form;
  };
  constexpr DescriptForm kOne = DescriptForm::kOneLine;
  constexpr DescriptForm kMulti = DescriptForm::kMultiLine;
  constexpr DescriptForm kMarked = DescriptForm::kMarked;
  const Case cases[] = {
      // The default: "|" and a blank before the text from column 16, 68 characters a line.
      {none, none, none, none, none, false, false, false, kBbs, "", 68, 16, 25, "| ", kOne},
      {none, "50", none, none, none, false, false, false, kBbs, "", 50, 16, 25, "| ", kOne},
      {none, " 132 ", "31", "+", "10", true, true, false, kBbs, "", 132, 31, 10, "+", kMulti},
      {none, none, "14", "|", none, false, false, false, kBbs, "", 68, 14, 25, "|", kOne},
      {none, none, "2", "|", none, false, false, false, kBbs, "", 68, 2, 25, "|", kOne},
      {none, none, "14", none, none, false, false, false, kBbs, "", 68, 14, 25, "| ", kOne},
      // A width that leaves the default column no room takes the last column it may.
      {none, "20", none, none, none, false, false, false, kBbs, "", 20, 11, 25, "| ", kOne},
      // The presets, in either format; letter case and blanks around the name do not matter.
      {"SYNCHRONET", none, none, none, none, false, false, false, kBbs, "", 79, 16, 25, "| ", kOne},
      {"maximus", none, none, none, none, false, false, false, kBbs, "", 79, 16, 25, "| ", kOne},
      {" WWIV ", none, none, none, none, false, false, false, kBbs, "", 68, 14, 25, "", kOne},
      {"ENIGMA", none, none, none, none, false, false, false, kBbs, "", 255, 16, 1, "| ", kOne},
      {"ENIGMA", none, none, none, none, false, false, false, kIon, "", 79, 16, 255, "| ", kMarked},
      {"Mystic", none, none, none, none, false, false, false, kBbs, "", 63, 16, 25, "| ", kOne},
      {"PLAIN", none, none, none, none, false, false, false, kBbs, "", 79, 14, 25, "", kOne},
      {"PLAIN", none, none, none, none, false, false, false, kIon, "", 79, 14, 25, "", kOne},
      // The separate values refine the preset; a switch only adds to its DESCRIPT.ION form.
      {"WWIV", "60", none, "+", "3", true, false, false, kBbs, "", 60, 14, 3, "+", kOne},
      {"PLAIN", none, none, none, none, false, true, false, kIon, "", 79, 14, 25, "", kMulti},
      {"PLAIN", none, none, none, none, false, true, true, kIon, "", 79, 14, 25, "", kMarked},
      {"ENIGMA", none, none, none, none, false, true, false, kIon, "", 79, 16, 255, "| ", kMarked},
      {none, none, none, none, none, false, false, true, kIon, "", 68, 16, 25, "| ", kMarked},
      {"FIDO", none, none, none, none, false, false, false, kBbs,
       "FILELISTFOR is \"FIDO\"; it must be SYNCHRONET, MAXIMUS, WWIV, ENIGMA, MYSTIC or PLAIN", 0,
       0, 0, "", kOne},
      {"", none, none, none, none, false, false, false, kBbs, "FILELISTFOR is \"\"", 0, 0, 0, "",
       kOne},
      {none, "19", none, none, none, false, false, false, kBbs,
       "FILELISTWIDTH is \"19\"; it must be a number from 20 to 255", 0, 0, 0, "", kOne},
      {none, "80x", none, none, none, false, false, false, kBbs, "FILELISTWIDTH is \"80x\"", 0, 0,
       0, "", kOne},
      {none, "", none, none, none, false, false, false, kBbs, "FILELISTWIDTH is \"\"", 0, 0, 0, "",
       kOne},
      {none, none, "60", none, none, false, false, false, kBbs,
       "FILELISTCOLUMN is \"60\"; it must be a number from 2 to 59", 0, 0, 0, "", kOne},
      {none, "79", "71", none, none, false, false, false, kBbs,
       "FILELISTCOLUMN is \"71\"; it must be a number from 2 to 70", 0, 0, 0, "", kOne},
      {"WWIV", none, "61", none, none, false, false, false, kBbs,
       "FILELISTCOLUMN is \"61\"; it must be a number from 2 to 59 (FILELISTWIDTH 68 less 9)", 0, 0,
       0, "", kOne},
      {none, none, "1", none, none, false, false, false, kBbs, "FILELISTCOLUMN is \"1\"", 0, 0, 0,
       "", kOne},
      {none, none, "2", "#", none, false, false, false, kBbs,
       "FILELISTPREFIX \"#\" does not fit before column 2", 0, 0, 0, "", kOne},
      // A preset's prefix that the column given leaves no room for is named as such.
      {"MAXIMUS", none, "2", none, none, false, false, false, kBbs,
       "the prefix \"| \" of FILELISTFOR MAXIMUS does not fit before column 2", 0, 0, 0, "", kOne},
      {none, none, "2", none, none, false, false, false, kBbs,
       "the prefix \"| \" of the default does not fit before column 2", 0, 0, 0, "", kOne},
      {none, none, "3", none, none, false, false, false, kBbs, "", 68, 3, 25, "| ", kOne},
      {none, none, none, "|\t", none, false, false, false, kBbs,
       "FILELISTPREFIX holds a control character", 0, 0, 0, "", kOne},
      {none, none, none, "12345678901", none, false, false, false, kBbs, "at most 10 characters", 0,
       0, 0, "", kOne},
      {none, none, none, none, "0", false, false, false, kBbs,
       "FILELISTLINES is \"0\"; it must be a number from 1 to 255", 0, 0, 0, "", kOne},
  };
  for (const auto& c : cases) {
    Settings::ListLayoutValues values;
    values.for_reader = c.reader;
    values.width = c.width;
    values.column = c.column;
    values.prefix = c.prefix;
    values.lines = c.lines;
    values.counter = c.counter;
    values.multi_line = c.multi_line;
    values.marker = c.marker;
    SCOPED_TRACE(c.reader.value_or("-") + " " + c.width.value_or("-") + " " +
                 c.column.value_or("-"));
    ListLayout layout;
    layout.width = 1;
    std::string problem = LayoutFromSettings(values, c.format, layout);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(layout.width, c.want_width);
      EXPECT_EQ(layout.column, c.want_column);
      EXPECT_EQ(layout.max_lines, c.want_lines);
      EXPECT_EQ(layout.prefix, c.want_prefix);
      EXPECT_EQ(layout.counter, c.counter);
      EXPECT_EQ(layout.descript_form, c.form);
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_EQ(layout.width, 1u) << "unchanged";
    }
  }
}

TEST(FileList, ReadAndJoinLines) {
  // Any line end is read; CR LF is written; bytes of every other kind stay.
  std::string text = "A.ZIP \xb3\xaf x\nB.ZIP y\r\n\r\nC.ZIP z\rD.ZIP";
  TextReader reader(text);
  Lines lines = ReadLines(reader);
  // CR LF counts as one line end, so the pair of them gives a single empty line. A lone CR ends a
  // line too, and the last line counts without any end.
  EXPECT_EQ(lines, (Lines{"A.ZIP \xb3\xaf x", "B.ZIP y", "", "C.ZIP z", "D.ZIP"}));
  // Every line gets its CR LF, the last one included, so D.ZIP gains an end it did not have in the
  // input.
  EXPECT_EQ(JoinLines(lines), "A.ZIP \xb3\xaf x\r\nB.ZIP y\r\n\r\nC.ZIP z\r\nD.ZIP\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

}  // namespace
