// Replacing a whole file through a temporary file and a rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_posix_internal.h"

namespace os {
using namespace internal;

namespace {

// Puts the directory entry of a rename on the disk too; a directory that cannot be synced (some
// file systems refuse) still holds the renamed file.
void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

void ReplaceFileContents(std::string_view path_in, std::string_view data) {
  std::string path(path_in);
  SplitName split = SplitAtLastSlash(path);
  struct stat old;
  bool existed = lstat(path.c_str(), &old) == 0;
  if (!existed && errno != ENOENT) Fail(errno, Op::kOpen, "open", path);
  if (existed && (!S_ISREG(old.st_mode) || (old.st_mode & S_IWUSR) == 0)) {
    Fatal(kAccessDenied, "replace", path, S_ISREG(old.st_mode) ? kReadOnlyReason : kNotAFileReason);
  }
  std::string temp = Join(split.dir, "." + split.name + ".tmp");
  // A leftover of a killed run goes first: the new file is created afresh, never written
  // through whatever stands under the name.
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) Fail(errno, Op::kDelete, "delete", temp);
  struct timespec before {};
  bool cached = TimeBeforeChange(split.dir, false, &before);
  int fd = -1;
  // The temporary file, written through File like every other file (a write that stops short
  // says why); a failure closes it and removes its name.
  File out;
  auto failed = [&] {
    out = File();
    unlink(temp.c_str());
  };
  // The contents, with the old file's permissions, written and put on the disk.
  auto write_all = [&] {
    out.fd_ = fd;
    out.path_ = temp;
    try {
      if (existed && fchmod(fd, old.st_mode & 07777) != 0) Fail(errno, Op::kWrite, "chmod", temp);
      out.WriteAll(data);
      if (fsync(fd) != 0) Fail(errno, Op::kWrite, "sync", temp);
    } catch (...) {
      failed();
      throw;
    }
  };
  // Where the file system has them, the contents go into a file without a name, which gets the
  // temporary name only once it is on the disk: a process killed while writing leaves nothing.
  bool anonymous = false;
#ifdef O_TMPFILE
  fd = ::open(split.dir.empty() ? "." : split.dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    anonymous = true;
    write_all();
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      int err = errno;
      out = File();
      // Without /proc the file cannot be named: it is written again under the name.
      if (err != ENOENT && err != EPERM && err != EACCES && err != EOPNOTSUPP) {
        Fail(err, Op::kWrite, "link", temp);
      }
      anonymous = false;
    }
  }
#endif
  if (!anonymous) {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) Fail(errno, Op::kOpen, "create", temp);
    write_all();
  }
  try {
    out.Close();
  } catch (...) {
    failed();
    throw;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(temp.c_str());
    Fail(err, Op::kWrite, "rename", temp);
  }
  SyncDirectory(split.dir);
  if (cached) NoteChange(split.dir, split.name, true, before);
}

void RemoveTemporaryOf(std::string_view path_in) {
  std::string path(path_in);
  SplitName split = SplitAtLastSlash(path);
  unlink(Join(split.dir, "." + split.name + ".tmp").c_str());
}

}  // namespace os
