// Hard links and the private directory that holds the second names of KoBrim's list files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_posix_internal.h"

namespace os {
using namespace internal;

HardLinked HardLinkFile(std::string_view existing_in, std::string_view second_name_in) {
  std::string existing(existing_in), second_name(second_name_in);
  // linkat without AT_SYMLINK_FOLLOW hard-links a symlink itself, never what it points to.
  if (linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, second_name.c_str(), 0) == 0)
    return HardLinked::kLinked;
  int err = errno;
  if (err == EEXIST) return HardLinked::kExists;
  if (err == EPERM || err == EOPNOTSUPP || err == EXDEV || err == EMLINK) {
    return HardLinked::kUnsupported;
  }
  Fail(err, Op::kOpen, "link", second_name);
}

bool EnsurePrivateDirectory(std::string_view path_in) {
  std::string path(path_in);
  if (mkdir(path.c_str(), 0700) == 0) return true;
  int err = errno;
  if (err != EEXIST) Fail(err, Op::kOpen, "create", path);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) Fail(errno, Op::kOpen, "open", path);
  // Only a directory of our own, which no one else can write to.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

void SyncDirectoryEntries(std::string_view dir_in) {
  std::string dir(dir_in);
  OwnedHandle fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.is_open()) fsync(static_cast<int>(fd.get()));
}

}  // namespace os
