// Moving a file aside and writing a new file, never over an existing name, on POSIX: rename
// without replacing (renameat2), or a hard link then an unlink where the file system has no
// such rename; a copy that is put on the disk before it is named across file systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/os.h"
#include "os/os_posix_internal.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace os {
using namespace internal;

namespace {

std::string Why(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "the disk is full";
    case EACCES:
    case EPERM:
    case EROFS:
      return "it may not be written";
    case ENOENT:
    case ENOTDIR:
      return "it does not exist";
    default:
      return std::strerror(err);
  }
}

Aside Failed(int err, std::string* why) {
  if (why) *why = Why(err);
  return Aside::kFailed;
}

// Gives the file `temp` the name `to` unless something stands there; `temp` goes in any case.
Aside NameNew(const std::string& temp, const std::string& to, std::string* why) {
  int rc = link(temp.c_str(), to.c_str());
  int err = errno;
  unlink(temp.c_str());
  if (rc == 0) return Aside::kDone;
  if (err == EEXIST) return Aside::kTaken;
  return Failed(err, why);
}

// A temporary name in the directory of `path`, of this process.
std::string TemporaryBeside(const std::string& path) {
  SplitName split = SplitAtLastSlash(path);
  return Join(split.dir, TemporaryFileName());
}

// Writes `data` (or, with `source` >= 0, the rest of that file) to a new temporary file beside
// `to` with the permission bits `mode` (where -1: those of a new file), puts it on the disk and
// names it `to`. The file is private until it has its mode: a TIC file's password is never
// readable by others on the way.
Aside WriteThenName(const std::string& to, std::string_view data, int source, int mode,
                    std::string* why) {
  std::string temp = TemporaryBeside(to);
  unlink(temp.c_str());  // left by a run of this process id that is gone
  OwnedHandle file(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode < 0 ? 0644 : 0600));
  if (!file.is_open()) return Failed(errno, why);
  int fd = static_cast<int>(file.get());
  auto fail = [&](int err) {
    file.Close();
    unlink(temp.c_str());
    return Failed(err, why);
  };
  if (mode >= 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(errno);
  char buffer[65536];
  for (;;) {
    const char* p = data.data();
    size_t n = data.size();
    if (source >= 0) {
      ssize_t got = read(source, buffer, sizeof buffer);
      if (got < 0) return fail(errno);
      if (got == 0) break;
      p = buffer;
      n = static_cast<size_t>(got);
    }
    int err;
    if (WriteSome(fd, p, n, &err) < n) return fail(err);
    if (source < 0) break;
  }
  if (fsync(fd) != 0 || !file.Close()) return fail(errno);
  return NameNew(temp, to, why);
}

}  // namespace

Aside MoveAside(std::string_view from_view, std::string_view to_view, std::string* why) {
  std::string from(from_view), to(to_view);
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return Failed(errno, why);
  if (!S_ISREG(st.st_mode)) return Failed(EPERM, why);
  if (lstat(to.c_str(), &st) == 0) return Aside::kTaken;
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Aside::kDone;
  }
  int err = errno;
  if (err == EEXIST) return Aside::kTaken;
  if (err != EINVAL && err != ENOSYS && err != EXDEV) return Failed(err, why);
#endif
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) return Aside::kDone;
    int unlink_err = errno;
    unlink(to.c_str());
    return Failed(unlink_err, why);
  }
  if (errno == EEXIST) return Aside::kTaken;
  if (errno != EXDEV && errno != EPERM && errno != EMLINK) return Failed(errno, why);
  // Another file system: a copy, complete and on the disk before it has its name, with the
  // permission bits of the file it stands for.
  OwnedHandle source(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened;
  if (!source.is_open() || fstat(static_cast<int>(source.get()), &opened) != 0) {
    return Failed(errno, why);
  }
  Aside done = WriteThenName(to, {}, static_cast<int>(source.get()),
                             static_cast<int>(opened.st_mode & 0777), why);
  if (done != Aside::kDone) return done;
  if (unlink(from.c_str()) != 0) {
    int err = errno;
    unlink(to.c_str());
    return Failed(err, why);
  }
  return Aside::kDone;
}

Aside WriteNewFile(std::string_view path, std::string_view data, std::string* why,
                   std::string_view mode_of) {
  std::string to(path);
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return Aside::kTaken;
  int mode = -1;
  if (!mode_of.empty() && lstat(std::string(mode_of).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = static_cast<int>(st.st_mode & 0777);
  }
  return WriteThenName(to, data, -1, mode, why);
}

Aside CreateUnflushed(std::string_view path, std::string_view data, std::string* why) {
  std::string to(path);
  int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? Aside::kTaken : Failed(errno, why);
  int err;
  WriteSome(fd, data.data(), data.size(), &err);
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return Aside::kDone;
  unlink(to.c_str());
  return Failed(err, why);
}

}  // namespace os
