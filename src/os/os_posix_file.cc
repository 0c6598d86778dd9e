// Open files, same-file tests and the advisory lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "run/fatal.h"
#include "os/os.h"
#include "os/os_posix_internal.h"

namespace os {
using namespace internal;

// ---- File ----

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), device_(other.device_), inode_(other.inode_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    device_ = other.device_;
    inode_ = other.inode_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File File::Open(std::string_view path, Mode mode, const File* unless_same_as) {
  return OpenImpl(path, mode, unless_same_as, false);
}

File File::OpenExact(std::string_view path, Mode mode) {
  return OpenImpl(path, mode, nullptr, false, true);
}

File File::OpenIfExists(std::string_view path, Mode mode) {
  return OpenImpl(path, mode, nullptr, true);
}

File File::OpenImpl(std::string_view path, Mode mode, const File* unless_same_as,
                    bool only_existing, bool exact) {
  File f;
  Resolved found = ResolveEntry(path, Attr::kArchive);
  if (exact && !found.path.empty() && found.path != path) {
    // Only a case twin is there: the file of this very name does not exist yet.
    found.path.clear();
    found.st = {};
  }
  bool existed = !found.path.empty();
  if (!existed && only_existing) return f;
  if (existed && unless_same_as != nullptr && unless_same_as->is_open() &&
      static_cast<uint64_t>(found.st.st_dev) == unless_same_as->device_ &&
      static_cast<uint64_t>(found.st.st_ino) == unless_same_as->inode_) {
    return f;
  }
  std::string real = existed ? found.path : std::string(path);
  f.path_ = real;
  bool writable = (found.st.st_mode & S_IWUSR) != 0;
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead:
      flags |= O_RDONLY;
      break;
    case Mode::kReadBytes:
      // Files of bytes are opened for reading and writing, so a read-only file is refused as
      // it would be on DOS, also for a user whom the system would let write.
      if (existed && !writable) Fatal(kAccessDenied, "open", real);
      flags |= O_RDWR;
      break;
    case Mode::kCreate:
      if (existed && !writable) Fatal(kAccessDenied, "create", real);
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::kAppend:
      if (existed && !writable) Fatal(kAccessDenied, "open", real);
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  SplitName split = SplitAtLastSlash(real);
  struct timespec before {};
  bool cached = !existed && TimeBeforeChange(split.dir, found.listed, &before);
  // Opened without waiting: a fifo or device standing under the name (which no search finds)
  // must be refused, not waited on until something opens its other end.
  f.fd_ = ::open(real.c_str(), flags | O_NONBLOCK, 0666);
  if (f.fd_ < 0) {
    Fail(errno, Op::kOpen, mode == Mode::kCreate ? "create" : "open", real);
  }
  struct stat st;
  if (fstat(f.fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    f = File();
    Fatal(kAccessDenied, mode == Mode::kCreate ? "create" : "open", real);
  }
  f.device_ = static_cast<uint64_t>(st.st_dev);
  f.inode_ = static_cast<uint64_t>(st.st_ino);
  // The status flags asked for, without O_NONBLOCK (F_SETFL takes only those of them that
  // it can change): no need to read them back first.
  fcntl(f.fd_, F_SETFL, flags);
  if (cached) NoteChange(split.dir, split.name, true, before);
  return f;
}

size_t File::Read(char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) Fail(errno, Op::kRead, "read", path_);
  }
}

size_t File::Write(const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, buffer + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
    Fail(errno, Op::kWrite, "write", path_);
  }
  return done;
}

void File::WriteAll(std::string_view data) {
  if (Write(data.data(), data.size()) != data.size()) Fatal(kDiskWrite, "write", path_);
}

int64_t File::KernelCopyFrom(File& source) {
  int64_t total = 0;
  for (;;) {
    ssize_t n = copy_file_range(source.fd_, nullptr, fd_, nullptr, 1 << 30, 0);
    if (n > 0) {
      total += n;
      continue;
    }
    if (n == 0) return total;
    if (errno == EINTR) continue;
    if (total == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                       errno == EOPNOTSUPP || errno == EBADF || errno == EPERM)) {
      return -1;
    }
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return total;
    Fail(errno, Op::kWrite, "write", path_);
  }
}

int64_t File::Size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) Fail(errno, Op::kRead, "read", path_);
  return st.st_size;
}

void File::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, Op::kWrite, "close", path_);
}

bool SameFile(std::string_view a, std::string_view b) {
  // `b` first: callers ask before creating it, when it is mostly not there yet.
  Resolved rb = ResolveEntry(b, Attr::kArchive);
  if (rb.path.empty()) return false;
  Resolved ra = ResolveEntry(a, Attr::kArchive);
  if (ra.path.empty()) return false;
  return ra.st.st_dev == rb.st.st_dev && ra.st.st_ino == rb.st.st_ino;
}

// ---- Lock ----

Lock::Lock(Lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);
}

bool Lock::TryAcquire(std::string_view path) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Fail(errno, Op::kOpen, "open", p);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

void Lock::Acquire(std::string_view path) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Fail(errno, Op::kOpen, "open", p);
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int err = errno;
      ::close(fd);
      Fail(err, Op::kOpen, "lock", p);
    }
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace os
