// Preloaded into KoBrim by the tests that kill a run at each of its steps in turn: it counts the
// calls that change a file under one of the directories listed in KOBRIM_KILL_UNDER (absolute
// paths, separated by ":") — an open that may create, a hard link, an unlink, a rename, a flush —
// and kills the process with SIGKILL right before the call numbered KOBRIM_KILL_AT (from 1). A run
// with fewer such calls ends as usual; so a test raises the number until one does.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

unsigned g_count = 0;

bool Watched(const char* path) {
  const char* under = getenv("KOBRIM_KILL_UNDER");
  if (path == nullptr || under == nullptr || path[0] != '/') return false;
  while (*under != '\0') {
    const char* end = strchr(under, ':');
    size_t n = end == nullptr ? strlen(under) : static_cast<size_t>(end - under);
    if (n > 0 && strncmp(path, under, n) == 0 && (path[n] == '/' || path[n] == '\0')) return true;
    if (end == nullptr) break;
    under = end + 1;
  }
  return false;
}

bool WatchedFd(int fd) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return Watched(path);
}

// `path` taken from the directory `dir` (AT_FDCWD or an open directory) is watched.
bool WatchedAt(int dir, const char* path) {
  if (path == nullptr) return false;
  if (path[0] == '/' || dir == AT_FDCWD) return Watched(path);
  char link[64], full[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  ssize_t n = readlink(link, full, sizeof full - 1);
  if (n <= 0) return false;
  snprintf(full + n, sizeof full - static_cast<size_t>(n), "/%s", path);
  return Watched(full);
}

// Counts one call on a watched path, and ends the process at the one asked for.
void Step(bool watched) {
  if (!watched) return;
  const char* at = getenv("KOBRIM_KILL_AT");
  if (at == nullptr) return;
  if (++g_count == static_cast<unsigned>(atoi(at))) kill(getpid(), SIGKILL);
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  Step((flags & O_CREAT) != 0 && Watched(path));
  static auto real = Real<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  Step((flags & O_CREAT) != 0 && Watched(path));
  static auto real = Real<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  Step((flags & O_CREAT) != 0 && WatchedAt(dir, path));
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int unlinkat(int dir, const char* path, int flags) {
  Step(WatchedAt(dir, path));
  static auto real = Real<int (*)(int, const char*, int)>("unlinkat");
  return real(dir, path, flags);
}

int link(const char* from, const char* to) {
  Step(Watched(from) || Watched(to));
  static auto real = Real<int (*)(const char*, const char*)>("link");
  return real(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  Step(WatchedAt(from_dir, from) || WatchedAt(to_dir, to));
  static auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  return real(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  Step(Watched(path));
  static auto real = Real<int (*)(const char*)>("unlink");
  return real(path);
}

int rename(const char* from, const char* to) {
  Step(Watched(from) || Watched(to));
  static auto real = Real<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

int fsync(int fd) {
  Step(WatchedFd(fd));
  static auto real = Real<int (*)(int)>("fsync");
  return real(fd);
}

// The rename that never replaces (renameat2) is reached through syscall().
long syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (long& x : a) x = va_arg(ap, long);
  va_end(ap);
#ifdef SYS_renameat2
  if (number == SYS_renameat2) {
    // syscall() takes every argument as a long: the paths come as numbers.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const char* from = reinterpret_cast<const char*>(a[1]);
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const char* to = reinterpret_cast<const char*>(a[3]);
    Step(WatchedAt(static_cast<int>(a[0]), from) || WatchedAt(static_cast<int>(a[2]), to));
  }
#endif
  static auto real = Real<long (*)(long, ...)>("syscall");
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

}  // extern "C"
