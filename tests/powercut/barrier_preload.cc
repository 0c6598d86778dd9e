// Preloaded into the program that the power-cut test runs on its FUSE mount: syncfs(2) on a
// FUSE mount never reaches the daemon, so after each one that succeeds this looks up a name
// that does not exist, which the daemon (logfs.cc) logs as a barrier. A lookup is answered by
// the daemon only after every operation issued before it, so the barrier stands after all of
// them in the log.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int syncfs(int fd) {
  static int (*real)(int) = nullptr;
  static unsigned count = 0;
  if (real == nullptr) real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "syncfs"));
  int rc = real(fd);
  if (rc == 0) {
    char name[80];
    snprintf(name, sizeof name, ".kobrim-powercut-barrier-%d-%u", static_cast<int>(getpid()),
             ++count);
    struct stat st;
    fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW);
  }
  return rc;
}
