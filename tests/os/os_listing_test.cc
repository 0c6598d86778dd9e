// The OS layer at inbound and area sizes: the directory listings kept for case twins stay
// right through thousands of additions and removals, and a large wildcard search keeps its
// order.
// POSIX only: the cached listings are the POSIX layer's; Windows resolves names in the system.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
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
    ASSERT_EQ(os::Resolve(Name("area/f%04d.Bin", i), os::Attr::kFile), expected) << i;
  }
  // A deleted name is created as given; a remaining one is written under its twin's name.
  os::File again = os::File::Open("area/f0001.bin", os::File::Mode::kCreate);
  EXPECT_EQ(again.path(), "area/f0001.bin");
  os::File twin = os::File::Open("area/f0003.bin", os::File::Mode::kCreate);
  EXPECT_EQ(twin.path(), "area/F0003.BIN");
  EXPECT_EQ(os::Resolve("area/F0001.BIN", os::Attr::kFile), "area/f0001.bin");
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
    std::string found = os::Resolve("a.Txt", os::Attr::kFile);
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
  names.reserve(expected.size());
  for (auto& e : expected) names.push_back(e.second);
  EXPECT_EQ(os::FindFiles("in/*.TIC", os::Attr::kFile), names);
}

// The existence test of a pattern looks only at the names that begin with its letters before
// the first wildcard, ignoring case; it must still find exactly what a full search finds, also
// after the program's own changes to the directory.
TEST_F(OsListing, PatternExistenceAgreesWithTheFullSearch) {
  fs::create_directory("area");
  for (int i = 0; i < 2000; ++i) std::ofstream(Name("area/OLD%05d.ZIP", i)) << "x";
  std::ofstream("area/nodelist.a21") << "x";
  std::ofstream("area/.HIDDEN.ZIP") << "x";
  fs::create_directory("area/DIRNAME.ZIP");
  fs::create_directory("area/Z");
  fs::create_symlink("OLD00001.ZIP", "area/LINKED.ZIP");
  const char* patterns[] = {
      "OLD*.ZIP",  "old0199?.zip", "OLD02*",    "OLD*.ARJ", "NODELIST.*",   "NODELIST.A2?",
      "NODELIST*", "NODELIST.",    "NODE*.A22", ".HID*",    "DIRNAME.*",    "LINKED*",
      "Z*",        "OLD0000?.ZIP", "OLE*",      "*.A21",    "?ODELIST.A21", "*"};
  auto check = [&](const std::string& when) {
    for (const char* p : patterns) {
      std::string pattern = std::string("area/") + p;
      EXPECT_EQ(os::Exists(pattern, os::Attr::kFile),
                !os::FindFiles(pattern, os::Attr::kFile).empty())
          << p << " " << when;
    }
  };
  check("at first");
  EXPECT_TRUE(os::Exists("area/old0199?.zip", os::Attr::kFile));
  EXPECT_FALSE(os::Exists("area/OLD02*", os::Attr::kFile));
  EXPECT_FALSE(os::Exists("area/DIRNAME.*", os::Attr::kFile));
  EXPECT_FALSE(os::Exists("area/LINKED*", os::Attr::kFile));
  // Changes made by the program itself, and by another one.
  os::DeleteFile("area/nodelist.a21");
  os::File f = os::File::Open("area/OLD02000.ZIP", os::File::Mode::kCreate);
  f.Close();
  std::ofstream("area/OLE.ZIP") << "x";
  check("after changes");
  EXPECT_FALSE(os::Exists("area/NODELIST.*", os::Attr::kFile));
  EXPECT_TRUE(os::Exists("area/OLD02*", os::Attr::kFile));
}

}  // namespace

TEST_F(OsListing, DeletesOfABatchKeepTheTwinListingRight) {
  fs::create_directory("in");
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) std::ofstream(Name("in/f%04d.bin", i)) << "x";
  fs::create_directory("in/dir.bin");
  // Found through its twin: the directory's listing is kept from here on.
  ASSERT_EQ(os::Resolve("in/F0000.BIN", os::Attr::kFile), "in/f0000.bin");
  // Every other one goes, with a name that is gone already and a directory among them.
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; i += 2) paths.push_back(Name("in/f%04d.bin", i));
  paths.insert(paths.begin() + 10, "in/never.bin");
  paths.push_back("in/dir.bin");
  std::vector<os::FileId> ids;
  for (const auto& p : paths) {
    struct stat st {};
    stat(p.c_str(), &st);
    ids.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  }
  // Each held aside, then all deleted: the listing follows both.
  std::vector<os::HeldFile> held;
  for (size_t i = 0; i < paths.size(); ++i) {
    os::HeldFile h = os::HoldForDelete(paths[i], ids[i]);
    if (!h.path.empty()) held.push_back(h);
  }
  EXPECT_EQ(held.size(), static_cast<size_t>(kFiles / 2));
  EXPECT_EQ(os::Resolve("in/F0000.BIN", os::Attr::kFile), "");
  EXPECT_EQ(os::Resolve("in/F0001.BIN", os::Attr::kFile), "in/f0001.bin");
  os::DeleteHeld(held);
  EXPECT_TRUE(fs::is_directory("in/dir.bin"));
  for (int i = 0; i < kFiles; ++i) {
    std::string expected = i % 2 == 1 ? Name("in/f%04d.bin", i) : "";
    ASSERT_EQ(fs::exists(Name("in/f%04d.bin", i)), i % 2 == 1) << i;
    ASSERT_EQ(os::Resolve(Name("in/F%04d.BIN", i), os::Attr::kFile), expected) << i;
  }
}

os::FileId IdOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Only the very file found goes: a name held aside is deleted, and one not held only while it
// is still that file; another file's identity, another device, a directory, a name gone, a
// newer file renamed over a name held all stay as they are, and no hidden name is left.
TEST_F(OsListing, DeletesTakeOnlyTheFilesMeant) {
  for (int plain : {0, 40, 5000}) {
    SCOPED_TRACE(plain);
    fs::remove_all("in");
    fs::create_directory("in");
    std::vector<os::HeldFile> batch;
    auto hold = [&](const std::string& path, os::FileId id) {
      os::HeldFile held = os::HoldForDelete(path, id);
      if (!held.path.empty()) batch.push_back(held);
    };
    for (int i = 0; i < plain; ++i) {
      std::string p = Name("in/p%04d.bin", i);
      std::ofstream(p) << "plain";
      hold(p, IdOf(p));
    }
    std::ofstream("in/meant.bin") << "meant";
    std::ofstream("in/other.bin") << "other";
    std::ofstream("in/device.bin") << "device";
    std::ofstream("in/replaced.bin") << "old";
    std::ofstream("in/newer.tmp") << "newer";
    fs::create_directory("in/dir.bin");
    os::FileId meant = IdOf("in/meant.bin");
    hold("in/meant.bin", meant);
    hold("in/replaced.bin", IdOf("in/replaced.bin"));
    fs::rename("in/newer.tmp", "in/replaced.bin");  // a newer delivery under the name
    batch.push_back({"in/other.bin", meant});       // another file's identity
    os::FileId device = IdOf("in/device.bin");
    ++device.device;
    batch.push_back({"in/device.bin", device});
    batch.push_back({"in/gone.bin", IdOf("in/other.bin")});
    batch.push_back({"in/dir.bin", IdOf("in/dir.bin")});
    os::DeleteHeld(batch);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator("in")) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"device.bin", "dir.bin", "other.bin", "replaced.bin"}));
    std::ifstream in("in/replaced.bin");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "newer");
  }
}

TEST_F(OsListing, TheOneTwinOfAMissingNameIsOpenedOnlyWhenItIsAFile) {
  fs::create_directory("in");
  std::ofstream("in/file.zip") << "contents";
  fs::create_directory("in/dir.zip");
  fs::create_symlink("file.zip", "in/link.zip");
  ASSERT_EQ(mkfifo("in/fifo.zip", 0644), 0);
  struct Case {
    const char* name;
    bool open;
    bool not_a_file;
  };
  for (const Case& c : {Case{"in/FILE.ZIP", true, false}, Case{"in/DIR.ZIP", false, false},
                        Case{"in/LINK.ZIP", false, true}, Case{"in/FIFO.ZIP", false, true}}) {
    bool not_a_file = false;
    os::File f = os::File::OpenIfExists(c.name, os::File::Mode::kReadWithWriteAccess, &not_a_file);
    EXPECT_EQ(f.is_open(), c.open) << c.name;
    EXPECT_EQ(not_a_file, c.not_a_file) << c.name;
    if (f.is_open()) {
      EXPECT_EQ(f.path(), "in/file.zip");
      EXPECT_EQ(f.OpenedSize(), 8);
    }
  }
}

#endif  // _WIN32
