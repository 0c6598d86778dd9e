// Descriptions of every shape and the FILES.BBS entries each of four layouts makes of them,
// shared by the unit test of the layout and the end-to-end test through Rafile.exe.
#ifndef KOBRIM_TESTS_FILEBASE_LAYOUT_CASES_H_
#define KOBRIM_TESTS_FILEBASE_LAYOUT_CASES_H_

#include <map>
#include <string>
#include <vector>

#include "filebase/file_list.h"

namespace layout_cases {

using Lines = std::vector<std::string>;

// A description as KoBrim's list file carries the lines of a FILE_ID.DIZ: each line followed by
// one blank, one more blank after the last.
inline std::string DizLines(const Lines& lines) {
  // Joins everything into one line without CR LF. For example, {"A", "", "B"} becomes "A", two
  // blanks, "B" and two blanks; an empty list gives a single blank.
  std::string text;
  // An empty line still adds its blank, and the indentation of a line is kept. That is why the
  // KOBRIM22.ZIP entries show four blanks before "* FILE_ID.DIZ": one ends "areas.", one stands
  // for the empty line and two are the indent.
  for (const auto& l : lines) text += l + " ";
  // With this blank a text of one or more lines ends in at least two. The expected entries end
  // without them, so these descriptions also test that trailing blanks are dropped.
  return text + " ";
}

// The default layout (68 characters, "|" and a blank before continuation text from column 16,
// at most 25 lines), the plain one of blank-indented continuation lines (text from column 14),
// that one for readers that cut each line to 50 characters, and one of 79 characters with the
// "|" prefix before column 15, the download counter and at most 3 lines; with the configuration
// lines that ask for each.
struct Layout {
  // The settings as an object, for code that works on a layout directly. They must say the same as
  // `config`, because one list of expected lines serves both ways of asking for the layout.
  ListLayout layout;
  // Keywords and their values in one flat list, a value following its keyword as an element of its
  // own; FILELISTCOUNTER stands alone. The list is empty for the default layout, so a reader must
  // check that before taking the first element.
  Lines config;
};

// One expected result: the entry that one layout makes of one description. A description may lack
// a case for some layout, and the import test then leaves it out of that layout's run.
struct Case {
  // Points at a member of the same Table and is compared by address, so two layouts with equal
  // settings would still count as different ones.
  const Layout* layout;
  // Must be a key of Table::descriptions: the import test looks it up with at(), which throws for
  // an unknown name.
  std::string name;
  // The complete entry, first line and continuation lines, without line ends. A user that compares
  // with a file adds CR LF to each.
  Lines lines;
};

// Holds the layouts together with the cases that point to them. A copy of a Table would have cases
// that still point into the original, so use it by reference and compare layouts with members of
// that same object.
struct Table {
  // A default-constructed ListLayout with no configuration lines. The cases for it therefore pin
  // the built-in defaults, and a changed default shows up as changed entries.
  Layout kDefault{ListLayout{}, {}};
  // A lambda called on the spot sets just the fields that differ and leaves the others at the
  // defaults of ListLayout.
  Layout kPlain{[] {
                  ListLayout l;
                  // The width counts the whole line, name included: the first KOBRIM22.ZIP line
                  // fills it exactly, with 13 columns for the name, 55 up to "TIC" and 11 for "
                  // files into".
                  l.width = 79;
                  // Columns count from 1, so text at column 14 has 13 blanks before it. That is
                  // also where the text of a first line starts after a name of up to twelve
                  // characters and its blank.
                  l.column = 14;
                  l.prefix = "";
                  return l;
                }(),
                {"FILELISTFOR", "PLAIN"}};
  // (The width is given before the preset it refines: the order does not matter.)
  Layout kNarrow{[] {
                   ListLayout l;
                   // Continuation lines have 50 - 13 = 37 columns for text. The long word shows
                   // it: 30 of its characters fit after "Begins ", seven lines take 37 each, and
                   // the last 11 share a line with "ends".
                   l.width = 50;
                   l.column = 14;
                   l.prefix = "";
                   return l;
                 }(),
                 {"FILELISTWIDTH", "50", "FILELISTFOR", "PLAIN"}};
  // The prefix stands directly before the text column, so "|" is at column 14 after 13 blanks, and
  // the text has 79 - 14 = 65 columns. The default layout has a blank between the two.
  Layout kPrefixed{[] {
                     ListLayout l;
                     l.width = 79;
                     l.prefix = "|";
                     l.column = 15;
                     // The counter "[00] " takes five columns of the first line only. KOBRIM22.ZIP
                     // therefore breaks before "into" here, while the plain layout of the same
                     // width still fits that word.
                     l.counter = true;
                     // What does not fit in three lines is dropped without a mark. LONGWORD.ZIP
                     // keeps 54 + 65 + 65 = 184 of its 300 characters and loses "ends" too.
                     l.max_lines = 3;
                     return l;
                   }(),
                   {"FILELISTPREFIX", "|", "FILELISTCOLUMN", "15", "FILELISTCOUNTER",
                    "FILELISTLINES", "3", "FILELISTWIDTH", "79"}};
  // Maps a file name to its description as one line of text, which is what follows the name in a
  // list file.
  std::map<std::string, std::string> descriptions;
  // The order counts within a layout: the import test builds both the list file and the expected
  // FILES.BBS by walking this vector.
  std::vector<Case> cases;
  Table();
};

// Runs after the in-class initializers, so the layouts whose addresses are taken below are already
// built.
inline Table::Table() {
  // The three lines of ART.ZIP joined by one blank each, as every layout shows them: a layout
  // fills lines anew and does not keep the line breaks of the picture. The blank after \xbf also
  // ends that hex escape.
  const std::string kArt = "\xda\xc4\xc4\xc4\xc4\xbf \xb3 KB \xb3 \xc0\xc4\xc4\xc4\xc4\xd9";
  // Longer than the twelve columns that short names are padded to. The name is not cut; its
  // description follows after one blank and has less room on the first line, so in 50 columns just
  // "Forty" fits there.
  const std::string kForty = "A-NAME-OF-FORTY-CHARACTERS-1234567890.ZIP";
  // Many short lines rather than one long text. Joined and wrapped they make 14 lines in the
  // default layout and 20 in the narrow one, both under the limit of 25.
  Lines twenty_five;
  for (int i = 1; i <= 25; ++i)
    twenty_five.push_back("Line " + std::to_string(i) + " of a DIZ of 25 lines");
  // Between them these texts cover a line that needs no wrapping, empty and indented DIZ lines, a
  // word longer than any line, bytes above 0x7f, and names that just fill or exceed the padding.
  descriptions = {
      {"SHORT.ZIP", "A short description"},
      {"KOBRIM22.ZIP",
       DizLines({"KoBrim 2.2 - demo release", "Places files announced by TIC",
                 "files into the BBS file areas.", "", "  * FILE_ID.DIZ descriptions",
                 "  * Replaces and REPLACEALL", "  * DESCRIPT.ION or FILES.BBS", "",
                 "Freeware from the KoBrim team"})},
      {"LINES25.ZIP", DizLines(twenty_five)},
      {"LONGWORD.ZIP", "Begins " + std::string(300, 'x') + " ends"},
      {"ART.ZIP",
       DizLines({"\xda\xc4\xc4\xc4\xc4\xbf", "\xb3 KB \xb3", "\xc0\xc4\xc4\xc4\xc4\xd9"})},
      {"ABCDEFGH.ZIP", "Twelve characters exactly"},
      {kForty, "Forty characters in the name and a description that wraps"},
  };
  // Lines break at blanks, and a word moves down whole if it fits on a line by itself. The
  // 300-character word cannot, so it starts in the rest of the current line and is cut at the
  // width: 48 characters, then four times 53, then 40 before "ends" in the default layout.
  cases = {
      {&kDefault,
       "SHORT.ZIP",
       {
           "SHORT.ZIP    A short description",
       }},
      {&kDefault,
       "KOBRIM22.ZIP",
       {
           "KOBRIM22.ZIP KoBrim 2.2 - demo release Places files announced by TIC",
           "             | files into the BBS file areas.    * FILE_ID.DIZ",
           "             | descriptions   * Replaces and REPLACEALL   *",
           "             | DESCRIPT.ION or FILES.BBS  Freeware from the KoBrim",
           "             | team",
       }},
      {&kDefault,
       "LINES25.ZIP",
       {
           "LINES25.ZIP  Line 1 of a DIZ of 25 lines Line 2 of a DIZ of 25 lines",
           "             | Line 3 of a DIZ of 25 lines Line 4 of a DIZ of 25",
           "             | lines Line 5 of a DIZ of 25 lines Line 6 of a DIZ of",
           "             | 25 lines Line 7 of a DIZ of 25 lines Line 8 of a DIZ",
           "             | of 25 lines Line 9 of a DIZ of 25 lines Line 10 of a",
           "             | DIZ of 25 lines Line 11 of a DIZ of 25 lines Line 12",
           "             | of a DIZ of 25 lines Line 13 of a DIZ of 25 lines",
           "             | Line 14 of a DIZ of 25 lines Line 15 of a DIZ of 25",
           "             | lines Line 16 of a DIZ of 25 lines Line 17 of a DIZ",
           "             | of 25 lines Line 18 of a DIZ of 25 lines Line 19 of a",
           "             | DIZ of 25 lines Line 20 of a DIZ of 25 lines Line 21",
           "             | of a DIZ of 25 lines Line 22 of a DIZ of 25 lines",
           "             | Line 23 of a DIZ of 25 lines Line 24 of a DIZ of 25",
           "             | lines Line 25 of a DIZ of 25 lines",
       }},
      {&kDefault,
       "LONGWORD.ZIP",
       {
           "LONGWORD.ZIP Begins xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             | xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             | xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             | xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             | xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             | xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ends",
       }},
      {&kDefault,
       "ART.ZIP",
       {
           "ART.ZIP      " + kArt,
       }},
      {&kDefault,
       kForty,
       {
           kForty + " Forty characters in the",
           "             | name and a description that wraps",
       }},
      {&kPlain,
       "SHORT.ZIP",
       {
           "SHORT.ZIP    A short description",
       }},
      {&kPlain,
       "KOBRIM22.ZIP",
       {
           "KOBRIM22.ZIP KoBrim 2.2 - demo release Places files announced by TIC files into",
           "             the BBS file areas.    * FILE_ID.DIZ descriptions   * Replaces and",
           "             REPLACEALL   * DESCRIPT.ION or FILES.BBS  Freeware from the KoBrim",
           "             team",
       }},
      {&kPlain,
       "LINES25.ZIP",
       {
           "LINES25.ZIP  Line 1 of a DIZ of 25 lines Line 2 of a DIZ of 25 lines Line 3 of",
           "             a DIZ of 25 lines Line 4 of a DIZ of 25 lines Line 5 of a DIZ of",
           "             25 lines Line 6 of a DIZ of 25 lines Line 7 of a DIZ of 25 lines",
           "             Line 8 of a DIZ of 25 lines Line 9 of a DIZ of 25 lines Line 10 of",
           "             a DIZ of 25 lines Line 11 of a DIZ of 25 lines Line 12 of a DIZ of",
           "             25 lines Line 13 of a DIZ of 25 lines Line 14 of a DIZ of 25 lines",
           "             Line 15 of a DIZ of 25 lines Line 16 of a DIZ of 25 lines Line 17",
           "             of a DIZ of 25 lines Line 18 of a DIZ of 25 lines Line 19 of a DIZ",
           "             of 25 lines Line 20 of a DIZ of 25 lines Line 21 of a DIZ of 25",
           "             lines Line 22 of a DIZ of 25 lines Line 23 of a DIZ of 25 lines",
           "             Line 24 of a DIZ of 25 lines Line 25 of a DIZ of 25 lines",
       }},
      {&kPlain,
       "LONGWORD.ZIP",
       {
           "LONGWORD.ZIP Begins xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ends",
       }},
      {&kPlain,
       "ART.ZIP",
       {
           "ART.ZIP      " + kArt,
       }},
      {&kPlain,
       "ABCDEFGH.ZIP",
       {
           "ABCDEFGH.ZIP Twelve characters exactly",
       }},
      {&kPlain,
       kForty,
       {
           kForty + " Forty characters in the name and a",
           "             description that wraps",
       }},
      {&kNarrow,
       "SHORT.ZIP",
       {
           "SHORT.ZIP    A short description",
       }},
      {&kNarrow,
       "KOBRIM22.ZIP",
       {
           "KOBRIM22.ZIP KoBrim 2.2 - demo release Places",
           "             files announced by TIC files into the",
           "             BBS file areas.    * FILE_ID.DIZ",
           "             descriptions   * Replaces and",
           "             REPLACEALL   * DESCRIPT.ION or",
           "             FILES.BBS  Freeware from the KoBrim",
           "             team",
       }},
      {&kNarrow,
       "LINES25.ZIP",
       {
           "LINES25.ZIP  Line 1 of a DIZ of 25 lines Line 2 of",
           "             a DIZ of 25 lines Line 3 of a DIZ of",
           "             25 lines Line 4 of a DIZ of 25 lines",
           "             Line 5 of a DIZ of 25 lines Line 6 of",
           "             a DIZ of 25 lines Line 7 of a DIZ of",
           "             25 lines Line 8 of a DIZ of 25 lines",
           "             Line 9 of a DIZ of 25 lines Line 10",
           "             of a DIZ of 25 lines Line 11 of a DIZ",
           "             of 25 lines Line 12 of a DIZ of 25",
           "             lines Line 13 of a DIZ of 25 lines",
           "             Line 14 of a DIZ of 25 lines Line 15",
           "             of a DIZ of 25 lines Line 16 of a DIZ",
           "             of 25 lines Line 17 of a DIZ of 25",
           "             lines Line 18 of a DIZ of 25 lines",
           "             Line 19 of a DIZ of 25 lines Line 20",
           "             of a DIZ of 25 lines Line 21 of a DIZ",
           "             of 25 lines Line 22 of a DIZ of 25",
           "             lines Line 23 of a DIZ of 25 lines",
           "             Line 24 of a DIZ of 25 lines Line 25",
           "             of a DIZ of 25 lines",
       }},
      {&kNarrow,
       "LONGWORD.ZIP",
       {
           "LONGWORD.ZIP Begins xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             xxxxxxxxxxx ends",
       }},
      {&kNarrow,
       "ART.ZIP",
       {
           "ART.ZIP      " + kArt,
       }},
      {&kNarrow,
       "ABCDEFGH.ZIP",
       {
           "ABCDEFGH.ZIP Twelve characters exactly",
       }},
      {&kNarrow,
       kForty,
       {
           kForty + " Forty",
           "             characters in the name and a",
           "             description that wraps",
       }},
      {&kPrefixed,
       "SHORT.ZIP",
       {
           "SHORT.ZIP    [00] A short description",
       }},
      {&kPrefixed,
       "KOBRIM22.ZIP",
       {
           "KOBRIM22.ZIP [00] KoBrim 2.2 - demo release Places files announced by TIC files",
           "             |into the BBS file areas.    * FILE_ID.DIZ descriptions   *",
           "             |Replaces and REPLACEALL   * DESCRIPT.ION or FILES.BBS  Freeware",
       }},
      {&kPrefixed,
       "LINES25.ZIP",
       {
           "LINES25.ZIP  [00] Line 1 of a DIZ of 25 lines Line 2 of a DIZ of 25 lines Line",
           "             |3 of a DIZ of 25 lines Line 4 of a DIZ of 25 lines Line 5 of a",
           "             |DIZ of 25 lines Line 6 of a DIZ of 25 lines Line 7 of a DIZ of 25",
       }},
      {&kPrefixed,
       "LONGWORD.ZIP",
       {
           "LONGWORD.ZIP [00] Begins xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             |xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "             |xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
       }},
      {&kPrefixed,
       "ART.ZIP",
       {
           "ART.ZIP      [00] " + kArt,
       }},
      {&kPrefixed,
       "ABCDEFGH.ZIP",
       {
           "ABCDEFGH.ZIP [00] Twelve characters exactly",
       }},
      {&kPrefixed,
       kForty,
       {
           kForty + " [00] Forty characters in the name and",
           "             |a description that wraps",
       }},
  };
}

// The one table.
inline const Table& Cases() {
  // Built on the first call and kept until the program ends. As the function is inline, all source
  // files that include this header share the one object, and the addresses in Case::layout stay
  // valid.
  static const Table table;
  return table;
}

}  // namespace layout_cases

#endif  // KOBRIM_TESTS_FILEBASE_LAYOUT_CASES_H_
