// The listing readers and the choice of the description member, fed from strings.
#include "archive/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text_reader.h"

namespace {

TEST(ListingNoteDescriptionName, KeepsOnlyPlainUpperCaseDescriptionNames) {
  struct Case {
    const char* text;
    const char* expected;  // "" when nothing is noted
  };
  // Only what follows the last slash, backslash or colon counts. The base name is then cut to
  // eight characters and the extension to four, its dot included: LONGDESCRIPTION.DIZ becomes
  // LONGDESC.DIZ, while A.B.DIZ ends up with ".B.D", which is no description extension.
  const Case cases[] = {
      {"FILE_ID.DIZ", "FILE_ID.DIZ"},
      {"DESC.SDI", "DESC.SDI"},
      {"FILE_ID.DIZ ", "FILE_ID.DIZ"},  // a 12-character name field
      {"file_id.diz", ""},
      {"FILE_ID.Diz", ""},
      {"A.B.DIZ", ""},  // the extension is ".B.D"
      {"README.TXT", ""},
      {"FILE_ID", ""},
      {"LONGDESCRIPTION.DIZ", "LONGDESC.DIZ"},
      {"FILE_ID.DIZZY", "FILE_ID.DIZ"},  // the extension is cut to four characters
      {"DOC/FILE_ID.DIZ", "FILE_ID.DIZ"},
      {"DOC\\FILE_ID.DIZ", "FILE_ID.DIZ"},
      {"C:FILE_ID.DIZ", "FILE_ID.DIZ"},
      {"../../X.DIZ", "X.DIZ"},
      {"..\\..\\X.DIZ", "X.DIZ"},
      {"/etc/X.DIZ", "X.DIZ"},
      {"DOC/", ""},
      {".DIZ", ""},  // no base name: it would be a hidden file
      {"DOC/.SDI", ""},
      {"A B.DIZ", ""},  // a blank in the name
      {"A|B.DIZ", ""},
      {"A>B.DIZ", ""},
      // Taken as it is: the batch line of the extraction quotes it on Windows.
      {"A&B.DIZ", "A&B.DIZ"},
      {"A%B.DIZ", "A%B.DIZ"},
      {"\x01.DIZ", ""},
      {"\x8E\x99.DIZ", "\x8E\x99.DIZ"},  // DOS national letters are allowed
      {"", ""},
  };
  for (const auto& c : cases) {
    // Starts empty for each row: an unusable name leaves the string as it was, so a shared one
    // would carry an earlier match into the rows that expect "".
    std::string name;
    NoteDescriptionName(c.text, name);
    EXPECT_EQ(name, c.expected) << c.text;
  }
}

TEST(ListingNoteDescriptionName, UnusableNameKeepsTheEarlierOne) {
  std::string name;
  NoteDescriptionName("FILE_ID.DIZ", name);
  // Refused for its blank, and the next one for its extension. Neither may clear the name, since a
  // listing usually goes on with other members after the description file.
  NoteDescriptionName("A B.DIZ", name);
  NoteDescriptionName("README.TXT", name);
  EXPECT_EQ(name, "FILE_ID.DIZ");
}

// Returns the name left after the whole listing was read, or "" when no line had a usable one.
std::string LastWord(const std::string& listing) {
  TextReader reader(listing);
  std::string name;
  ScanLastWordListing(reader, name);
  return name;
}

TEST(ListingScanLastWord, TakesTheLastWordOfEveryLine) {
  // Sized for the 79-character limit: 70 x, a blank and the 8 characters of ABCD.DIZ make exactly
  // 79, so the name is whole. One more x cuts it to ABCD.DI, which is refused, and with nine more
  // the 79 characters are all x.
  const std::string long_prefix(70, 'x');
  struct Case {
    const char* what;
    // A std::string because some rows are joined from long_prefix at run time; a plain pointer
    // into such a temporary would dangle once the table is built.
    std::string listing;
    const char* expected;
  };
  // Every line is tried, headings and totals included, and words such as "Name" or "files" simply
  // fail the name test. The last word is what follows the last blank, so a trailing blank leaves
  // it empty. The Ctrl-Z text is split in two literals because a hex escape takes in all hex
  // digits after it, here the 1.
  const Case cases[] = {
      {"the later description member wins",
       "  Length  Date       Time  Name\r\n"
       "     100 1996-01-01 10:00  FILE_ID.DIZ\r\n"
       "     200 1996-01-01 10:00  DESC.SDI\r\n"
       "     300 1996-01-01 10:00  README.TXT\r\n"
       "--------                   -------\r\n"
       "     600                   3 files\r\n",
       "DESC.SDI"},
      {"lower case does not count", "  100 1996-01-01 10:00  file_id.diz\r\n", ""},
      {"two dots", "  100 1996-01-01 10:00  A.B.DIZ\r\n", ""},
      {"a stored path", "  100 1996-01-01 10:00  DOC/FILE_ID.DIZ\r\n", "FILE_ID.DIZ"},
      {"a trailing blank gives an empty word", "  100 1996-01-01 10:00  FILE_ID.DIZ \r\n", ""},
      {"a line without a blank is one word", "FILE_ID.DIZ\r\n", "FILE_ID.DIZ"},
      {"blank lines and leading blanks vanish", "\r\n\r\n \t  FILE_ID.DIZ\r\n\r\n", "FILE_ID.DIZ"},
      {"lines ending in LF alone", "1 a FILE_ID.DIZ\n2 b DESC.SDI\n", "DESC.SDI"},
      {"the last line needs no line end", "1 a FILE_ID.DIZ", "FILE_ID.DIZ"},
      {"Ctrl-Z ends the data",
       "1 a FILE_ID.DIZ\r\n\x1a"
       "1 a DESC.SDI\r\n",
       "FILE_ID.DIZ"},
      {"an empty listing", "", ""},
      // Only 79 characters from the first non-blank one are looked at.
      {"a name ending at the 79th character after the blanks",
       "   " + long_prefix + " ABCD.DIZ\r\n", "ABCD.DIZ"},
      {"a name cut short at 79 characters", long_prefix + "x ABCD.DIZ\r\n", ""},
      {"a name beyond 79 characters", long_prefix + "xxxxxxxxx FILE_ID.DIZ\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LastWord(c.listing), c.expected) << c.what;
}

// Passes header and footer on as given, so the same helper serves listings with equal separators
// and those where the two differ.
std::string Column(const std::string& listing, const char* header, const char* footer) {
  TextReader reader(listing);
  std::string name;
  ScanColumnListing(reader, header, footer, name);
  return name;
}

TEST(ListingScanColumn, ReadsTheNameFieldsBetweenTheSeparators) {
  // Header and footer are the same text here: the first line that starts with it opens the list
  // and the next one closes it.
  const char* dashes = "------------";
  struct Case {
    const char* what;
    std::string listing;
    const char* expected;
  };
  // A separator only has to match the start of its line, so further columns of dashes do no harm.
  // The name is the first 12 characters of a row: ABCDEFGH.SDIX is cut to ABCDEFGH.SDI, and the
  // stored path DOC/DESC.SDI further right plays no part.
  const Case cases[] = {
      {"the later description member wins",
       "Filename       Original Date\r\n"
       "------------ ---------- --------\r\n"
       "FILE_ID.DIZ         100 96-01-01  FILE_ID.DIZ\r\n"
       "DESC.SDI            200 96-01-01  DOC/DESC.SDI\r\n"
       "README.TXT          300 96-01-01  README.TXT\r\n"
       "------------ ----------\r\n"
       "     3 files        600\r\n",
       "DESC.SDI"},
      {"nothing before the header counts",
       "FILE_ID.DIZ\r\n------------\r\nREADME.TXT\r\n------------\r\n", ""},
      {"nothing after the footer counts",
       "------------\r\nREADME.TXT\r\n------------\r\nFILE_ID.DIZ\r\n", ""},
      {"only one separator: the rest of the file is read",
       "------------\r\nREADME.TXT\r\nFILE_ID.DIZ   1 2 3\r\n", "FILE_ID.DIZ"},
      {"no separator at all", "FILE_ID.DIZ\r\n", ""},
      {"11 dashes are no separator", "-----------\r\nFILE_ID.DIZ\r\n", ""},
      {"the field is 12 characters: a longer name is cut",
       "------------\r\nFILE_ID.DIZ.TXT\r\nABCDEFGH.SDIX\r\n", "ABCDEFGH.SDI"},
      {"lower case does not count", "------------\r\nfile_id.diz\r\n", ""},
      {"two dots", "------------\r\nA.B.DIZ\r\n", ""},
      {"a blank after the name", "------------\r\nFILE_ID.DIZ \r\n", "FILE_ID.DIZ"},
      {"lines ending in LF alone", "------------\nFILE_ID.DIZ\n------------\nDESC.SDI\n",
       "FILE_ID.DIZ"},
      {"Ctrl-Z ends the data",
       "------------\r\n\x1a"
       "FILE_ID.DIZ\r\n",
       ""},
      {"an empty listing", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Column(c.listing, dashes, dashes), c.expected) << c.what;
}

TEST(ListingScanColumn, PkunpakSeparatorsAreEightAndFourDashes) {
  // Takes the separators from the program's own table, so a change to that row is tested here and
  // not hidden by a copy of the strings.
  const ListingRow* row = ListingRowFor(ArchiveType::kArc);
  // Stops the test here, as row is dereferenced for each case below.
  ASSERT_NE(row, nullptr);
  struct Case {
    const char* what;
    std::string listing;
    const char* expected;
  };
  // In the first row DESC.SDI follows the footer. As a later description member would win, the
  // result FILE_ID.DIZ proves that reading stopped there. Nine dashes fail because the ninth
  // stands where the header needs a blank.
  const Case cases[] = {
      {"between header and footer",
       "Filename       Length  Date\r\n"
       "--------     --------  ----------\r\n"
       "FILE_ID.DIZ       100  1996-01-01\r\n"
       "----         --------\r\n"
       "DESC.SDI\r\n",
       "FILE_ID.DIZ"},
      {"9 dashes are no header",
       "---------    --------\r\nFILE_ID.DIZ\r\n----         --------\r\n", ""},
      {"the header needs its 4 blanks", "--------\r\nFILE_ID.DIZ\r\n", ""},
      {"an ARJ separator is no header", "------------\r\nFILE_ID.DIZ\r\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Column(c.listing, row->header, row->footer), c.expected) << c.what;
  }
}

}  // namespace
