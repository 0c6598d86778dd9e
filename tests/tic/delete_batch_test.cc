// The batch of deletes that waits for a flush: a delivered file it holds is out of reach at once,
// a TIC file stays under its name, and a flush deletes exactly those files, unchanged, whatever
// the batch's size.
#include "tic/delete_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "harness/platform.h"
#include "harness/temp_dir.h"
#include "os/os.h"

namespace {

namespace fs = std::filesystem;

std::string Name(const char* format, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, i);
  return buf;
}

// The identity of the file `path` names now (none when there is no such file), and when it was
// last changed.
os::FileId IdOf(const std::string& path, int64_t* changed = nullptr) {
  os::File f = os::File::OpenIfExists(path, os::File::Mode::kRead);
  if (!f.is_open()) return {};
  os::FileId id{f.device(), f.inode()};
  if (changed != nullptr) *changed = f.changed();
  f.Close();
  return id;
}

TEST(DeleteBatch, HoldsDeliveredFilesAsideAtOnceAndDeletesExactlyItsFilesAtTheFlush) {
  TempDir tmp("batch");
  fs::create_directories(tmp.path() + "/in");
  fs::create_directories(tmp.path() + "/in2");
  const std::string in = tmp.path() + "/in/", in2 = tmp.path() + "/in2/";
  constexpr int kFiles = 600;
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(in + Name("F%04d.BIN", i)) << "x";
    std::ofstream(in2 + Name("F%04d.BIN", i)) << "x";
  }
  using Kind = DeleteBatch::Kind;
  DeleteBatch batch;
  for (int i = 0; i < kFiles; i += 2) {
    os::FileId id = IdOf(in + Name("F%04d.BIN", i));
    batch.Delete(in + Name("F%04d.BIN", i), id, Kind::kDelivered);
    batch.Delete(in + Name("F%04d.BIN", i), id, Kind::kDelivered);  // twice is once
    if (i % 3 == 0) {
      int64_t changed = 0;
      os::FileId tic = IdOf(in2 + Name("F%04d.BIN", i), &changed);
      batch.Delete(in2 + Name("F%04d.BIN", i), tic, Kind::kTic, changed);
    }
  }
  batch.Delete(in + "GONE.BIN", {}, Kind::kDelivered);
  EXPECT_FALSE(batch.Full());
#ifndef _WIN32
  // A delivered file is out of reach at once: the name is free, and a file written under it now
  // is a new one. A TIC file stays under its name until the flush.
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_EQ(fs::exists(in + Name("F%04d.BIN", i)), i % 2 == 1) << i;
    ASSERT_TRUE(fs::exists(in2 + Name("F%04d.BIN", i))) << i;
  }
  std::ofstream(in + "F0000.BIN") << "new";
#endif
  // TIC files written again in place (the file times' clock moved on first, where it is coarse)
  // or replaced by another file since: they stay.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ofstream(in2 + "F0006.BIN", std::ios::binary | std::ios::trunc) << "y";
  std::ofstream(in2 + "F0012.BIN.new") << "z";
  fs::rename(in2 + "F0012.BIN.new", in2 + "F0012.BIN");
  batch.Flush();
  for (int i = 0; i < kFiles; ++i) {
#ifndef _WIN32
    // The new file under a name held stays.
    if (i == 0) {
      ASSERT_TRUE(fs::exists(in + Name("F%04d.BIN", i)));
      continue;
    }
#endif
    ASSERT_EQ(fs::exists(in + Name("F%04d.BIN", i)), i % 2 == 1) << i;
    ASSERT_EQ(fs::exists(in2 + Name("F%04d.BIN", i)), i % 6 != 0 || i == 6 || i == 12) << i;
  }
  // Nothing is left under a hidden name.
  for (const std::string& dir : {in, in2}) {
    for (auto& e : fs::directory_iterator(dir)) {
      ASSERT_NE(e.path().filename().string()[0], '.') << e.path();
    }
  }
}

TEST(DeleteBatch, IsFullAtItsBoundOrAtTheTestBuildsSize) {
  struct Case {
    size_t full_at;
    const char* test_size;  // KOBRIM_TEST_BATCH, or nullptr
  };
  // Whatever the size of the run: a run of 10,000 TIC files (20,000 deletes) is one batch.
  for (const Case& c :
       {Case{DeleteBatch::kMaxFiles, nullptr}, Case{100, "100"}, Case{1, "1"},
        Case{DeleteBatch::kMaxFiles, "0"}, Case{DeleteBatch::kMaxFiles, "ten"},
        Case{DeleteBatch::kMaxFiles, "-5"}, Case{DeleteBatch::kMaxFiles, "99999999"}}) {
    if (c.test_size) {
      test_platform::SetEnv("KOBRIM_TEST_BATCH", c.test_size);
    } else {
      test_platform::UnsetEnv("KOBRIM_TEST_BATCH");
    }
#ifdef _WIN32
    // Every file costs milliseconds under wine: the sizing itself is the same everywhere.
    if (c.full_at > 100) continue;
#endif
    DeleteBatch batch;
    // Only a file that is there is held.
    TempDir tmp("full");
    auto hold = [&](const std::string& name) {
      std::string path = tmp.path() + "/" + name;
      std::ofstream(path) << "";
      batch.Delete(path, IdOf(path), DeleteBatch::Kind::kDelivered);
    };
    for (size_t i = 0; i + 1 < c.full_at; ++i) hold(std::to_string(i));
    EXPECT_FALSE(batch.Full()) << (c.test_size ? c.test_size : "");
    hold("last");
    EXPECT_TRUE(batch.Full()) << (c.test_size ? c.test_size : "");
  }
  test_platform::UnsetEnv("KOBRIM_TEST_BATCH");
}

}  // namespace

namespace {

// A delete removes only the very file queued: one renamed over its name before the flush stays,
// as a new delivery, and so does a directory put there, or a file renamed over the name after
// it was looked at and before it was held; the rest go as usual.
TEST(DeleteBatch, LeavesANewerFileRenamedOverTheName) {
  TempDir tmp("batch");
  const std::string in = tmp.path() + "/in/";
  fs::create_directories(in);
  const char* const names[] = {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP"};
  for (const char* name : names) std::ofstream(in + name) << "old";
  os::FileId looked_at = IdOf(in + "E.ZIP");
  std::ofstream(in + "newest") << "newest";
  fs::rename(in + "newest", in + "E.ZIP");
  DeleteBatch batch;
  for (const char* name : names) {
    batch.Delete(in + name, std::string(name) == "E.ZIP" ? looked_at : IdOf(in + name),
                 DeleteBatch::Kind::kDelivered);
  }
  std::ofstream(in + "new") << "newer";
  fs::rename(in + "new", in + "B.ZIP");
  fs::remove(in + "C.ZIP");
  fs::create_directory(in + "C.ZIP");
  batch.Flush();
  EXPECT_FALSE(fs::exists(in + "A.ZIP"));
  EXPECT_FALSE(fs::exists(in + "D.ZIP"));
  std::ifstream b(in + "B.ZIP");
  std::string text((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "newer");
  EXPECT_TRUE(fs::is_directory(in + "C.ZIP"));
  std::ifstream e(in + "E.ZIP");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>()),
            "newest");
  // Nothing is left under a hidden name.
  std::vector<std::string> left;
  for (auto& entry : fs::directory_iterator(in)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"B.ZIP", "C.ZIP", "E.ZIP"}));
}

}  // namespace
