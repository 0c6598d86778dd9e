// The area table: how a tag finds its area, and how the areas are listed.
#include "config/area_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/console.h"

namespace {

// Goes through FromTagLine, so a tag longer than ten characters would be cut here, and the title
// starts out as the same text as the tag. Tests that need another title set it afterwards.
AreaRecord Area(const std::string& tag, const std::string& path = "dir", uint16_t number = 1) {
  AreaRecord a = AreaRecord::FromTagLine(tag);
  a.path = path;
  a.number = number;
  return a;
}

// The stored tags in table order, so that a test can see which of them a search has rewritten.
std::vector<std::string> Tags(const AreaTable& areas) {
  std::vector<std::string> tags;
  for (const auto& a : areas) tags.push_back(a.tag);
  return tags;
}

TEST(AreaRecordTest, TagKeepsTenCharactersTitleThirtyFive) {
  // 39 characters, enough to pass both limits: the tag stops at "J", and the title takes the 26
  // letters and the digits 0 to 8.
  std::string line = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789XYZ";
  AreaRecord a = AreaRecord::FromTagLine(line);
  EXPECT_EQ(a.tag, "ABCDEFGHIJ");
  EXPECT_EQ(a.title, line.substr(0, 35));
  EXPECT_FALSE(a.used);
}

// Both "*" and "$" count as wildcards, and the prefix is the number of characters before the first
// of either. In "A$B*" that is the "$" at 1, so the later "*" stays as it is.
TEST(AreaTableFindWildcard, TurnsOnlyTheFirstWildcardIntoDollar) {
  struct Case {
    std::string tag;
    bool found;
    size_t prefix;
    std::string after;
  } cases[] = {
      {"FILES*", true, 5, "FILES$"}, {"FILES$", true, 5, "FILES$"}, {"AB*CD", true, 2, "AB$CD"},
      {"A*B*", true, 1, "A$B*"},     {"A$B*", true, 1, "A$B*"},     {"*", true, 0, "$"},
      {"*X", true, 0, "$X"},         {"FILES", false, 0, "FILES"},  {"", false, 0, ""},
  };
  // A copy, because FindWildcard rewrites the tag it is given; the messages therefore name the row
  // by `after`.
  for (auto c : cases) {
    size_t prefix = 0;
    EXPECT_EQ(FindWildcard(c.tag, prefix), c.found) << c.after;
    EXPECT_EQ(c.tag, c.after);
    if (c.found) {
      EXPECT_EQ(prefix, c.prefix) << c.after;
    }
  }
}

// With a wildcard only the text before it is compared, so "AB$CD" takes "ABX" and the "CD" plays
// no part. An empty prefix, as in "*", takes even an empty searched tag.
TEST(AreaTableTagMatches, ExactOrByThePrefixBeforeTheFirstWildcard) {
  struct Case {
    const char* tag;
    const char* searched;
    bool matches;
  } cases[] = {
      {"FILES*", "FILES", true},
      {"FILES*", "FILESX", true},
      {"FILES*", "FILES123", true},
      {"FILES*", "FILE", false},
      {"FILES*", "", false},
      {"FILES*", "files", false},  // searched tags arrive upper-cased; nothing is folded here
      {"FILES$", "FILES", true},
      {"FILES$", "FILESX", true},
      {"FILES$", "FILE", false},
      {"AB$CD", "AB", true},
      {"AB$CD", "ABX", true},
      {"AB$CD", "ABCD", true},
      {"AB$CD", "A", false},
      {"AB$CD", "XBCD", false},
      {"A*B*", "AZZZ", true},  // only the first wildcard counts
      {"*", "", true},
      {"*", "ANYTHING", true},
      {"*", "A TAG OF MORE THAN TEN", true},
      {"$", "", true},
      {"$", "X", true},
      {"FILES", "FILES", true},
      {"FILES", "FILESX", false},
      {"FILES", "FILE", false},
      {"FILES", "files", false},
      {"FILES", "FILES ", false},
      {"", "", true},
      {"", "X", false},
      {"ABCDEFGHIJ", "ABCDEFGHIJ", true},
      {"ABCDEFGHIJ", "ABCDEFGHIJK", false},  // a long searched tag never equals a plain tag
      {"ABCDEFGHI*", "ABCDEFGHIJKLMNOPQRST", true},
      {"f*", "FX", false},  // stored tags are compared as they are
  };
  for (const auto& c : cases) {
    AreaRecord a = Area(c.tag);
    EXPECT_EQ(TagMatches(a, c.searched), c.matches) << c.tag << " / " << c.searched;
    EXPECT_EQ(a.tag, c.tag) << "TagMatches changed the stored tag";
  }
}

// The search goes through the table in order and stops at the first match, turning "*" into "$" in
// each tag it looks at. For "ABX" it rewrites "FILES*", matches "AB*CD" at position 1 and leaves
// the two after it alone. Order therefore decides: "FIL*" placed before "FILES" hides it.
TEST(AreaTableFindAreaByTag, FirstMatchWinsAndOnlyVisitedTagsAreNormalised) {
  struct Case {
    std::vector<std::string> tags;
    std::string searched;
    bool found;
    size_t position;
    std::vector<std::string> after;
  } cases[] = {
      {{"FILES*", "AB*CD", "*", "OTHER*"}, "ABX", true, 1, {"FILES$", "AB$CD", "*", "OTHER*"}},
      {{"FILES*", "AB*CD", "*", "OTHER*"}, "ZZZ", true, 2, {"FILES$", "AB$CD", "$", "OTHER*"}},
      {{"*", "FILES", "F*"}, "FILES", true, 0, {"$", "FILES", "F*"}},
      {{"FIL*", "FILES"}, "FILES", true, 0, {"FIL$", "FILES"}},
      {{"FILES", "FIL*"}, "FILES", true, 0, {"FILES", "FIL*"}},
      {{"A*", "B*B*", "C"}, "D", false, 0, {"A$", "B$B*", "C"}},
      {{"FILES"}, "FILESXXXXXXX", false, 0, {"FILES"}},
      {{}, "FILES", false, 0, {}},
  };
  for (const auto& c : cases) {
    AreaTable areas;
    for (const auto& t : c.tags) areas.push_back(Area(t));
    // No table here has a position 99, so a hit that failed to set the position would show.
    size_t position = 99;
    EXPECT_EQ(FindAreaByTag(areas, c.searched, position), c.found) << c.searched;
    if (c.found) {
      EXPECT_EQ(position, c.position) << c.searched;
    }
    // Checked after a miss too, when every tag has been visited and normalised.
    EXPECT_EQ(Tags(areas), c.after) << c.searched;
  }
}

// Uses the same first-match rule, so "FILES" gets the path and number of "FIL*", but unlike
// FindAreaByTag it leaves the stored "*" in place.
TEST(AreaTableAreaPathAndNumber, FirstMatchOrTheDefaultsAndNoTagChanged) {
  AreaTable areas = {Area("FIL*", "fil", 7), Area("FILES", "files", 8), Area("X", "x", 9)};
  struct Case {
    const char* searched;
    const char* path;
    uint16_t number;
  } cases[] = {
      {"FILES", "fil", 7},
      {"FILX", "fil", 7},
      {"X", "x", 9},
      {"Y", "Did not change", 30000},
      {"", "Did not change", 30000},
  };
  for (const auto& c : cases) {
    // Both start with values no row expects, so a miss must write the defaults itself: "Did not
    // change" is a text the function stores, not a value left over.
    std::string path = "stale";
    uint16_t number = 1;
    AreaPathAndNumber(areas, c.searched, path, number);
    EXPECT_EQ(path, c.path) << c.searched;
    EXPECT_EQ(number, c.number) << c.searched;
  }
  EXPECT_EQ(Tags(areas), (std::vector<std::string>{"FIL*", "FILES", "X"}));

  // An empty table gives the same defaults as a miss.
  std::string path;
  uint16_t number = 0;
  AreaPathAndNumber({}, "FILES", path, number);
  EXPECT_EQ(path, "Did not change");
  EXPECT_EQ(number, 30000);
}

// Collects what ShowAreas prints through the console's output function. The inner block ends the
// console, which writes into `out` by reference, before `out` is returned.
std::string Listing(const AreaTable& areas) {
  std::string out;
  {
    Console console(Console::Options{}, [&out](std::string_view s) { out += s; });
    ShowAreas(areas, console);
    console.Flush();
  }
  return out;
}

// The blanks come to 14 less the title length and the digits of the number, with at most three
// digits counted and never below 0. "ABC" with 42 gives 14 - 3 - 2 = 9; 1234 still gives 8, as 123
// does.
TEST(AreaTableShowAreas, BlanksBeforeTheArrowFollowTitleLengthAndNumberWidth) {
  struct Case {
    const char* tag;
    const char* title;
    uint16_t number;
    size_t blanks;
  } cases[] = {
      {"ABC", "ABC", 0, 10},
      {"ABC", "ABC", 5, 10},
      {"ABC", "ABC", 9, 10},
      {"ABC", "ABC", 10, 9},
      {"ABC", "ABC", 42, 9},
      {"ABC", "ABC", 99, 9},
      {"ABC", "ABC", 100, 8},
      {"ABC", "ABC", 123, 8},
      {"ABC", "ABC", 1234, 8},
      {"ABC", "ABC", 65535, 8},
      {"FILES*", "FILES*", 5, 7},
      {"ABC", "Uploads from the world", 5, 0},  // the title decides, not the tag
      {"ABC", "Twelve chars", 5, 1},
      {"ABC", "Thirteen char", 5, 0},
      {"ABC", "Twelve chars", 42, 0},
      {"ABCDEFGHIJ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 0},
  };
  for (const auto& c : cases) {
    AreaRecord a = Area(c.tag, "/srv/files", c.number);
    // Replaces the title Area took from the tag, so that rows can show the two lengths apart.
    a.title = c.title;
    // The arrow brings one blank of its own, so it stays apart from the number even when `blanks`
    // is 0.
    std::string expected = "Found 1 Areas in KOBRIM.CFG:\n     AREA: " + std::string(c.tag) + " #" +
                           std::to_string(c.number) + std::string(c.blanks, ' ') +
                           " ---> /srv/files\n\n";
    EXPECT_EQ(Listing({a}), expected) << c.title << " #" << c.number;
  }
}

// The titles equal the tags here, so tag, " #", number and blanks fill 16 columns on each line: 1
// + 2 + 1 + 12, 5 + 2 + 2 + 7 and 10 + 2 + 3 + 1.
TEST(AreaTableShowAreas, ArrowsLineUpForShortTitlesBelowAThousand) {
  AreaRecord a = Area("A", "a", 1), b = Area("FILES", "b", 42), c = Area("ABCDEFGHIJ", "c", 999);
  EXPECT_EQ(Listing({a, b, c}),
            "Found 3 Areas in KOBRIM.CFG:\n"
            "     AREA: A #1             ---> a\n"
            "     AREA: FILES #42        ---> b\n"
            "     AREA: ABCDEFGHIJ #999  ---> c\n"
            "\n");
}

TEST(AreaTableShowAreas, EmptyTableGivesCountZeroAndTheEmptyLine) {
  EXPECT_EQ(Listing({}), "Found 0 Areas in KOBRIM.CFG:\n\n");
}

}  // namespace
