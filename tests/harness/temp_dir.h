// A fresh directory for one unit test, removed again at its end; optionally the current
// directory while the test runs.
#ifndef KOBRIM_TESTS_HARNESS_TEMP_DIR_H_
#define KOBRIM_TESTS_HARNESS_TEMP_DIR_H_

#include <filesystem>
#include <stdexcept>
#include <string>

#include "harness/platform.h"

class TempDir {
 public:
  // Makes "<tmp>/kobrim-<tag>-<random>"; with `enter` it becomes the current directory.
  explicit TempDir(const std::string& tag, bool enter = false) {
    path_ = test_platform::MakeTempDir(tag);
    if (enter) {
      old_cwd_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::filesystem::path old_cwd_;
};

#endif  // KOBRIM_TESTS_HARNESS_TEMP_DIR_H_
