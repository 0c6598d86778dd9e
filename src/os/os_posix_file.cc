// Open files, whole-file replacement, the flush, same-file tests and the advisory lock.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_posix_internal.h"

namespace os {
using namespace internal;

// ---- File ----

bool OwnedHandle::Close() {
  if (!is_open()) return true;
  // The descriptor is gone after close, whatever it says; EINTR means only that.
  return ::close(static_cast<int>(Release())) == 0 || errno == EINTR;
}

namespace {

// A temporary file's directory time before it was made, as File keeps it.
struct timespec DirTimeBefore(const int64_t (&dir_time)[2]) {
  struct timespec before {};
  before.tv_sec = static_cast<time_t>(dir_time[0]);
  before.tv_nsec = static_cast<long>(dir_time[1]);
  return before;
}

// Every open: never through a symlink, never waiting (a fifo or device under the name
// must be refused, not waited on until something opens its other end), never taking a terminal
// as the controlling one.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

int AccessFlags(File::Mode mode) {
  switch (mode) {
    case File::Mode::kRead:
      return O_RDONLY;
    case File::Mode::kReadWithWriteAccess:
      // Files of bytes are opened for reading and writing, so a read-only file is refused as
      // it would be on DOS, also for a user whom the system would let write.
      return O_RDWR;
    case File::Mode::kCreate:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case File::Mode::kAppend:
      return O_WRONLY | O_APPEND;
  }
  return O_RDONLY;
}

// What an open that did not give a descriptor means: a symlink (ELOOP under O_NOFOLLOW) or a fifo
// without a reader (ENXIO) stands under the name.
bool NotAFileErrno(int err) { return err == ELOOP || err == ENXIO; }

}  // namespace

size_t internal::WriteSome(int fd, const char* data, size_t size, int* err) {
  size_t done = 0;
  *err = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      *err = n == 0 ? ENOSPC : errno;
      break;
    }
  }
  return done;
}

File File::OpenThroughSymlink(std::string_view path, Mode mode) {
  std::string given(path);
  int fd = ::open(given.c_str(), (kOpenFlags & ~O_NOFOLLOW) | AccessFlags(mode));
  if (fd >= 0) {
    File f;
    bool read_only = false;
    if (f.Adopt(fd, given, mode != Mode::kRead, &read_only)) return f;
    if (read_only) return Refuse(given, mode, {}, true);
  }
  // No file of exactly this name (or a directory, or a special file): a case twin, or nothing.
  return OpenIfExists(path, mode);
}

int64_t internal::ChangeTime(const struct stat& st) {
  return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

bool File::Adopt(intptr_t fd, std::string path, bool need_writable, bool* read_only) {
  struct stat st;
  *read_only = false;
  OwnedHandle opened(fd);
  if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (need_writable && (st.st_mode & S_IWUSR) == 0) {
    *read_only = true;
    return false;
  }
  // O_NONBLOCK stays set: it means nothing for a regular file.
  fd_ = std::move(opened);
  path_ = std::move(path);
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  opened_size_ = static_cast<int64_t>(st.st_size);
  hard_links_ = static_cast<uint32_t>(st.st_nlink);
  changed_ = ChangeTime(st);
  mode_ = static_cast<uint32_t>(st.st_mode & 07777);
  owner_ = static_cast<uint32_t>(st.st_uid);
  group_ = static_cast<uint32_t>(st.st_gid);
  return true;
}

namespace {

// What stands under `given` where the first opens of File::OpenImpl found no file: the lookup
// ignoring case (`exact_absent`: the exact name is not there), or with `exact` only this very
// name.
Resolved FindForOpen(const std::string& given, bool exact, bool exact_absent) {
  if (!exact) return ResolveEntry(given, Attr::kFile, exact_absent);
  Resolved found;
  if (lstat(given.c_str(), &found.st) == 0) {
    if (S_ISREG(found.st.st_mode)) {
      found.path = given;
    } else if (!S_ISDIR(found.st.st_mode)) {
      found.other = true;
    }
  }
  return found;
}

}  // namespace

File File::OpenImpl(std::string_view path, Mode mode, const OpenOptions& options) {
  File f;
  std::string given(path);
  const char* op = mode == Mode::kCreate ? "create" : "open";
  bool need_writable = mode != Mode::kRead;
  bool read_only = false;
  SplitName split = SplitAtLastSlash(given);
  bool exact_absent = false;
  if (mode != Mode::kCreate && PlainName(split.name) && !Hidden(split.name)) {
    // The exact name first, opened straight away: its type is tested on the descriptor, so no
    // lookup is needed before, and nothing can be swapped in between.
    int fd = ::open(given.c_str(), kOpenFlags | AccessFlags(mode));
    if (fd >= 0) {
      if (f.Adopt(fd, given, need_writable, &read_only)) return f;
      if (read_only) return Refuse(given, mode, options, true);
      // A directory under the name is not a file of that name; its case twins may be.
    } else if (NotAFileErrno(errno)) {
      return Refuse(given, mode, options);
    } else if (errno != ENOENT && errno != EISDIR) {
      Fail(errno, Op::kOpen, op, given);
    } else {
      exact_absent = true;
    }
  }
  if (exact_absent && !options.exact) {
    // The one case twin there is, opened straight away as the exact name was: its type is
    // tested on the descriptor. Anything else (several twins, a directory or special file
    // among them) is left to the lookup below, which picks and tells them apart.
    std::string twin;
    if (OnlyTwin(split.dir, split.name, &twin)) {
      std::string real = given.substr(0, given.size() - split.name.size()) + twin;
      int fd = ::open(real.c_str(), kOpenFlags | AccessFlags(mode));
      if (fd >= 0) {
        if (f.Adopt(fd, real, need_writable, &read_only)) return f;
        if (read_only) return Refuse(real, mode, options, true);
      } else if (errno != ENOENT && errno != EISDIR && !NotAFileErrno(errno)) {
        Fail(errno, Op::kOpen, op, real);
      }
    }
  }
  Resolved found = FindForOpen(given, options.exact, exact_absent);
  bool existed = !found.path.empty();
  if (!existed && found.other) return Refuse(given, mode, options);
  if (!existed && options.only_existing) return f;
  std::string real = existed ? found.path : given;
  if (existed && need_writable && (found.st.st_mode & S_IWUSR) == 0) {
    return Refuse(real, mode, options, true);
  }
  int flags = kOpenFlags | AccessFlags(mode);
  if (mode == Mode::kAppend) flags |= O_CREAT;
  SplitName real_split = SplitAtLastSlash(real);
  struct timespec before {};
  bool cached =
      !existed && (flags & O_CREAT) != 0 && TimeBeforeChange(real_split.dir, found.listed, &before);
  int fd = ::open(real.c_str(), flags, 0666);
  if (fd < 0) {
    if (NotAFileErrno(errno)) return Refuse(real, mode, options);
    Fail(errno, Op::kOpen, op, real);
  }
  if (!f.Adopt(fd, real, need_writable, &read_only)) return Refuse(real, mode, options, read_only);
  if (cached) NoteChange(real_split.dir, real_split.name, true, before);
  return f;
}

File File::CreateTemporaryImpl(std::string_view dest, bool listed) {
  File f;
  std::string target(dest);
  SplitName split = SplitAtLastSlash(target);
  std::string temp = Join(split.dir, TemporaryFileName());
  struct timespec before {};
  f.cached_ = TimeBeforeChange(split.dir, listed, &before);
  f.dir_time_[0] = before.tv_sec;
  f.dir_time_[1] = before.tv_nsec;
  for (int attempt = 0;; ++attempt) {
    // O_EXCL with O_NOFOLLOW: only a new regular file is ever opened here, so its type needs
    // no test.
    // Readable too: the bytes placed can be checked before the copy is put in place.
    int fd = ::open(temp.c_str(), kOpenFlags | O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      f.fd_ = OwnedHandle(fd);
      f.path_ = target;
      f.temp_ = TemporaryName(temp);
      return f;
    }
    // A file of this process's name can only be left by a run that is gone (a process id is
    // not shared by two live processes); whatever it is, it goes (a symlink is removed itself).
    if (errno == EEXIST && attempt == 0 && unlink(temp.c_str()) == 0) continue;
    Fail(errno, Op::kOpen, "create", target);
  }
}

namespace {

// What a file newly created in a directory gets, and where the directory lies: looked at once
// per directory and run.
struct DirFacts {
  bool known = false;
  uint64_t device = 0;
  uint32_t group = 0;        // the directory's own group where it is set-group-id, else ours
  bool default_acl = false;  // it gives new files access-control entries of its own
};

const DirFacts& FactsOf(const std::string& dir) {
  static std::map<std::string, DirFacts> facts;
  auto it = facts.find(dir);
  if (it != facts.end()) return it->second;
  DirFacts f;
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    f.known = true;
    f.device = static_cast<uint64_t>(st.st_dev);
    f.group = (st.st_mode & S_ISGID) ? static_cast<uint32_t>(st.st_gid)
                                     : static_cast<uint32_t>(getegid());
    f.default_acl =
        getxattr(dir.empty() ? "." : dir.c_str(), "system.posix_acl_default", nullptr, 0) > 0;
  }
  return facts.emplace(dir, f).first->second;
}

// The user this process runs as; it does not change during a run.
uint32_t EffectiveUser() {
  static const uint32_t user = static_cast<uint32_t>(geteuid());
  return user;
}

// The mode a file created with 0666 gets under this process's umask.
uint32_t NewFileMode() {
  static const uint32_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<uint32_t>(0666 & ~mask);
  }();
  return mode;
}

// What the kernel refused for every file between two file systems (the source's device, the
// copy's): a reflink clone, a kernel copy. Not asked again in this run.
enum Refusal { kNoClone, kNoKernelCopy };
std::set<std::pair<uint64_t, uint64_t>>& Refused(Refusal what) {
  static std::set<std::pair<uint64_t, uint64_t>> refused[2];
  return refused[what];
}

std::pair<uint64_t, uint64_t> Devices(uint64_t source_device, int fd) {
  struct stat st;
  return {source_device, fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_dev) : 0};
}

// A hard link gives a file a second name, not a new owner, group, file system or access-control
// entries: where a copy made in `dir` would differ in those from the file open as `fd`
// (`device`, `owner`, `group`, entries of its own), only a copy will do.
bool HardLinkMayStandForCopy(const std::string& dir, intptr_t fd, uint64_t device, uint32_t owner,
                             uint32_t group) {
  const DirFacts& facts = FactsOf(dir);
  return facts.known && !facts.default_acl && facts.device == device && owner == EffectiveUser() &&
         group == facts.group &&
         fgetxattr(static_cast<int>(fd), "system.posix_acl_access", nullptr, 0) <= 0;
}

}  // namespace

File File::HardLinkTemporary(File& source, const Entry& looked_at) {
  File f;
  if (!source.is_open()) return f;
  std::string target = looked_at.path;
  SplitName split = SplitAtLastSlash(target);
  if (!HardLinkMayStandForCopy(split.dir, source.fd_.get(), source.device_, source.owner_,
                               source.group_)) {
    return f;
  }
  std::string temp = Join(split.dir, TemporaryFileName());
  struct timespec before {};
  bool cached = TimeBeforeChange(split.dir, looked_at.listed, &before);
  // The opened file itself is linked (through its descriptor), never whatever its name may
  // stand for by now.
  char by_fd[48];
  std::snprintf(by_fd, sizeof by_fd, "/proc/self/fd/%d", static_cast<int>(source.fd_.get()));
  int rc = linkat(AT_FDCWD, by_fd, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
  // A file of this process's name can only be left by a run that is gone.
  if (rc != 0 && errno == EEXIST && unlink(temp.c_str()) == 0) {
    rc = linkat(AT_FDCWD, by_fd, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
  }
  // Every failure (another file system after all, no hard links there, too many of them, no /proc)
  // leaves the copy to do the work.
  if (rc != 0) return f;
  int fd = static_cast<int>(source.fd_.get());
  // What a new file gets: the time of now, the usual mode (also when the mailer made it
  // private or executable). The inode is shared, so the inbound name shows the same until it
  // is deleted.
  uint32_t mode = NewFileMode();
  if ((source.mode_ != mode && fchmod(fd, static_cast<mode_t>(mode)) != 0) ||
      futimens(fd, nullptr) != 0) {
    unlink(temp.c_str());
    return f;
  }
  source.mode_ = mode;
  f.path_ = target;
  f.temp_ = TemporaryName(temp);
  f.device_ = source.device_;
  f.inode_ = source.inode_;
  // As for a copy: the listing is brought up to date when the temporary name is renamed or
  // removed, from the directory's time before the hard link.
  f.cached_ = cached;
  f.dir_time_[0] = before.tv_sec;
  f.dir_time_[1] = before.tv_nsec;
  return f;
}

File::HardLink File::HardLinkUnderFreeName(File& source, const Entry& looked_at) {
  const std::string& target = looked_at.path;
  SplitName split = SplitAtLastSlash(target);
  if (!source.is_open() || !HardLinkMayStandForCopy(split.dir, source.fd_.get(), source.device_,
                                                    source.owner_, source.group_)) {
    return HardLink::kNotLinked;
  }
  int fd = static_cast<int>(source.fd_.get());
  // What a new file gets, before the name shows it: the time of now, the usual mode (also when
  // the mailer made it private or executable).
  uint32_t mode = NewFileMode();
  uint32_t old_mode = source.mode_;
  if (old_mode != mode && fchmod(fd, static_cast<mode_t>(mode)) != 0) return HardLink::kNotLinked;
  source.mode_ = mode;
  auto give_back = [&]() {
    if (old_mode != mode && fchmod(fd, static_cast<mode_t>(old_mode)) == 0) source.mode_ = old_mode;
  };
  if (futimens(fd, nullptr) != 0) {
    give_back();
    return HardLink::kNotLinked;
  }
  struct timespec before {};
  bool cached = TimeBeforeChange(split.dir, looked_at.listed, &before);
  // The opened file itself is linked (through its descriptor), never whatever its name may
  // stand for by now; the name is never one that exists.
  char by_fd[48];
  std::snprintf(by_fd, sizeof by_fd, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, by_fd, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if (cached) NoteChange(split.dir, split.name, true, before);
    return HardLink::kLinked;
  }
  int err = errno;
  give_back();
  if (err == EEXIST) {
    // Someone else's file, come since the listing was read: it is read again.
    if (cached) ForgetListing(split.dir);
    return HardLink::kTaken;
  }
  // Every other failure (no hard links there, too many of them, no /proc) leaves the copy to do the
  // work.
  return err == ENAMETOOLONG ? HardLink::kNameTooLong : HardLink::kNotLinked;
}

bool File::CloneFrom(File& source) {
  auto devices = Devices(source.device_, fd_.get());
  if (Refused(kNoClone).count(devices) > 0) return false;
  if (ioctl(static_cast<int>(fd_.get()), FICLONE, static_cast<int>(source.fd_.get())) == 0)
    return true;
  // A file system without clones, or a pair of them, says so for every file.
  if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == ENOSYS ||
      errno == EXDEV) {
    Refused(kNoClone).insert(devices);
  }
  return false;
}

bool File::CloseAndRename(std::string_view dest) {
  std::string target(dest);
  // A linked temporary (HardLinkTemporary) has no descriptor of its own.
  if (!fd_.Close()) {
    int err = errno;
    Discard();
    Fail(err, Op::kWrite, "write", path_);
  }
  if (rename(temp_.path().c_str(), target.c_str()) != 0) {
    int err = errno;
    Discard();
    if (err == ENAMETOOLONG) return false;
    Fail(err, Op::kOpen, "create", target);
  }
  temp_.Keep();
  if (cached_) {
    SplitName split = SplitAtLastSlash(target);
    NoteChange(split.dir, split.name, true, DirTimeBefore(dir_time_));
  }
  return true;
}

void File::Discard() {
  if (!has_temporary()) return;
  fd_.Close();
  SplitName split = SplitAtLastSlash(temp_.path());
  temp_.Remove();
  if (cached_) NoteChange(split.dir, split.name, false, DirTimeBefore(dir_time_));
}

size_t File::Read(char* buffer, size_t size) {
  if (at_end_ || size == 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer, size);
    if (n >= 0) {
      // Every open file is a regular one, which gives fewer bytes only at its end.
      if (static_cast<size_t>(n) < size) at_end_ = true;
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) Fail(errno, Op::kRead, "read", path_);
  }
}

size_t File::ReadAt(char* buffer, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_.get(), buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno != EINTR) Fail(errno, Op::kRead, "read", path_);
  }
  return done;
}

size_t File::ReadAtOnce(char* buffer, size_t size, int64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd_.get(), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) Fail(errno, Op::kRead, "read", path_);
  }
}

void File::CutTo(int64_t size) {
  if (ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) Fail(errno, Op::kWrite, "write", path_);
}

size_t File::Write(const char* buffer, size_t size) {
  int err;
  size_t done = WriteSome(static_cast<int>(fd_.get()), buffer, size, &err);
  if (err == ENOSPC || err == EFBIG || err == EDQUOT) {
    NoteWriteStop(err);
  } else if (err != 0) {
    Fail(err, Op::kWrite, "write", path_);
  }
  return done;
}

void File::AppendWhole(std::string_view data) {
  int err;
  size_t done = WriteSome(static_cast<int>(fd_.get()), data.data(), data.size(), &err);
  if (done == data.size()) return;
  // Opened for appending, the file position is the end of what was written: the file ended
  // `done` bytes before it. A torn line must not stay for the next line to be glued onto.
  if (done > 0) {
    off_t end = lseek(fd_.get(), 0, SEEK_CUR);
    if (end >= static_cast<off_t>(done) &&
        ftruncate(fd_.get(), end - static_cast<off_t>(done)) != 0) {
      Fail(errno, Op::kWrite, "write", path_);
    }
  }
  Fail(err, Op::kWrite, "write", path_);
}

int64_t File::KernelCopyFrom(File& source) {
  auto devices = Devices(source.device_, fd_.get());
  if (Refused(kNoKernelCopy).count(devices) > 0) return -1;
  int64_t total = 0;
  for (;;) {
    ssize_t n = copy_file_range(source.fd_.get(), nullptr, fd_.get(), nullptr, 1 << 30, 0);
    if (n > 0) {
      total += n;
      // All the file held when it was opened: no call more to find its end.
      if (total == source.opened_size_) return total;
      continue;
    }
    if (n == 0) return total;
    if (errno == EINTR) continue;
    if (total == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                       errno == EOPNOTSUPP || errno == EBADF || errno == EPERM)) {
      if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP) {
        Refused(kNoKernelCopy).insert(devices);
      }
      return -1;
    }
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
      NoteWriteStop(errno);
      return total;
    }
    Fail(errno, Op::kWrite, "write", path_);
  }
}

int64_t File::Size() const {
  struct stat st;
  if (fstat(fd_.get(), &st) != 0) Fail(errno, Op::kRead, "read", path_);
  return st.st_size;
}

void File::Close() {
  if (!fd_.Close()) Fail(errno, Op::kWrite, "close", path_);
}

// ---- Replacing a whole file through a temporary file and a rename ----

Replaced internal::LookAtReplaced(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) Fail(errno, Op::kOpen, "open", path);
    return {};
  }
  if (!S_ISREG(st.st_mode)) return {Replaced::kOther};
  if ((st.st_mode & S_IWUSR) == 0) return {Replaced::kReadOnly};
  return {Replaced::kFile, static_cast<uint32_t>(st.st_mode & 07777)};
}

void internal::RemoveEntry(const std::string& path) { unlink(path.c_str()); }

File File::CreateReplacement(const std::string& path, uint32_t keep) {
  std::string temp = ReplacementPath(path);
  // Never written through whatever stands under the name.
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) Fail(errno, Op::kDelete, "delete", temp);
  File f;
  SplitName split = SplitAtLastSlash(temp);
  struct timespec before {};
  f.cached_ = TimeBeforeChange(split.dir, false, &before);
  f.dir_time_[0] = before.tv_sec;
  f.dir_time_[1] = before.tv_nsec;
  f.fd_ =
      OwnedHandle(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!f.is_open()) Fail(errno, Op::kOpen, "create", temp);
  f.path_ = temp;
  f.temp_ = TemporaryName(temp);
  if (keep != 0 && fchmod(static_cast<int>(f.fd_.get()), keep) != 0) {
    Fail(errno, Op::kWrite, "chmod", temp);
  }
  return f;
}

void File::Sync() {
  if (fsync(static_cast<int>(fd_.get())) != 0) Fail(errno, Op::kWrite, "sync", path_);
}

void File::RenameOver(const std::string& path) {
  if (rename(temp_.path().c_str(), path.c_str()) != 0) Fail(errno, Op::kWrite, "rename", path_);
  temp_.Keep();
  SplitName split = SplitAtLastSlash(path);
  SyncDirectoryEntries(split.dir);
  if (cached_) NoteChange(split.dir, split.name, true, DirTimeBefore(dir_time_));
}

// ---- Flushing, and which file or directory a name is ----

void SyncFileSystems(const std::vector<std::string>& dirs) {
  // Each file system is opened once per run, through the first directory written on it, and
  // that descriptor serves every flush after: a directory's file system is looked up once per
  // run (with its other facts), so that a flush with a thousand areas costs a sync per file
  // system, not a look at every area. A directory that could not be looked at is tried again
  // at each flush.
  struct Opened {
    uint64_t device;
    int fd;
  };
  static std::vector<Opened> opened;
  std::vector<uint64_t> done;
  for (const auto& dir : dirs) {
    std::string open_dir = dir.empty() ? "." : dir;
    const DirFacts& facts = FactsOf(dir);
    if (facts.known && std::find(done.begin(), done.end(), facts.device) != done.end()) continue;
    auto it = std::find_if(opened.begin(), opened.end(), [&](const Opened& o) {
      return facts.known && o.device == facts.device;
    });
    OwnedHandle here;
    int fd = it != opened.end() ? it->fd : -1;
    if (fd >= 0) {
      done.push_back(facts.device);
    } else {
      here = OwnedHandle(::open(open_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!here.is_open()) Fail(errno, Op::kOpen, "sync", open_dir);
      fd = static_cast<int>(here.get());
      // The file system of the directory opened, which is the one flushed.
      struct stat st;
      if (fstat(fd, &st) == 0) {
        uint64_t device = static_cast<uint64_t>(st.st_dev);
        done.push_back(device);
        if (facts.known && facts.device == device)
          opened.push_back({device, static_cast<int>(here.Release())});
      }
    }
    // syncfs also reports data that could not be written back since the file system was opened
    // here, which a flush of single files could miss.
    if (syncfs(fd) != 0) Fail(errno, Op::kWrite, "sync", open_dir);
  }
}

bool SameFile(std::string_view a, std::string_view b) {
  // `b` first: callers ask before creating it, when it is mostly not there yet.
  Resolved rb = ResolveEntry(b, Attr::kFile);
  if (rb.path.empty()) return false;
  Resolved ra = ResolveEntry(a, Attr::kFile);
  if (ra.path.empty()) return false;
  return ra.st.st_dev == rb.st.st_dev && ra.st.st_ino == rb.st.st_ino;
}

Entry FindEntry(std::string_view path) {
  Entry e;
  Resolved r = ResolveEntry(path, Attr::kFile, false, true);
  e.listed = r.listed;
  if (r.path.empty()) {
    e.path = std::string(path);
    e.kind = r.other ? Entry::kOther : Entry::kNone;
    return e;
  }
  e.kind = Entry::kFile;
  e.path = std::move(r.path);
  e.writable = (r.st.st_mode & S_IWUSR) != 0;
  e.device = static_cast<uint64_t>(r.st.st_dev);
  e.inode = static_cast<uint64_t>(r.st.st_ino);
  return e;
}

bool DirectoryId(std::string_view dir, FileId* id) {
  std::string path = dir.empty() ? "." : std::string(dir);
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool RegularFileId(std::string_view path_in, FileId* id, int64_t* size) {
  std::string path(path_in);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
  return true;
}

// ---- Lock ----

Lock::Opened Lock::OpenFile(std::string_view path) {
  path_ = std::string(path);
  fd_.Close();
  // Opened for reading only: closing a file opened for writing is a change of the inbound to
  // whatever watches it (inotify's IN_CLOSE_WRITE, a systemd path unit's PathChanged), so every
  // run would start the next one. flock needs no write access.
  fd_ = OwnedHandle(::open(path_.c_str(), kOpenFlags | O_RDONLY | O_CREAT, 0666));
  if (!fd_.is_open())
    return NotAFileErrno(errno) || errno == EISDIR ? Opened::kNotAFile : Opened::kCannotCreate;
  struct stat st;
  if (fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd_.Close();
    return Opened::kNotAFile;
  }
  return Opened::kOpen;
}

namespace {

// flock on the lock file opened for reading; where the file system wants it open for writing
// (NFS emulates flock with byte-range locks, EBADF), it is opened again so, as a regular file.
int LockFile(OwnedHandle& fd, const std::string& path, int op) {
  int rc = flock(static_cast<int>(fd.get()), op);
  if (rc == 0 || errno != EBADF) return rc;
  OwnedHandle rw(::open(path.c_str(), kOpenFlags | O_RDWR));
  struct stat st;
  if (!rw.is_open() || fstat(static_cast<int>(rw.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EBADF;
    return -1;
  }
  fd = std::move(rw);
  return flock(static_cast<int>(fd.get()), op);
}

}  // namespace

bool Lock::TryAcquire() { return LockFile(fd_, path_, LOCK_EX | LOCK_NB) == 0; }

void Lock::Acquire() {
  while (LockFile(fd_, path_, LOCK_EX) != 0) {
    if (errno != EINTR) Fail(errno, Op::kOpen, "lock", path_);
  }
}

Lock::Directory Lock::TryAcquireDirectory(std::string_view dir) {
  path_ = dir.empty() ? std::string(".") : std::string(dir);
  fd_.Close();
  fd_ = OwnedHandle(
      ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd_.is_open()) Fail(errno, Op::kOpen, "open", path_);
  int err;
  do {
    if (flock(static_cast<int>(fd_.get()), LOCK_EX | LOCK_NB) == 0) return Directory::kTaken;
    err = errno;
  } while (err == EINTR);
  fd_.Close();
  return err == EWOULDBLOCK ? Directory::kHeld : Directory::kUnsupported;
}

}  // namespace os
