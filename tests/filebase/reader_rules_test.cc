// The lists the utility writes, read the way each BBS package reads them: small readers written
// here from the rules each package's documentation and its observed behaviour state (how a
// continuation line is told, how much of a line is kept), so that every FILELISTFOR preset is
// checked against the reader it is named for, and the default against the readers it serves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "filebase/file_list.h"
#include "filebase/layout_cases.h"

namespace {

using Lines = std::vector<std::string>;
constexpr ListFormat kBbs = ListFormat::kFilesBbs;
constexpr ListFormat kIon = ListFormat::kDescriptIon;

// One file as a reader took it: its name and the lines of its description.
struct Taken {
  std::string name;
  Lines text;
};
using Reader = std::function<std::vector<Taken>(const Lines&)>;

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// An entry line: the name up to the first blank, the description after the blanks behind it.
Taken EntryLine(const std::string& line) {
  size_t end = line.find_first_of(" \t");
  if (end == std::string::npos) return {line, {}};
  std::string text = Trim(std::string_view(line).substr(end));
  return {line.substr(0, end), text.empty() ? Lines{} : Lines{text}};
}

// A FILES.BBS reader that starts an entry at every line beginning with anything but a blank, a
// tab, "|" or "+", keeps `first_cut` characters of its description (0: all), and hands every
// other line to `more`, which gives the text it adds to the entry, or false to pass it over.
Reader FilesBbsReader(size_t first_cut,
                      const std::function<bool(const std::string&, std::string&)>& more) {
  return [first_cut, more](const Lines& lines) {
    std::vector<Taken> out;
    for (const auto& line : lines) {
      if (line.empty()) continue;
      char c = line[0];
      if (!Blank(c) && c != '|' && c != '+') {
        out.push_back(EntryLine(line));
        Lines& text = out.back().text;
        if (first_cut > 0 && !text.empty()) text[0] = Trim(text[0].substr(0, first_cut));
        continue;
      }
      std::string text;
      if (!out.empty() && more(line, text)) out.back().text.push_back(text);
    }
    return out;
  };
}

// Synchronet's addfiles: a continuation line is "|" followed by a blank, at any indent.
const Reader kSynchronet = FilesBbsReader(0, [](const std::string& line, std::string& text) {
  size_t bar = line.find_first_not_of(" \t");
  if (bar == std::string::npos || line[bar] != '|' || bar + 1 >= line.size() ||
      !Blank(line[bar + 1])) {
    return false;
  }
  text = Trim(std::string_view(line).substr(bar + 1));
  return true;
});

// Maximus's file-base compiler: a continuation line begins, after blanks, with "|" or "+".
const Reader kMaximus = FilesBbsReader(0, [](const std::string& line, std::string& text) {
  size_t mark = line.find_first_not_of(" \t");
  if (mark == std::string::npos || (line[mark] != '|' && line[mark] != '+')) return false;
  text = Trim(std::string_view(line).substr(mark + 1));
  return true;
});

// WWIV's upload of a FILES.BBS: every line beginning with a blank continues the entry (the
// extended description), and 55 characters of the entry line's description are kept.
const Reader kWwiv = FilesBbsReader(55, [](const std::string& line, std::string& text) {
  if (!Blank(line[0])) return false;
  text = Trim(line);
  return !text.empty();
});

// ENiGMA's FILES.BBS import: the entry line only, whatever follows it.
const Reader kEnigma = FilesBbsReader(0, [](const std::string&, std::string&) { return false; });

// Mystic's mutil, its extended-description character "|" in column 14 (desc_char, desc_start in
// mutil.ini): a line with the "|" there continues the entry; 50 characters of a line are kept.
const Reader kMystic = FilesBbsReader(50, [](const std::string& line, std::string& text) {
  if (line.size() < 14 || line[13] != '|') return false;
  text = Trim(Trim(line.substr(14)).substr(0, 50));
  return true;
});

// ENiGMA's DESCRIPT.ION: a list holding the multi-line form is read, and of it only the entries
// that end in 0x04 0xC2, their lines split at the two characters "\n"; any other list is refused
// as unrecognised (no entry at all).
std::vector<Taken> EnigmaDescriptIon(const Lines& lines) {
  auto marked = [](const std::string& l) {
    return l.size() >= 2 && l.compare(l.size() - 2, 2, "\x04\xC2") == 0;
  };
  std::vector<Taken> out;
  for (const auto& line : lines) {
    if (!marked(line)) continue;
    Taken t = EntryLine(line.substr(0, line.size() - 2));
    Lines split;
    std::string all = t.text.empty() ? "" : t.text[0];
    for (size_t from = 0;;) {
      size_t at = all.find("\\n", from);
      split.push_back(all.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + 2;
    }
    t.text = split;
    out.push_back(t);
  }
  return out;
}

// Every other DESCRIPT.ION reader: the description is the rest of the line, as it stands.
std::vector<Taken> PlainDescriptIon(const Lines& lines) {
  std::vector<Taken> out;
  for (const auto& line : lines) {
    if (!line.empty()) out.push_back(EntryLine(line));
  }
  return out;
}

Lines Words(const std::string& text) {
  Lines words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    if (end > i) words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

// How many words of `description` the reader took, in their order, whole: a word cut off at the
// end of a kept line, or one run into the next by the joining, counts as lost.
size_t WordsRead(const std::string& description, const Taken& taken) {
  Lines want = Words(description);
  std::string joined;
  for (const auto& l : taken.text) joined += l + " ";
  size_t next = 0, count = 0;
  for (const auto& word : Words(joined)) {
    for (size_t k = next; k < want.size(); ++k) {
      if (want[k] == word) {
        ++count;
        next = k + 1;
        break;
      }
    }
  }
  return count;
}

ListLayout Preset(const char* name, ListFormat format) {
  Settings::ListLayoutValues values;
  if (*name != '\0') values.for_reader = name;
  ListLayout layout;
  EXPECT_EQ(LayoutFromSettings(values, format, layout), "") << name;
  return layout;
}

// The descriptions the readers are tried with, as KoBrim's list line carries them.
struct Description {
  const char* what;
  std::string name;
  std::string text;
};

std::vector<Description> Descriptions() {
  using layout_cases::DizLines;
  // 1,000 characters of LDesc lines, each of them followed by a blank.
  std::string ldesc;
  const char* const kWords[] = {"The",    "nodelist", "of",      "zone",   "2,",     "compressed",
                                "weekly", "with",     "its",     "daily",  "diffs;", "see",
                                "the",    "notes",    "inside.", "Mirror", "of",     "the"};
  for (size_t i = 0; ldesc.size() < 1000; ++i) {
    ldesc += kWords[i % (sizeof(kWords) / sizeof(kWords[0]))];
    ldesc += (i % 9 == 8) ? "  " : " ";
  }
  return {
      {"a nine-line FILE_ID.DIZ", "KOBRIM22.ZIP",
       DizLines({"KoBrim 2.2 - demo release", "Places files announced by TIC",
                 "files into the file areas of", "a BBS and writes their lists.",
                 "* FILE_ID.DIZ descriptions", "* Replaces and REPLACEALL",
                 "* DESCRIPT.ION or FILES.BBS", "Freeware from the team,", "January 2027"})},
      {"1,000 characters of LDesc", "NODELIST.Z45", ldesc},
      {"a short line", "SHORT.TXT", "A short description"},
      {"a name of 40 characters", "A-NAME-OF-FORTY-CHARACTERS-1234567890.ZIP",
       "Forty characters in the name and a description that wraps onto a second line"},
      {"code page 437 art", "ART.ZIP",
       DizLines({"\xda\xc4\xc4\xc4\xc4\xbf", "\xb3 KB \xb3", "\xc0\xc4\xc4\xc4\xc4\xd9"})},
  };
}

// The one file a reader took from the entry written for `d`.
Taken TakeOne(const Reader& reader, ListFormat format, const ListLayout& layout,
              const Description& d) {
  // Entries around it, so that a reader that runs over the entry's end is caught too.
  Lines lines = EntryLines(format, layout, "BEFORE.ZIP", "Before");
  for (auto& line : EntryLines(format, layout, d.name, d.text)) lines.push_back(line);
  for (auto& line : EntryLines(format, layout, "AFTER.ZIP", "After")) lines.push_back(line);
  std::vector<Taken> taken = reader(lines);
  EXPECT_EQ(taken.size(), 3u) << d.what;
  if (taken.size() != 3) return {};
  EXPECT_EQ(taken[0].name, "BEFORE.ZIP");
  EXPECT_EQ(taken[2].name, "AFTER.ZIP");
  EXPECT_EQ(taken[2].text, Lines{"After"});
  EXPECT_EQ(taken[1].name, d.name);
  return taken[1];
}

// Each preset is read in full by the package it is named for: every word of every description,
// under its own name, with the entries around it left as they are, and nothing of the list's
// marks taken for text. So is the default by the readers it is made for (WWIV shows its bars).
TEST(ReaderRules, EachPresetIsReadInFullByItsPackage) {
  struct Case {
    const char* preset;
    ListFormat format;
    const char* reader_name;
    Reader reader;
    bool bar_shown = false;  // the "|" before a continuation line's text is taken for text
  };
  const Case cases[] = {
      {"", kBbs, "Synchronet", kSynchronet},
      {"", kBbs, "Maximus", kMaximus},
      {"", kBbs, "WWIV", kWwiv, true},
      {"SYNCHRONET", kBbs, "Synchronet", kSynchronet},
      {"MAXIMUS", kBbs, "Maximus", kMaximus},
      {"WWIV", kBbs, "WWIV", kWwiv},
      {"MYSTIC", kBbs, "Mystic", kMystic},
      {"ENIGMA", kIon, "ENiGMA", EnigmaDescriptIon},
      {"SYNCHRONET", kIon, "Synchronet", PlainDescriptIon},
      {"PLAIN", kIon, "a DESCRIPT.ION reader", PlainDescriptIon},
  };
  for (const auto& c : cases) {
    ListLayout layout = Preset(c.preset, c.format);
    for (const auto& d : Descriptions()) {
      SCOPED_TRACE(std::string(*c.preset ? c.preset : "the default") + " read by " + c.reader_name +
                   ": " + d.what);
      Taken t = TakeOne(c.reader, c.format, layout, d);
      EXPECT_EQ(WordsRead(d.text, t), Words(d.text).size());
      // No mark of the list's form is taken for text.
      for (const auto& line : t.text) {
        EXPECT_EQ(line.find("\\n"), std::string::npos) << line;
        EXPECT_EQ(line.find('\x04'), std::string::npos) << line;
        if (!c.bar_shown) {
          EXPECT_FALSE(!line.empty() && line[0] == '|') << line;
        }
      }
    }
  }
}

// What a reader makes of the layouts it is not named for: the reasons for the default and the
// presets. Words read of a nine-line FILE_ID.DIZ and of 1,000 characters of LDesc.
TEST(ReaderRules, WhatEachReaderTakesOfTheOtherLayouts) {
  struct Case {
    const char* preset;
    const char* reader_name;
    Reader reader;
    bool diz_whole, ldesc_whole;
  };
  const Case cases[] = {
      // Blank-indented continuation lines reach none of the three but WWIV, which cuts the
      // first line; nor does a bar without a blank after it reach Synchronet.
      {"PLAIN", "Synchronet", kSynchronet, false, false},
      {"PLAIN", "Maximus", kMaximus, false, false},
      {"PLAIN", "ENiGMA", kEnigma, false, false},
      {"PLAIN", "WWIV", kWwiv, false, false},
      // The default reaches Mystic's continuation lines as well, and loses what it cuts of a
      // longer line; with lines of 79 characters WWIV loses the end of the first one.
      {"", "Mystic", kMystic, false, false},
      {"SYNCHRONET", "WWIV", kWwiv, false, false},
      {"", "ENiGMA", kEnigma, false, false},
      // ENiGMA's FILES.BBS: one line of 255 characters takes a FILE_ID.DIZ whole.
      {"ENIGMA", "ENiGMA", kEnigma, true, false},
      {"WWIV", "Synchronet", kSynchronet, false, false},
  };
  const std::vector<Description> all = Descriptions();
  for (const auto& c : cases) {
    ListLayout layout = Preset(c.preset, kBbs);
    SCOPED_TRACE(std::string(*c.preset ? c.preset : "the default") + " read by " + c.reader_name);
    Taken diz = TakeOne(c.reader, kBbs, layout, all[0]);
    Taken ldesc = TakeOne(c.reader, kBbs, layout, all[1]);
    EXPECT_EQ(WordsRead(all[0].text, diz) == Words(all[0].text).size(), c.diz_whole);
    EXPECT_EQ(WordsRead(all[1].text, ldesc) == Words(all[1].text).size(), c.ldesc_whole);
    EXPECT_GT(WordsRead(all[0].text, diz), 0u) << "the entry line is read";
  }
  // A bar without a blank after it is passed over by Synchronet.
  ListLayout bar = Preset("PLAIN", kBbs);
  bar.prefix = "|";
  bar.column = 15;
  Taken t = TakeOne(kSynchronet, kBbs, bar, all[0]);
  EXPECT_EQ(t.text.size(), 1u);
  // ENiGMA refuses a DESCRIPT.ION without the marker, and takes of the multi-line form only the
  // entries that wrapped.
  Lines plain = {EntryLines(kIon, Preset("PLAIN", kIon), all[0].name, all[0].text)[0]};
  EXPECT_TRUE(EnigmaDescriptIon(plain).empty());
  ListLayout multi = Preset("PLAIN", kIon);
  multi.descript_form = DescriptForm::kMultiLine;
  Lines mixed = {EntryLines(kIon, multi, all[1].name, all[1].text)[0],
                 EntryLines(kIon, multi, all[2].name, all[2].text)[0]};
  std::vector<Taken> taken = EnigmaDescriptIon(mixed);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].name, all[1].name);
  // Where that form is read as it stands, its "\n" shows.
  EXPECT_NE(PlainDescriptIon(mixed)[0].text[0].find("\\n"), std::string::npos);
}

}  // namespace
