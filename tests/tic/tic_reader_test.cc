// How ReadTicText classifies the lines of a TIC file and what it leaves in the record, the area
// table and on the console.
#include "tic/tic_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text_reader.h"
#include "report/console.h"
#include "tic/tic_run.h"

namespace {

// The flags of a record that are set, in a fixed order, blank-separated.
std::string Flags(const TicRecord& r) {
  std::string out;
  // The separating blank goes in front of a name only when something is already in the string, so
  // a record with no flag set gives "" and a single flag gives its bare name.
  auto add = [&](bool set, const char* name) {
    if (set) out += (out.empty() ? "" : " ") + std::string(name);
  };
  // The order of these calls is the order in which expected strings must list the names, whatever
  // the order of the lines in the text: Desc read before Area still gives "area ... desc".
  add(r.area_seen, "area");
  add(r.file_seen, "file");
  add(r.desc_seen, "desc");
  // A complete record need not have desc set: LDesc lines alone give "area file complete found".
  add(r.complete, "complete");
  add(r.area_found, "found");
  add(r.has_replaces, "replaces");
  add(r.abandoned, "abandoned");
  return out;
}

// Runs ReadTicText on a text in memory and keeps all that it can change: the record, the run with
// its area table, and the console output. The members build on each other in this order: the
// console's sink appends to console_text, and run is constructed from console. The sink's lambda
// holds this object's address, so a Reader has to stay where it was built.
struct Reader {
  std::string console_text;
  Console console{Console::Options{}, [this](std::string_view s) { console_text += s; }};
  TicRun run{console};
  TicRecord record;

  Reader() {
    run.settings.log_enabled = false;
    // Two plain tags and one wildcard. The entry made from "ABC*" shows up in Used() as "ABC$",
    // which is the spelling the expected values need.
    for (const char* tag : {"FOO", "NASA", "ABC*"}) {
      AreaRecord area = AreaRecord::FromTagLine(tag);
      area.path = "dir";
      run.areas.push_back(area);
    }
  }
  // Every call reads into the same record and run, so a second call on one Reader shows what the
  // reader clears and what it leaves standing.
  void Read(const std::string& text) {
    TextReader reader(text);
    ReadTicText(run, "T.TIC", reader, record);
    // Without the flush, text the console still holds back would be absent from console_text when
    // it is compared.
    console.Flush();
  }
  // Tags of the areas marked used, blank-separated.
  std::string Used() const {
    std::string out;
    // The tags come out in table order, not in the order the text names them.
    for (const auto& a : run.areas) {
      if (a.used) out += (out.empty() ? "" : " ") + a.tag;
    }
    return out;
  }
};

// One text and the whole state expected after reading it. An empty string is an expectation too:
// nothing stored, no area marked, or nothing printed.
struct Case {
  const char* what;
  std::string text;
  std::string area_tag, file_name, desc;
  // An empty string is not the same as nullptr here: the bare line "Rep" makes a request whose
  // file name is empty.
  const char* replace;  // nullptr: no request
  std::string flags;
  std::string used;
  std::string console;
};

// The expected message goes on with the tag exactly as stored and then " ?" and two line ends, so
// the tag "FOO " with its trailing blank gives "FOO  ?" with two blanks.
const std::string kUndefined = "? T.TIC uses undefined area ";

TEST(TicReaderLines, ClassifiesEachLineByItsFirstCharacters) {
  // For a Desc line, the limit of 255 characters includes the five of "Desc ", which leaves 250 of
  // these 300. For an LDesc line it is the value that is cut, to 80.
  const std::string long_desc(300, 'd');
  // With the nine characters of "Replaces " in front, the 255 make a line of 264, so a cut at 255
  // would leave only 246 and show up. The 1024 are what is kept of a value of 2000. Both strings
  // must outlive the table, which stores only their c_str() pointers.
  const std::string long_replace(255, 'r'), replace_cut(1024, 'r');
  // Values are counted from a fixed column, not from the end of the word: "Filename X.ZIP" loses
  // its first five characters and gives "ame X.ZIP". Where an area is undefined, the lines after
  // it leave no trace, so the position of the Area line in a text decides which values are
  // expected.
  const Case cases[] = {
      {"complete, CR LF", "Area FOO\r\nFile A.ZIP\r\nDesc A file\r\n", "FOO", "A.ZIP", "A file",
       nullptr, "area file desc complete found", "FOO", ""},
      {"the area value is upper-cased", "Area nasa\r\nFile a\r\nDesc d\r\n", "NASA", "a", "d",
       nullptr, "area file desc complete found", "NASA", ""},
      {"a wildcard area matches by its prefix", "Area abcdef\r\nFile a\r\nDesc d\r\n", "ABCDEF",
       "a", "d", nullptr, "area file desc complete found", "ABC$", ""},
      {"keywords are read in any letter case",
       "dESC d\r\nAREA foo\r\nfile a\r\nFILE .zip\r\nDesc x\r\nREPLACES OLD.ZIP\r\n", "FOO",
       "a.zip", "dx", "OLD.ZIP", "area file desc complete found replaces", "FOO", ""},
      {"in any case Area still needs its blank", "AREADESC FOO\r\narea\tFOO\r\nFile a\r\n", "", "a",
       "", nullptr, "file", "", ""},
      {"Area needs a blank as its fifth character",
       "Desc d\r\nAreaDesc FOO\r\nAreas FOO\r\nArea\r\nFile a\r\n", "", "a", "d", nullptr,
       "file desc", "", ""},
      {"Fil and Des are enough; values start at column 6",
       "Area FOO\r\nFilename X.ZIP\r\nDescription of it\r\n", "FOO", "ame X.ZIP", "iption of it",
       nullptr, "area file desc complete found", "FOO", ""},
      {"a bare keyword gives an empty value", "Area FOO\r\nFile a\r\nDesc\r\nFil\r\n", "FOO", "a",
       "", nullptr, "area file desc complete found", "FOO", ""},
      {"values are taken unchanged, blanks and all", "File  a \r\nDesc \td e \r\nArea FOO\r\n",
       "FOO", " a ", "\td e ", nullptr, "area file desc complete found", "FOO", ""},
      {"two blanks after Area make the tag undefined", "Area  FOO\r\nFile a\r\nDesc d\r\n", " FOO",
       "", "", nullptr, "area abandoned", "", kUndefined + " FOO ?\n\n"},
      {"a blank after the tag makes it undefined", "Area FOO \r\nFile a\r\nDesc d\r\n", "FOO ", "",
       "", nullptr, "area abandoned", "", kUndefined + "FOO  ?\n\n"},
      {"values of one kind are appended",
       "Desc abc\r\nDesc def\r\nFile a\r\nFile .zip\r\n"
       "Area FOO\r\n",
       "FOO", "a.zip", "abcdef", nullptr, "area file desc complete found", "FOO", ""},
      {"a line keeps its first 255 characters", "Area FOO\r\nFile a\r\nDesc " + long_desc + "\r\n",
       "FOO", "a", long_desc.substr(0, 250), nullptr, "area file desc complete found", "FOO", ""},
      {"a File value is read whole, past the 255 characters of other lines",
       "Area FOO\r\nDesc d\r\nFile " + std::string(255, 'n') + "\r\n", "FOO", std::string(255, 'n'),
       "d", nullptr, "area file desc complete found", "FOO", ""},
      {"a File value longer than any name stays longer than one",
       "Area FOO\r\nDesc d\r\nFile " + std::string(2000, 'n') + "\r\nFile x\r\n", "FOO",
       std::string(1024, 'n'), "d", nullptr, "area file desc complete found", "FOO", ""},
      {"Replaces from column 10, a short value as it stands", "Replaces ABCDEFGH.ZIP\r\n", "", "",
       "", "ABCDEFGH.ZIP", "replaces", "", ""},
      {"a long Replaces value is kept whole", "Replaces my_long_lowercase_release_2023.zip\r\n", "",
       "", "", "my_long_lowercase_release_2023.zip", "replaces", "", ""},
      {"a Replaces value is read past the 255 characters of other lines",
       "Replaces " + long_replace + "\r\n", "", "", "", long_replace.c_str(), "replaces", "", ""},
      {"a Replaces value longer than any name stays longer than one",
       "Replaces " + std::string(2000, 'r') + "\r\n", "", "", "", replace_cut.c_str(), "replaces",
       "", ""},
      {"any Rep line is a Replaces line", "Rep\r\n", "", "", "", "", "replaces", "", ""},
      {"of two Replaces lines the second remains",
       "Replaces ONE.ZIP\r\nArea FOO\r\nReplaces TWO.ZIP\r\nFile a\r\nDesc d\r\n", "FOO", "a", "d",
       "TWO.ZIP", "area file desc complete found replaces", "FOO", ""},
      {"FOO then BAR: looked up again, reading stops, FOO stays found",
       "File a\r\nDesc d\r\nArea FOO\r\nArea BAR\r\nReplaces OLD.ZIP\r\n", "FOOBAR", "a", "d",
       nullptr, "area file desc complete found abandoned", "FOO", kUndefined + "FOOBAR ?\n\n"},
      {"an undefined area stops the read", "Area NOPE\r\nFile a\r\nDesc d\r\n", "NOPE", "", "",
       nullptr, "area abandoned", "", kUndefined + "NOPE ?\n\n"},
      {"the first line keeps its leading blanks", "  Area FOO\r\nFile a\r\nDesc d\r\n", "", "a",
       "d", nullptr, "file desc", "", ""},
      {"later lines lose theirs; blank lines vanish",
       "From 1:2/3\r\n\r\n  \t Area FOO\r\n\r\n\r\n\tFile a\r\n   \r\n Desc d\r\n\r\n  \r\n", "FOO",
       "a", "d", nullptr, "area file desc complete found", "FOO", ""},
      {"a first line that is empty", "\nFile a\nArea FOO\nDesc d\n", "FOO", "a", "d", nullptr,
       "area file desc complete found", "FOO", ""},
      {"LF alone ends a line", "Area FOO\nFile a\nDesc d", "FOO", "a", "d", nullptr,
       "area file desc complete found", "FOO", ""},
      {"a lone CR ends a line", "Area FOO\rFile a\rDesc d\r", "FOO", "a", "d", nullptr,
       "area file desc complete found", "FOO", ""},
      {"Ctrl-Z ends the data",
       "Area FOO\r\nFile a\r\n\x1a"
       "Desc d\r\n",
       "FOO", "a", "", nullptr, "area file found", "FOO", ""},
      // Without a Desc line the first LDesc line with text is the description; a Desc line,
      // even an empty one, comes first.
      {"LDesc lines alone describe the file",
       "Area FOO\r\nFile a\r\nLDesc\r\nLDesc   \r\nLDesc First line\r\nLDesc second\r\n", "FOO",
       "a", "First line", nullptr, "area file complete found", "FOO", ""},
      {"LDesc lines that hold nothing still describe it", "Area FOO\r\nFile a\r\nLDesc\r\n", "FOO",
       "a", "", nullptr, "area file complete found", "FOO", ""},
      {"a Desc line before or after LDesc lines comes first",
       "Area FOO\r\nLDesc long\r\nFile a\r\nDesc\r\n", "FOO", "a", "", nullptr,
       "area file desc complete found", "FOO", ""},
      {"an LDesc line is cut to 80 characters", "Area FOO\r\nFile a\r\nLDesc " + long_desc + "\r\n",
       "FOO", "a", long_desc.substr(0, 80), nullptr, "area file complete found", "FOO", ""},
      {"LDescription is no LDesc line", "Area FOO\r\nFile a\r\nLDescription x\r\n", "FOO", "a", "",
       nullptr, "area file found", "FOO", ""},
      {"an empty file sets nothing", "", "", "", "", nullptr, "", "", ""},
      {"blanks only set nothing", " \r\n\t\r\n", "", "", "", nullptr, "", "", ""},
  };
  for (const auto& c : cases) {
    // A new Reader for each row, because used marks and replacements_requested stay in the run and
    // would leak into the next row.
    Reader r;
    r.Read(c.text);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.record.area_tag, c.area_tag);
    EXPECT_EQ(r.record.file_name, c.file_name);
    EXPECT_EQ(r.record.desc, c.desc);
    // This has to be an ASSERT, since the lines below dereference the optional. When it fails, the
    // remaining rows are not run.
    ASSERT_EQ(r.record.replace.has_value(), c.replace != nullptr);
    if (c.replace) {
      EXPECT_EQ(r.record.replace->file_name, c.replace);
      // The request's area tag stays empty even when the text has an Area line, as in the row with
      // two Replaces lines around "Area FOO".
      EXPECT_EQ(r.record.replace->area_tag, "");
    }
    EXPECT_EQ(Flags(r.record), c.flags);
    EXPECT_EQ(r.Used(), c.used);
    // The two agree only because this run has read a single text; after a second one they may
    // differ.
    EXPECT_EQ(r.run.replacements_requested, r.record.has_replaces);
    EXPECT_EQ(r.console_text, c.console);
    // record.area is an index into run.areas that means something only when an area was found.
    // After "Area FOO" and "Area BAR" it must still lead to the used entry FOO, although the tag
    // has become "FOOBAR".
    if (r.record.area_found) {
      EXPECT_TRUE(r.run.areas[r.record.area].used);
    }
  }
}

// Unlike File and Desc values, these are replaced and not appended: "crc 1" followed by "crc 2"
// leaves "2". Values keep their letter case, and a text without a Size line leaves size empty.
TEST(TicReaderLines, CrcSizeFromAndPwInAnyCase) {
  struct {
    std::string text;
    std::string crc, size, from, pw;
  } cases[] = {
      {"Crc DEADBEEF\nSize 12\nFrom 2:5023/24\nPw Secret\n", "DEADBEEF", "12", "2:5023/24",
       "Secret"},
      {"CRC deadbeef\r\nSIZE 7\r\nFROM 1:2/3.4\r\nPW x\r\n", "deadbeef", "7", "1:2/3.4", "x"},
      {"crc 1\ncrc 2\nfrom Me, 954:895/1\npw\n", "2", "", "Me, 954:895/1", ""},
  };
  for (const auto& c : cases) {
    Reader r;
    // The empty line in front keeps the keywords off the first line, which is treated differently
    // from later ones as to leading blanks.
    r.Read("\n" + c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(r.record.crc, c.crc);
    EXPECT_EQ(r.record.size, c.size);
    EXPECT_EQ(r.record.from, c.from);
    EXPECT_EQ(r.record.pw, c.pw);
    EXPECT_TRUE(r.record.crc_seen);
    EXPECT_TRUE(r.record.from_seen);
    // A bare "pw" line does not count as a password seen, so the row holding one expects false.
    // The search is case-sensitive and wants LF right after the word; a row with a bare "PW" or
    // with CR LF would need another condition.
    EXPECT_EQ(r.record.pw_seen, c.text.find("pw\n") == std::string::npos);
  }
}

TEST(TicReaderLines, ARecordIsClearedAndTheRunFlagKeptBetweenFiles) {
  // One Reader serves both texts on purpose, as a run does with successive TIC files.
  Reader r;
  r.Read("Replaces OLD.ZIP\r\nArea FOO\r\nFile a\r\nDesc d\r\n");
  // This text has neither Area, File nor Replaces, so any such value found afterwards would be
  // left over from the first.
  r.Read("Desc e\r\n");
  EXPECT_EQ(Flags(r.record), "desc");
  EXPECT_EQ(r.record.desc, "e");
  EXPECT_FALSE(r.record.replace.has_value());
  // The flag belongs to the run and not to the record: one request in an earlier text keeps it
  // set, though the current record has none.
  EXPECT_TRUE(r.run.replacements_requested);
  // The used mark sits in the area table, so FOO keeps it although the second text names no area.
  EXPECT_EQ(r.Used(), "FOO");
}

}  // namespace
