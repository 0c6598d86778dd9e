// Deleting files on Windows: by name, and the placed files that a run deletes once what was
// written for them is on the disk.
#include "base/fatal.h"
#include "os/os.h"
#include "os/os_win32_internal.h"

namespace os {
using namespace internal;

namespace {

// Deletes the file open as `h` through that very handle, and closes it.
void DeleteThrough(HANDLE h, const std::string& name) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  BOOL ok = SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) Fail(err, Op::kDelete, "delete", name);
}

// True when the handle is open on the file `id`, that is no directory or reparse point and, when
// `changed` is given, was last changed then.
bool IsFile(HANDLE h, const FileId& id, int64_t changed = 0) {
  Identity found;
  DWORD attributes = 0;
  return HandleInfo(h, &found, &attributes) &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
         found.volume == id.device && found.index == id.inode &&
         (changed == 0 || found.changed == changed);
}

// Deletes the normal file `real` through a handle whose type was tested first, so that a symlink
// or directory put in its place in between is never what goes.
void DeleteChecked(const std::string& real) {
  HANDLE h =
      CreateFileW(WidePath(real).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(GetLastError(), Op::kDelete, "delete", real);
  DWORD attributes = 0;
  if (!HandleInfo(h, nullptr, &attributes) ||
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) ||
      GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    Fatal(kAccessDenied, "delete", real,
          (attributes & FILE_ATTRIBUTE_READONLY) &&
                  !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
              ? kReadOnlyReason
              : kNotAFileReason);
  }
  DeleteThrough(h, real);
}

// The DOS number for a name that no search finds: 3 when its directory is missing, 2 when
// nothing is there, 5 when something is there that is not a normal file.
int NotFoundError(std::string_view path) {
  SplitName split = SplitAtLastSep(path);
  if (!split.dir.empty()) {
    DWORD a = GetFileAttributesW(WidePath(split.dir).c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return kPathNotFound;
  }
  DWORD a = GetFileAttributesW(WidePath(path).c_str());
  return a == INVALID_FILE_ATTRIBUTES ? kFileNotFound : kAccessDenied;
}

}  // namespace

void DeleteFile(std::string_view path) {
  std::string real = ResolveFile(path);
  if (real.empty()) Fatal(NotFoundError(path), "delete", path);
  DeleteChecked(real);
}

FoundFile internal::FindFileToDelete(std::string_view path) { return {ResolveFile(path), false}; }

void internal::DeleteFoundFile(const FoundFile& found) { DeleteChecked(found.path); }

int internal::PutBack(const std::string& held, const std::string& path) {
  if (MoveFileExW(WidePath(held).c_str(), WidePath(path).c_str(), 0)) return 0;
  DWORD err = GetLastError();
  if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) return static_cast<int>(err);
  // Another file has been renamed over the name meanwhile: it replaces the one held, as it
  // would have done had the name not been moved aside. A directory is never removed.
  DWORD a = GetFileAttributesW(WidePath(held).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(WidePath(held).c_str());
  }
  return 0;
}

HeldFile HoldForDelete(std::string_view path_in, FileId id) {
  std::string path(path_in);
  SplitName split = SplitAtLastSep(path);
  std::string held = Join(split.dir, HeldFileName(split.name));
  // A name held earlier in this run and given to a newer file since is replaced: that file is
  // placed as well, and deleted anyway.
  if (!MoveFileExW(WidePath(path).c_str(), WidePath(held).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    // No room for the hidden name: the file stays under its own, and is deleted there.
    if (err == ERROR_FILENAME_EXCED_RANGE) return {path, id};
    Fail(err, Op::kDelete, "delete", path);
  }
  HANDLE h = OpenForInfo(held);
  bool same = h != INVALID_HANDLE_VALUE && IsFile(h, id);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (same) return {held, id};
  // Another file was renamed over the name since it was looked at: it goes back, and stays.
  int err = PutBack(held, path);
  if (err != 0) Fail(static_cast<DWORD>(err), Op::kDelete, "delete", path);
  return {};
}

// Each file is opened without sharing the right to delete or rename it, so that nothing can be
// renamed over it while it is looked at, compared with the file meant and deleted through that
// very handle.
void DeleteHeld(const std::vector<HeldFile>& files) {
  for (const HeldFile& file : files) {
    HANDLE h = CreateFileW(WidePath(file.path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) continue;
      Fail(err, Op::kDelete, "delete", NameBeforeHeld(file.path));
    }
    if (!IsFile(h, file.id, file.changed)) {
      // A newer file under the name, one written again in place, or a directory: it stays.
      CloseHandle(h);
      continue;
    }
    DeleteThrough(h, NameBeforeHeld(file.path));
  }
}

}  // namespace os
