// Replacing a whole file through a temporary file and a rename.
#include <algorithm>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_win32_internal.h"

namespace os {
using namespace internal;

// The data goes into a sibling temporary file, is flushed, and only then renamed over `path_in`,
// so a failure before the rename leaves the old contents in place.
void ReplaceFileContents(std::string_view path_in, std::string_view data) {
  std::string path(path_in);
  SplitName split = SplitAtLastSep(path);
  std::wstring wide = WidePath(path);
  DWORD old = GetFileAttributesW(wide.c_str());
  if (old == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    // Only a missing file may pass; a missing directory gives ERROR_PATH_NOT_FOUND and fails here,
    // before anything is created.
    if (err != ERROR_FILE_NOT_FOUND) Fail(err, Op::kOpen, "open", path);
  } else if ((old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                     FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)) ||
             DeviceName(split.name)) {
    Fatal(
        kAccessDenied, "replace", path,
        (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ||
                DeviceName(split.name)
            ? kNotAFileReason
            : kReadOnlyReason);
  }
  // Same directory as the target, because MoveFileExW without MOVEFILE_COPY_ALLOWED cannot move
  // between volumes.
  std::string temp = Join(split.dir, "." + split.name + ".tmp");
  std::wstring wide_temp = WidePath(temp);
  // A leftover of a killed run goes first: the new file is created afresh, never written
  // through whatever stands under the name.
  if (!DeleteFileW(wide_temp.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    Fail(GetLastError(), Op::kDelete, "delete", temp);
  }
  DWORD attributes = old == INVALID_FILE_ATTRIBUTES
                         ? FILE_ATTRIBUTE_NORMAL
                         : (old & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  // A plain file has just FILE_ATTRIBUTE_NORMAL (0x80), which the mask above turns into 0.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  HANDLE h = CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(GetLastError(), Op::kOpen, "create", temp);
  // `err` is taken by value before CloseHandle can change the last error; the handle, opened
  // without sharing, must be closed before the delete can work.
  auto fail = [&](DWORD err, Op op, const char* what) {
    CloseHandle(h);
    DeleteFileW(wide_temp.c_str());
    if (err == 0 || err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) {
      Fatal(kDiskWrite, what, temp, "no space left on device");
    }
    Fail(err, op, what, temp);
  };
  size_t done = 0;
  while (done < data.size()) {
    // WriteFile counts in a DWORD, so each request is capped at 1 GiB: 2.5 GiB asks for 1, 1 and
    // 0.5.
    DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(h, data.data() + done, want, &put, nullptr)) {
      fail(GetLastError(), Op::kWrite, "write");
    }
    // Success with no bytes written would loop forever; error 0 is reported as a full disk.
    if (put == 0) fail(0, Op::kWrite, "write");
    done += put;
  }
  if (!FlushFileBuffers(h)) fail(GetLastError(), Op::kWrite, "sync");
  // The rename would meet a sharing violation while this handle is open.
  CloseHandle(h);
  if (!MoveFileExW(wide_temp.c_str(), wide.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD err = GetLastError();
    DeleteFileW(wide_temp.c_str());
    Fail(err, Op::kWrite, "rename", temp);
  }
}

// The name must be built exactly as in ReplaceFileContents: "a.txt" gives ".a.txt.tmp". The result
// is ignored, so a missing file is no error.
void RemoveTemporaryOf(std::string_view path_in) {
  std::string path(path_in);
  SplitName split = SplitAtLastSep(path);
  DeleteFileW(WidePath(Join(split.dir, "." + split.name + ".tmp")).c_str());
}

}  // namespace os
