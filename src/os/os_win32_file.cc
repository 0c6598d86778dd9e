// Open files, temporary files, whole-file replacement, the flush, same-file tests and the lock
// on Windows. A file is opened with sharing for read, write and delete, never through a reparse
// point, and its type is tested on the open handle, so nothing can be swapped in between.
// Windows has no call that flushes a whole file system without administrator rights, so the
// layer keeps the handles of the files it writes: SyncFileSystems flushes those that are open
// (FlushFileBuffers), and each is flushed when it is closed; that is the durability the rest of
// the program relies on before it deletes a source.
#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <set>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_win32_internal.h"

namespace os {
using namespace internal;

namespace {

// File and Lock keep a HANDLE in their OwnedHandle, an intptr_t (one class for both systems):
// this is where it is turned back, the only integer made a pointer.
// NOLINTNEXTLINE(performance-no-int-to-ptr)
HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t FromHandle(HANDLE h) { return reinterpret_cast<intptr_t>(h); }
OwnedHandle Owned(HANDLE h) { return OwnedHandle(FromHandle(h)); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// True when the handle is a normal file on a disk: not a directory, a reparse point (a symlink or
// a junction, opened itself), a device or a pipe.
bool NormalFileHandle(HANDLE h, Identity* id, DWORD* attributes) {
  DWORD a = 0;
  if (GetFileType(h) != FILE_TYPE_DISK || !HandleInfo(h, id, &a)) return false;
  if (attributes) *attributes = a;
  return !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

// Puts what was written through `h` on the disk. False only when the disk could not take it;
// a handle opened for reading alone has nothing to flush.
bool Flush(HANDLE h) {
  if (FlushFileBuffers(h)) return true;
  DWORD err = GetLastError();
  return err == ERROR_ACCESS_DENIED || err == ERROR_INVALID_HANDLE || err == ERROR_INVALID_FUNCTION;
}

// The handles of the files this process writes, open now (one thread: no lock needed).
std::set<HANDLE>& Written() {
  static std::set<HANDLE> written;
  return written;
}

// Closes `h`, putting what was written through it on the disk first. False when the disk could
// not take it (the error is the last one then).
bool CloseFlushed(HANDLE h) {
  bool flushed = true;
  if (Written().erase(h) > 0) flushed = Flush(h);
  DWORD err = flushed ? 0 : GetLastError();
  bool closed = CloseHandle(h) != 0;
  if (!flushed) SetLastError(err);
  return flushed && closed;
}

// What stands under a name that could not be opened as a file: true for a directory, a reparse
// point or a device, which are never opened as files.
bool SomethingElseThere(const std::string& path) {
  if (DeviceName(SplitAtLastSep(path).name)) return true;
  DWORD a = GetFileAttributesW(WidePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES &&
         (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

}  // namespace

// ---- File ----

bool OwnedHandle::Close() { return !is_open() || CloseFlushed(AsHandle(Release())); }

bool File::Adopt(intptr_t fd, std::string path, bool need_writable, bool* read_only) {
  OwnedHandle opened(fd);
  HANDLE h = AsHandle(fd);
  Identity id;
  DWORD attributes = 0;
  *read_only = false;
  if (!NormalFileHandle(h, &id, &attributes)) return false;
  // The system refuses to write a read-only file, but an administrator's handle (or wine run
  // as root) may get write access all the same: the attribute decides, as it does on DOS.
  if (need_writable && (attributes & FILE_ATTRIBUTE_READONLY)) {
    *read_only = true;
    return false;
  }
  fd_ = std::move(opened);
  path_ = std::move(path);
  device_ = id.volume;
  inode_ = id.index;
  hard_links_ = id.hard_links;
  changed_ = id.changed;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h, &size)) opened_size_ = size.QuadPart;
  return true;
}

File File::OpenThroughSymlink(std::string_view path, Mode mode) {
  std::string given(path);
  if (mode == Mode::kRead && !DeviceName(SplitAtLastSep(given).name)) {
    // Without FILE_FLAG_OPEN_REPARSE_POINT the system follows a symlink to what it names.
    HANDLE h = CreateFileW(WidePath(given).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    File f;
    bool read_only = false;
    std::string found = ResolveFile(given);
    if (h != INVALID_HANDLE_VALUE &&
        f.Adopt(FromHandle(h), found.empty() ? given : found, false, &read_only)) {
      return f;
    }
  }
  return OpenIfExists(path, mode);
}

// `options.exact` needs nothing here: the file system resolves the case of a name itself, and
// one directory cannot hold two names that differ in case only, so the file of exactly this
// name is the file of this name.
File File::OpenImpl(std::string_view path, Mode mode, const OpenOptions& options) {
  std::string given(path);
  const char* what = mode == Mode::kCreate ? "create" : "open";
  // The real name for messages, as the directory holds it.
  std::string found = ResolveFile(given);
  std::string real = found.empty() ? given : found;
  // A device answers under its name in every directory and may wait for a peer: never opened.
  if (DeviceName(SplitAtLastSep(real).name)) return Refuse(real, mode, options);
  DWORD access = 0, disposition = options.only_existing ? OPEN_EXISTING : OPEN_ALWAYS;
  switch (mode) {
    case Mode::kRead:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case Mode::kReadWithWriteAccess:
      // Files of bytes are opened for reading and writing, so a read-only file is refused as
      // it is on DOS.
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_EXISTING;
      break;
    case Mode::kCreate:
      // Cut to zero only once the handle is known to be a normal file.
      access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
      break;
    case Mode::kAppend:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
  }
  HANDLE h = CreateFileW(WidePath(real).c_str(), access, kShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (options.only_existing && (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)) {
      return File();
    }
    // A directory cannot be opened without backup semantics: it fails as access denied.
    if (err == ERROR_ACCESS_DENIED && SomethingElseThere(real)) return Refuse(real, mode, options);
    Fail(err, Op::kOpen, what, real);
  }
  File f;
  bool read_only = false;
  if (!f.Adopt(FromHandle(h), real, mode != Mode::kRead, &read_only)) {
    return Refuse(real, mode, options, read_only);
  }

  if (mode == Mode::kCreate || mode == Mode::kAppend) Written().insert(h);
  if (mode == Mode::kCreate) {
    if (!SetEndOfFile(h)) {
      DWORD err = GetLastError();
      f = File();
      Fail(err, Op::kOpen, what, real);
    }
    f.opened_size_ = 0;
  }
  if (mode == Mode::kAppend) {
    LARGE_INTEGER zero{};
    SetFilePointerEx(h, zero, nullptr, FILE_END);
  }
  return f;
}

// No listing is kept on Windows: the entry looked at only gives the name.
File File::CreateTemporaryImpl(std::string_view dest, bool /*listed*/) {
  File f;
  std::string target(dest);
  std::string temp = Join(SplitAtLastSep(target).dir, TemporaryFileName());
  for (int attempt = 0;; ++attempt) {
    HANDLE h = CreateFileW(WidePath(temp).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                           nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      bool read_only = false;
      f.temp_ = TemporaryName(temp);
      if (!f.Adopt(FromHandle(h), target, false, &read_only)) {
        Fatal(kAccessDenied, "create", target, kNotAFileReason);
      }
      Written().insert(h);
      return f;
    }
    DWORD err = GetLastError();
    // A file of this process's name can only be left by a run that is gone (a process id is
    // not shared by two live processes); whatever it is, it goes.
    if ((err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) && attempt == 0) {
      std::wstring w = WidePath(temp);
      SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (DeleteFileW(w.c_str()) || RemoveDirectoryW(w.c_str())) continue;
    }
    Fail(err, Op::kOpen, "create", target);
  }
}

namespace {

// True when the process's user owns the file open as `h`: what a copy it made would be.
bool OwnedByUs(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  bool ours = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size > 0 ? size : 1]);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
      ours = EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, owner) != 0;
    }
    CloseHandle(token);
  }
  LocalFree(sd);
  return ours;
}

}  // namespace

File File::HardLinkTemporary(File& source, const Entry& looked_at) {
  File f;
  if (!source.is_open()) return f;
  HANDLE src = AsHandle(source.fd_.get());
  if (!OwnedByUs(src)) return f;
  std::string target = looked_at.path;
  std::string temp = Join(SplitAtLastSep(target).dir, TemporaryFileName());
  std::wstring wide_temp = WidePath(temp);
  // What the mailer wrote must be on the disk with the hard link, as a copy's bytes would be.
  if (!Flush(src)) return f;
  bool linked = CreateHardLinkW(wide_temp.c_str(), WidePath(source.path_).c_str(), nullptr);
  if (!linked && GetLastError() == ERROR_ALREADY_EXISTS) {
    // A file of this process's name can only be left by a run that is gone.
    SetFileAttributesW(wide_temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(wide_temp.c_str())) {
      linked = CreateHardLinkW(wide_temp.c_str(), WidePath(source.path_).c_str(), nullptr);
    }
  }
  // Every failure (another volume, no hard links on this file system, too many of them) leaves the
  // copy to do the work.
  if (!linked) return f;
  // The name is hard-linked, not the handle: it must still be the file opened, and it gets what a
  // new file gets (the time of now, no attributes but the archive one).
  HANDLE h = CreateFileW(wide_temp.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  Identity id;
  bool ok = h != INVALID_HANDLE_VALUE && NormalFileHandle(h, &id, nullptr) &&
            id.volume == source.device_ && id.index == source.inode_;
  if (ok) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FILE_BASIC_INFO info{};
    info.CreationTime.LowPart = now.dwLowDateTime;
    info.CreationTime.HighPart = static_cast<LONG>(now.dwHighDateTime);
    info.LastAccessTime = info.CreationTime;
    info.LastWriteTime = info.CreationTime;
    info.ChangeTime = info.CreationTime;
    info.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    ok = SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) {
    DeleteFileW(wide_temp.c_str());
    return f;
  }
  f.path_ = target;
  f.temp_ = TemporaryName(temp);
  f.device_ = source.device_;
  f.inode_ = source.inode_;
  return f;
}

// No reflink clones on Windows.
bool File::CloneFrom(File& /*source*/) { return false; }

bool File::CloseAndRename(std::string_view dest) {
  std::string target(dest);
  // A linked temporary (HardLinkTemporary) has no handle of its own.
  if (!fd_.Close()) {
    DWORD err = GetLastError();
    Discard();
    Fail(err, Op::kWrite, "write", path_);
  }
  DWORD err = 0;
  if (!MoveFileExW(WidePath(temp_.path()).c_str(), WidePath(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = GetLastError();
    Discard();
    if (err == ERROR_FILENAME_EXCED_RANGE) return false;
    Fail(err, Op::kOpen, "create", target);
  }
  temp_.Keep();
  return true;
}

void File::Discard() {
  if (!has_temporary()) return;
  // Closed without a flush: the file goes.
  Written().erase(AsHandle(fd_.get()));
  fd_.Close();
  temp_.Remove();
}

size_t File::Read(char* buffer, size_t size) {
  if (at_end_ || size == 0) return 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  DWORD got = 0;
  if (!ReadFile(AsHandle(fd_.get()), buffer, want, &got, nullptr)) {
    DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) {
      at_end_ = true;
      return 0;
    }
    Fail(err, Op::kRead, "read", path_);
  }
  // A disk file gives fewer bytes than asked for only at its end.
  if (got < want) at_end_ = true;
  return got;
}

size_t File::ReadAtOnce(char* buffer, size_t size, int64_t offset) {
  return ReadAt(buffer, size, offset);
}

size_t File::ReadAt(char* buffer, size_t size, int64_t offset) {
  HANDLE h = AsHandle(fd_.get());
  // A read at an offset moves the position of a handle opened for synchronous use: it is put
  // back afterwards.
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(h, zero, &position, FILE_CURRENT)) {
    Fail(GetLastError(), Op::kRead, "read", path_);
  }
  size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    uint64_t where = static_cast<uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h, buffer + done, want, &got, &at)) {
      DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      Fail(err, Op::kRead, "read", path_);
    }
    if (got == 0) break;
    done += got;
  }
  SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  return done;
}

void File::CutTo(int64_t size) {
  HANDLE h = AsHandle(fd_.get());
  LARGE_INTEGER at;
  at.QuadPart = size;
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    Fail(GetLastError(), Op::kWrite, "write", path_);
  }
}

namespace {

bool DiskFull(DWORD err) {
  return err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL || err == ERROR_FILE_TOO_LARGE ||
         err == ERROR_NOT_ENOUGH_QUOTA;
}

}  // namespace

size_t internal::WriteSome(HANDLE h, const char* data, size_t size, DWORD* err) {
  size_t done = 0;
  *err = 0;
  while (done < size) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(h, data + done, want, &put, nullptr)) {
      *err = GetLastError();
      break;
    }
    if (put == 0) {
      *err = ERROR_DISK_FULL;
      break;
    }
    done += put;
  }
  return done;
}

size_t File::Write(const char* buffer, size_t size) {
  DWORD err;
  size_t done = WriteSome(AsHandle(fd_.get()), buffer, size, &err);
  if (DiskFull(err)) {
    NoteWriteStop(err);
  } else if (err != 0) {
    Fail(err, Op::kWrite, "write", path_);
  }
  return done;
}

void File::AppendWhole(std::string_view data) {
  HANDLE h = AsHandle(fd_.get());
  // The end as it is now: another run may have appended since this one opened the file.
  LARGE_INTEGER zero{}, end{};
  if (!SetFilePointerEx(h, zero, &end, FILE_END)) Fail(GetLastError(), Op::kWrite, "write", path_);
  DWORD err;
  size_t done = WriteSome(h, data.data(), data.size(), &err);
  if (done == data.size()) return;
  // A torn line must not stay for the next line to be glued onto.
  if (done > 0 && (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h))) {
    Fail(GetLastError(), Op::kWrite, "write", path_);
  }
  Fail(err, Op::kWrite, "write", path_);
}

// Windows has no call that moves bytes between two open files: the caller's block loop copies.
int64_t File::KernelCopyFrom(File& /*source*/) { return -1; }

int64_t File::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(fd_.get()), &size)) Fail(GetLastError(), Op::kRead, "read", path_);
  return size.QuadPart;
}

void File::Close() {
  if (!fd_.Close()) Fail(GetLastError(), Op::kWrite, "close", path_);
}

// ---- Replacing a whole file through a temporary file and a rename ----

Replaced internal::LookAtReplaced(const std::string& path) {
  DWORD a = GetFileAttributesW(WidePath(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) Fail(err, Op::kOpen, "open", path);
    return {};
  }
  if ((a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ||
      DeviceName(SplitAtLastSep(path).name)) {
    return {Replaced::kOther};
  }
  if (a & FILE_ATTRIBUTE_READONLY) return {Replaced::kReadOnly};
  return {Replaced::kFile, a & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)};
}

void internal::RemoveEntry(const std::string& path) { DeleteFileW(WidePath(path).c_str()); }

File File::CreateReplacement(const std::string& path, uint32_t keep) {
  std::string temp = ReplacementPath(path);
  std::wstring wide_temp = WidePath(temp);
  // Never written through whatever stands under the name.
  if (!DeleteFileW(wide_temp.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    Fail(GetLastError(), Op::kDelete, "delete", temp);
  }
  // Not among the written handles: Sync flushes it, and a failure removes it unflushed.
  HANDLE h = CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         (keep != 0 ? keep : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(GetLastError(), Op::kOpen, "create", temp);
  File f;
  f.fd_ = Owned(h);
  f.path_ = temp;
  f.temp_ = TemporaryName(temp);
  return f;
}

void File::Sync() {
  if (FlushFileBuffers(AsHandle(fd_.get()))) return;
  DWORD err = GetLastError();
  // A flush that fails without saying why found no room for the delayed data.
  Fail(err == 0 ? ERROR_DISK_FULL : err, Op::kWrite, "sync", path_);
}

void File::RenameOver(const std::string& path) {
  // MOVEFILE_WRITE_THROUGH: the rename is on the disk when the call returns.
  if (!MoveFileExW(WidePath(temp_.path()).c_str(), WidePath(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail(GetLastError(), Op::kWrite, "rename", path_);
  }
  temp_.Keep();
}

// ---- Flushing, and which file or directory a name is ----

void SyncFileSystems(const std::vector<std::string>& dirs) {
  for (const auto& dir : dirs) {
    std::string d = dir.empty() ? "." : dir;
    DWORD a = GetFileAttributesW(WidePath(d).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) Fail(GetLastError(), Op::kOpen, "sync", d);
  }
  // The files written and still open; those closed were flushed as they were closed.
  for (HANDLE h : Written()) {
    if (!Flush(h)) Fail(GetLastError(), Op::kWrite, "sync", dirs.empty() ? "." : dirs.front());
  }
}

bool SameFile(std::string_view a, std::string_view b) {
  std::string rb = ResolveFile(b);
  if (rb.empty()) return false;
  std::string ra = ResolveFile(a);
  FileId ia, ib;
  return !ra.empty() && RegularFileId(rb, &ib) && RegularFileId(ra, &ia) && ia == ib;
}

Entry FindEntry(std::string_view path) {
  Entry e;
  std::string given(path);
  e.path = given;
  if (DeviceName(SplitAtLastSep(given).name)) {
    e.kind = Entry::kOther;
    return e;
  }
  HANDLE h = OpenForInfo(given);
  if (h == INVALID_HANDLE_VALUE) return e;
  Identity id;
  DWORD attributes = 0;
  bool file = NormalFileHandle(h, &id, &attributes);
  CloseHandle(h);
  if (!file) {
    e.kind = Entry::kOther;
    return e;
  }
  std::string real = ResolveFile(given);
  e.kind = Entry::kFile;
  if (!real.empty()) e.path = real;
  e.writable = !(attributes & FILE_ATTRIBUTE_READONLY);
  e.device = id.volume;
  e.inode = id.index;
  return e;
}

namespace {

// The identity of the directory (`directory`) or the file that is no reparse point under
// `path`, and its size when `size` is given. A directory is followed where it is a symlink or a
// junction, as a configured directory may be one; a file never is.
bool IdentityOf(std::string_view path, bool directory, FileId* id, int64_t* size = nullptr) {
  std::string p = path.empty() ? "." : std::string(path);
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (directory ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(WidePath(p).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  Identity found;
  DWORD attributes = 0;
  LARGE_INTEGER bytes{};
  bool ok =
      HandleInfo(h, &found, &attributes) &&
      (directory ? (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 : (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) &&
      (size == nullptr || GetFileSizeEx(h, &bytes));
  CloseHandle(h);
  if (!ok) return false;
  *id = {found.volume, found.index};
  if (size != nullptr) *size = static_cast<int64_t>(bytes.QuadPart);
  return true;
}

}  // namespace

bool DirectoryId(std::string_view dir, FileId* id) { return IdentityOf(dir, true, id); }

bool RegularFileId(std::string_view path, FileId* id, int64_t* size) {
  return !path.empty() && IdentityOf(path, false, id, size);
}

// ---- Lock ----

Lock::Opened Lock::OpenFile(std::string_view path) {
  path_ = std::string(path);
  fd_.Close();
  if (DeviceName(SplitAtLastSep(path_).name)) return Opened::kNotAFile;
  HANDLE h =
      CreateFileW(WidePath(path_).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // The error stays the last one, for TryAcquire(path) to report.
    DWORD err = GetLastError();
    Opened outcome = SomethingElseThere(path_) ? Opened::kNotAFile : Opened::kCannotCreate;
    SetLastError(err);
    return outcome;
  }
  if (!NormalFileHandle(h, nullptr, nullptr)) {
    CloseHandle(h);
    return Opened::kNotAFile;
  }
  fd_ = Owned(h);
  return Opened::kOpen;
}

namespace {

// Locks the first byte of the lock file; false when another process holds it and `wait` is
// false.
bool LockByte(HANDLE h, bool wait, const std::string& path) {
  OVERLAPPED at{};
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(h, flags, 0, 1, 0, &at)) return true;
  DWORD err = GetLastError();
  if (!wait && (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)) return false;
  Fail(err, Op::kOpen, "lock", path);
}

}  // namespace

bool Lock::TryAcquire() { return LockByte(AsHandle(fd_.get()), false, path_); }

void Lock::Acquire() { LockByte(AsHandle(fd_.get()), true, path_); }

// A directory cannot be locked here: the caller locks a file elsewhere.
Lock::Directory Lock::TryAcquireDirectory(std::string_view) { return Directory::kUnsupported; }

}  // namespace os
