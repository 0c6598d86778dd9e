// The compact name table and name list: lookups through growth, removal and compaction, and the
// names given back in the order added.
#include "base/name_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

size_t Folded(std::string_view, std::string_view name) { return NameHash(name, true); }
size_t ByHead(std::string_view head, std::string_view name) {
  return NameHash(name, false, static_cast<unsigned char>(head[0]));
}

NameTable::Offset FindExact(const NameTable& t, std::string_view name) {
  return t.Find(NameHash(name, true), [&](NameTable::Offset at) { return t.NameAt(at) == name; });
}

TEST(NameHash, FoldsCaseOnlyWhenAskedAndTakesTheSeed) {
  EXPECT_EQ(NameHash("foo.zip", true), NameHash("FOO.ZIP", true));
  EXPECT_EQ(NameHash("FOO.ZIP", true), NameHash("FOO.ZIP"));
  EXPECT_NE(NameHash("foo.zip"), NameHash("FOO.ZIP"));
  EXPECT_NE(NameHash("FOO.ZIP", false, 1), NameHash("FOO.ZIP", false, 2));
}

// Many names, some removed (enough for the text to be compacted), some added again: every
// live name is found, no removed one is, and case twins are told apart and found together.
TEST(NameTable, FindsWhatIsThereThroughGrowthRemovalAndCompaction) {
  NameTable t(0, Folded);
  std::map<std::string, bool> live;
  for (int i = 0; i < 5000; ++i) {
    std::string name = "FILE" + std::to_string(i) + ".ZIP";
    t.Add({}, name);
    live[name] = true;
  }
  for (int i = 0; i < 5000; ++i) {
    if (i % 4 == 0) continue;
    std::string name = "FILE" + std::to_string(i) + ".ZIP";
    t.Remove(NameHash(name, true), FindExact(t, name));
    live[name] = false;
  }
  for (int i = 1; i < 100; i += 4) {
    std::string name = "FILE" + std::to_string(i) + ".ZIP";
    t.Add({}, name);
    live[name] = true;
  }
  t.Add({}, "file1.zip");
  EXPECT_EQ(t.size(), 1250u + 25u + 1u);
  for (const auto& [name, there] : live) {
    NameTable::Offset at = FindExact(t, name);
    ASSERT_EQ(at != NameTable::kNone, there) << name;
    if (there) {
      EXPECT_EQ(t.NameAt(at), name);
    }
  }
  std::vector<std::string> twins;
  t.Find(NameHash("File1.Zip", true), [&](NameTable::Offset at) {
    std::string_view n = t.NameAt(at);
    if (n == "FILE1.ZIP" || n == "file1.zip") twins.emplace_back(n);
    return false;
  });
  EXPECT_EQ(twins.size(), 2u);
  size_t seen = 0;
  t.ForEach([&](NameTable::Offset) { ++seen; });
  EXPECT_EQ(seen, t.size());
}

// Heads are kept byte for byte beside their names, and the entries come back in the order
// added; a cleared table is empty and takes entries again.
TEST(NameTable, KeepsHeadsAndTheOrderAdded) {
  NameTable t(3, ByHead);
  const std::vector<std::pair<std::string, std::string>> entries = {
      {std::string("\x01\x00\xff", 3), "A.TIC"},
      {std::string("\x02\x00\x00", 3), "A.TIC"},
      {std::string("\x01\x7f\x80", 3), "LONGER NAME.ZIP"},
  };
  for (const auto& [head, name] : entries) t.Add(head, name);
  size_t i = 0;
  for (NameTable::Offset at = 0; at < t.End(); at = t.Next(at), ++i) {
    ASSERT_LT(i, entries.size());
    EXPECT_EQ(t.HeadAt(at), entries[i].first);
    EXPECT_EQ(t.NameAt(at), entries[i].second);
  }
  EXPECT_EQ(i, entries.size());
  NameTable::Offset second = t.Find(ByHead(entries[1].first, "A.TIC"), [&](NameTable::Offset at) {
    return t.HeadAt(at) == entries[1].first && t.NameAt(at) == "A.TIC";
  });
  ASSERT_NE(second, NameTable::kNone);
  t.Clear();
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.End(), 0u);
  t.Add(entries[0].first, "B.TIC");
  EXPECT_EQ(t.NameAt(0), "B.TIC");
}

// The names come back as added, in order, however many and however long; a cleared list is
// empty and takes names again.
TEST(NameList, GivesBackTheNamesInTheOrderAdded) {
  NameList list;
  std::vector<std::string> names;
  names.reserve(3000);
  for (int i = 0; i < 3000; ++i) names.push_back(std::string(i % 300, 'x') + std::to_string(i));
  list.Reserve(100);
  for (const auto& n : names) list.Add(n);
  EXPECT_EQ(list.size(), names.size());
  std::vector<std::string> back;
  list.ForEach([&](std::string_view n) { back.emplace_back(n); });
  EXPECT_EQ(back, names);
  list.clear();
  EXPECT_TRUE(list.empty());
  list.Add("A.TIC");
  back.clear();
  list.ForEach([&](std::string_view n) { back.emplace_back(n); });
  EXPECT_EQ(back, std::vector<std::string>{"A.TIC"});
}

}  // namespace
