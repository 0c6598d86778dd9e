// The few system services the tests themselves need, on POSIX and on Windows alike: fresh
// temporary directories, the test process's environment, file times and separators.
#ifndef KOBRIM_TESTS_HARNESS_PLATFORM_H_
#define KOBRIM_TESTS_HARNESS_PLATFORM_H_

#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <utime.h>
#endif

// Ends a test that needs a POSIX-only tool or file kind, on Windows, saying which.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << reason
#else
#define SKIP_ON_WINDOWS(reason) (void)0
#endif

namespace test_platform {

#ifdef _WIN32
constexpr char kSep = '\\';
constexpr char kListSep = ';';
#else
constexpr char kSep = '/';
constexpr char kListSep = ':';
#endif

// `path` with every "/" turned into the platform's separator.
inline std::string Native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kSep;
  }
  return path;
}

// A new directory "<tmp>/kobrim-<tag>-<random>".
inline std::string MakeTempDir(const std::string& tag) {
  namespace fs = std::filesystem;
#ifdef _WIN32
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(time(nullptr)));
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p =
        fs::temp_directory_path() / ("kobrim-" + tag + "-" + std::to_string(random() % 100000000));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p.string();
  }
  throw std::runtime_error("no temporary directory for " + tag);
#else
  std::string templ = (fs::temp_directory_path() / ("kobrim-" + tag + "-XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
  return templ;
#endif
}

inline void SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void UnsetEnv(const std::string& name) {
#ifdef _WIN32
  _putenv_s(name.c_str(), "");
#else
  unsetenv(name.c_str());
#endif
}

// Sets the access and modification time of `path` to `seconds` after 1970.
inline bool SetFileTime(const std::string& path, time_t seconds) {
#ifdef _WIN32
  struct _utimbuf times {
    seconds, seconds
  };
  return _utime(path.c_str(), &times) == 0;
#else
  struct utimbuf times {
    seconds, seconds
  };
  return utime(path.c_str(), &times) == 0;
#endif
}

// Makes `name` a symlink to `target`; false where the system cannot.
inline bool MakeSymlink(const std::string& target, const std::string& name) {
  std::error_code ec;
  std::filesystem::create_symlink(target, name, ec);
  return !ec;
}

// True when this system lets the tests make symlinks (wine 8 cannot).
inline bool SymlinksSupported() {
  static const bool supported = [] {
    namespace fs = std::filesystem;
    std::string dir = MakeTempDir("symlinks");
    bool ok = MakeSymlink(dir + "/target", dir + "/link");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok;
  }();
  return supported;
}

inline struct tm UtcTime(time_t t) {
  struct tm out {};
#ifdef _WIN32
  gmtime_s(&out, &t);
#else
  gmtime_r(&t, &out);
#endif
  return out;
}

}  // namespace test_platform

#endif  // KOBRIM_TESTS_HARNESS_PLATFORM_H_
