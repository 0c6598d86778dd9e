// The removal of the temporary files and directories that runs which are gone left behind, and
// the run's private directory.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_posix_internal.h"

namespace os {
using namespace internal;

namespace {

// Deeper than any archiver makes; a tree deeper than this is left for the operator.
constexpr int kMaxDepth = 32;

// Removes `name` in the directory `parent` with everything below it, never through a symlink: a
// directory is opened without following a symlink and emptied through its descriptor.
void RemoveTreeAt(int parent, const char* name, int depth) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A file, a symlink or something special: removed itself.
    unlinkat(parent, name, 0);
    return;
  }
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth < kMaxDepth) RemoveTreeAt(fd, e->d_name, depth + 1);
    } else {
      unlinkat(fd, e->d_name, 0);
    }
  }
  closedir(d);
  unlinkat(parent, name, AT_REMOVEDIR);
}

// The name of the program that the process `pid` runs, or "" where it cannot be seen.
std::string ProgramOf(const std::string& pid) {
  char buf[PATH_MAX];
  ssize_t n = readlink(("/proc/" + pid + "/exe").c_str(), buf, sizeof buf);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  const char kReplaced[] = " (deleted)";  // the program file was replaced while it runs
  if (path.size() > sizeof kReplaced - 1 &&
      path.compare(path.size() - (sizeof kReplaced - 1), std::string::npos, kReplaced) == 0) {
    path.resize(path.size() - (sizeof kReplaced - 1));
  }
  return path.substr(path.rfind('/') + 1);
}

// The time since the system started at which the process `pid` started, in seconds (the
// 22nd field of /proc/<pid>/stat, after the program name in parentheses); negative where it
// cannot be read.
double StartedAt(long pid) {
  std::string stat_name = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(stat_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* at = std::strrchr(buf, ')');
  if (at == nullptr) return -1;
  // Fields 3 to 21 come before the start time.
  for (int field = 3; field <= 22; ++field) {
    at = std::strchr(at + 1, ' ');
    if (at == nullptr) return -1;
  }
  char* end = nullptr;
  unsigned long long ticks = std::strtoull(at + 1, &end, 10);
  if (end == at + 1) return -1;
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Seconds(const struct timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Whether the process `pid` started after `changed`, a file's change time: then it did not
// make the file, whose run is gone and whose id came round again. A second is allowed for the
// coarseness of the clocks, so a process that started about then counts as the file's maker.
bool StartedAfter(long pid, const struct timespec& changed) {
  double started = StartedAt(pid);
  struct timespec real {};
  struct timespec boot {};
  if (started < 0 || clock_gettime(CLOCK_REALTIME, &real) != 0 ||
      clock_gettime(CLOCK_BOOTTIME, &boot) != 0) {
    return false;
  }
  double changed_since_boot = Seconds(boot) - (Seconds(real) - Seconds(changed));
  return started > changed_since_boot + 1.0;
}

}  // namespace

// A process of that id exists, runs this same program and was running already when the file
// was last changed (a file's change time only grows, and its maker started before it made it).
// Once ids come round again, or after a restart, the id is most likely another program's, or a
// later run's, which made no such file. Where the program cannot be seen (another user's
// process), the run counts as alive.
bool internal::RunAlive(unsigned long pid, const std::string& path) {
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  std::string theirs = ProgramOf(std::to_string(pid));
  std::string ours = ProgramOf("self");
  if (!theirs.empty() && !ours.empty() && theirs != ours) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return true;
  return !StartedAfter(static_cast<long>(pid), st.st_ctim);
}

std::vector<std::string> internal::OwnNamesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, kOwnPrefix, sizeof kOwnPrefix - 1) == 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(d);
  return names;
}

void internal::RemoveTree(const std::string& path) { RemoveTreeAt(AT_FDCWD, path.c_str(), 0); }

void internal::MakeRunDirectory(const std::string& name) {
  if (mkdir(name.c_str(), 0700) != 0) Fail(errno, Op::kOpen, "create", name);
}

std::string PathFromWorkDirectory(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  return Join("..", std::string(path));
}

}  // namespace os
