// The OS layer at inbound and area sizes: the directory listings kept for case twins stay
// right through thousands of additions and removals, and a large wildcard search keeps its
// order.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/os.h"

namespace fs = std::filesystem;

namespace {

class OsListing : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/kobrim-listing-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  static std::string Name(const char* format, int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, i);
    return buf;
  }
  std::string dir_;
  fs::path old_cwd_;
};

TEST_F(OsListing, TwinsStayRightThroughManyCreationsAndDeletions) {
  fs::create_directory("area");
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) {
    os::File f = os::File::Open(Name("area/F%04d.BIN", i), os::File::Mode::kCreate);
    f.Close();
  }
  // Two thirds go, named in the other case, which also makes the listing drop their text.
  for (int i = 0; i < kFiles; ++i) {
    if (i % 3 != 0) os::DeleteFile(Name("area/f%04d.bin", i));
  }
  for (int i = 0; i < kFiles; ++i) {
    std::string expected = i % 3 == 0 ? Name("area/F%04d.BIN", i) : "";
    ASSERT_EQ(os::Resolve(Name("area/f%04d.Bin", i), os::Attr::kArchive), expected) << i;
  }
  // A deleted name is created as given; a remaining one is written under its twin's name.
  os::File again = os::File::Open("area/f0001.bin", os::File::Mode::kCreate);
  EXPECT_EQ(again.path(), "area/f0001.bin");
  os::File twin = os::File::Open("area/f0003.bin", os::File::Mode::kCreate);
  EXPECT_EQ(twin.path(), "area/F0003.BIN");
  EXPECT_EQ(os::Resolve("area/F0001.BIN", os::Attr::kArchive), "area/f0001.bin");
  EXPECT_EQ(fs::exists("area/f0003.bin"), false);
}

TEST_F(OsListing, SeveralTwinsAreFoundOldestFirstAndGoOneByOne) {
  const char* names[] = {"a.txt", "A.TXT", "A.txt"};
  int ages[] = {10, 30, 20};
  for (int i = 0; i < 3; ++i) {
    std::ofstream(names[i]) << "x";
    struct timeval tv[2] = {{1700000000 - ages[i], 0}, {1700000000 - ages[i], 0}};
    utimes(names[i], tv);
  }
  for (const char* expected : {"A.TXT", "A.txt", "a.txt", ""}) {
    std::string found = os::Resolve("a.Txt", os::Attr::kArchive);
    ASSERT_EQ(found, expected);
    if (!found.empty()) os::DeleteFile("a.Txt");
  }
}

TEST_F(OsListing, LargeWildcardSearchIsOldestFirstWithTiesByName) {
  fs::create_directory("in");
  std::vector<std::pair<long, std::string>> expected;
  for (int i = 0; i < 2000; ++i) {
    // Times run against the names, with ties of seven, and other files between them.
    std::string name = Name(i % 2 ? "%04d.TIC" : "%04d.tic", i);
    long t = 1700000000 - (i / 7);
    std::ofstream("in/" + name) << "x";
    std::ofstream(Name("in/%04d.ZIP", i)) << "x";
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    utimes(("in/" + name).c_str(), tv);
    expected.emplace_back(t, name);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> names;
  for (auto& e : expected) names.push_back(e.second);
  EXPECT_EQ(os::FindFiles("in/*.TIC", os::Attr::kArchive), names);
}

}  // namespace
