// The process and its surroundings: environment, clock, standard output and the terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_posix_internal.h"

namespace os {
namespace internal {

std::string g_exe_dir;

unsigned long ProcessId() {
  // Asked once: a run never forks to go on working in a child, and the names made from it are
  // asked for at every delete.
  static const unsigned long pid = static_cast<unsigned long>(getpid());
  return pid;
}

}  // namespace internal

using namespace internal;

std::string GetEnv(std::string_view name) {
  std::string upper = Fold(name.substr(0, 31));
  const char* value = getenv(upper.c_str());
  return value ? std::string(value) : std::string();
}

void SetEnv(std::string_view name, std::string_view value) {
  setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

std::string AbsolutePath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return std::string(path);
  std::string dir = buf;
  if (dir.back() != '/') dir += '/';
  return dir + std::string(path);
}

DateTime Now() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool StdoutIsTerminal() { return isatty(1) == 1; }

bool LocaleIsUtf8() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = getenv(var);
    if (v == nullptr || *v == '\0') continue;
    std::string folded = Fold(v);
    return folded.find("UTF-8") != std::string::npos || folded.find("UTF8") != std::string::npos;
  }
  return false;
}

bool StdoutIsJournal() {
  // systemd gives "<device>:<inode>" of the stream it connected; a program started from the
  // service with its output sent elsewhere inherits the variable, so the stream itself is
  // compared.
  const char* v = getenv("JOURNAL_STREAM");
  if (v == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long device = std::strtoull(v, &end, 10);
  if (end == v || *end != ':' || errno != 0) return false;
  const char* rest = end + 1;
  unsigned long long inode = std::strtoull(rest, &end, 10);
  if (end == rest || *end != '\0' || errno != 0) return false;
  struct stat st;
  if (fstat(1, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

static void WriteFd(int fd, std::string_view data, bool fatal) {
  int err;
  if (WriteSome(fd, data.data(), data.size(), &err) < data.size() && fatal) {
    Fatal(kDiskWrite, "write", "standard output", internal::ErrnoWords(err));
  }
}

void WriteStdout(std::string_view data) { WriteFd(1, data, true); }
void WriteStderr(std::string_view data) { WriteFd(2, data, false); }

void SleepMilliseconds(int ms) {
  struct timespec ts {
    ms / 1000, (ms % 1000) * 1000000L
  };
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool DiskSpace(std::string_view dir, uint64_t* free, uint64_t* total) {
  struct statvfs st;
  std::string path = dir.empty() ? std::string(".") : std::string(dir);
  if (statvfs(path.c_str(), &st) != 0) return false;
  *free = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  *total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  return true;
}

bool FileTimeAndSize(std::string_view path, int64_t* seconds, int64_t* size) {
  struct stat st;
  if (lstat(std::string(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *seconds = static_cast<int64_t>(st.st_mtime);
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

size_t AllowOpenFiles(size_t wanted) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  if (limit.rlim_cur < wanted) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted
                          ? static_cast<rlim_t>(wanted)
                          : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<size_t>(limit.rlim_cur);
}

void InitProcess(const char* argv0) {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // A standard descriptor left closed by the caller would be taken by the next file opened
  // (the log first), and console text would then land in that file. The null device opened
  // for reading holds its place, so that a closed standard output stays a failed write.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      ::close(held);
    }
  }
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe;
  if (n > 0) {
    exe.assign(buf, static_cast<size_t>(n));
  } else if (argv0 != nullptr && realpath(argv0, buf) != nullptr) {
    exe = buf;
  }
  size_t slash = exe.rfind('/');
  g_exe_dir = slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace os
