// Moving a file aside and writing a new file, never over an existing name, on Windows:
// MoveFileExW without replacing, which copies across volumes and removes the source only
// after a complete copy.
#include <algorithm>

#include "os/os.h"
#include "os/os_win32_internal.h"

namespace os {
using namespace internal;

namespace {

// Puts a system error into words for the caller's message. A code without a phrase keeps its
// number, so 87 gives "Windows error 87".
std::string Why(DWORD err) {
  switch (err) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return "the disk is full";
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
      return "it may not be written";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "it does not exist";
    default:
      return "Windows error " + std::to_string(err);
  }
}

// A name already in use is an outcome of its own, not a failure: `why` is then left untouched, and
// it may be null when the caller wants no reason.
Aside Failed(DWORD err, std::string* why) {
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return Aside::kTaken;
  if (why) *why = Why(err);
  return Aside::kFailed;
}

// A name whose attributes cannot be read for whatever reason counts as absent, so this is only an
// early test; the moves below, made without the replace flag, still refuse a name that exists.
bool Present(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

Aside MoveAside(std::string_view from, std::string_view to, std::string* why) {
  std::wstring wide_from = WidePath(from), wide_to = WidePath(to);
  DWORD a = GetFileAttributesW(wide_from.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return Failed(GetLastError(), why);
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    // No call failed here, so an error is supplied: the caller reads "it may not be written".
    return Failed(ERROR_ACCESS_DENIED, why);
  }
  if (Present(wide_to)) return Aside::kTaken;
  if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                  MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    return Aside::kDone;
  }
  return Failed(GetLastError(), why);
}

// The data is written and flushed under a temporary name in the same directory, then renamed, so
// `path` never shows half a file.
Aside WriteNewFile(std::string_view path, std::string_view data, std::string* why,
                   std::string_view /*mode_of*/) {
  std::wstring wide = WidePath(path);
  if (Present(wide)) return Aside::kTaken;
  SplitName split = SplitAtLastSep(path);
  std::string temp = Join(split.dir, OwnName(".new"));
  std::wstring wide_temp = WidePath(temp);
  DeleteFileW(wide_temp.c_str());  // left by a run of this process id that is gone
  HANDLE h = CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(GetLastError(), why);
  DWORD err;
  WriteSome(h, data.data(), data.size(), &err);
  if (err == ERROR_SUCCESS && !FlushFileBuffers(h)) err = GetLastError();
  // The handle shares nothing, so the rename below would fail while it is open.
  CloseHandle(h);
  if (err == ERROR_SUCCESS &&
      !MoveFileExW(wide_temp.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH)) {
    err = GetLastError();
  }
  if (err == ERROR_SUCCESS) return Aside::kDone;
  // Also reached when the name was taken meanwhile; `err` was saved before this call can change
  // the last error.
  DeleteFileW(wide_temp.c_str());
  return Failed(err, why);
}

// Writes straight under the final name without a flush, so a partial file can be seen meanwhile.
Aside CreateUnflushed(std::string_view path, std::string_view data, std::string* why) {
  std::wstring wide = WidePath(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(GetLastError(), why);
  DWORD err;
  WriteSome(h, data.data(), data.size(), &err);
  // A failed close counts only if the write succeeded, which keeps the first error.
  if (!CloseHandle(h) && err == ERROR_SUCCESS) err = GetLastError();
  if (err == ERROR_SUCCESS) return Aside::kDone;
  // CREATE_NEW succeeded, so the file removed is the one made here.
  DeleteFileW(wide.c_str());
  return Failed(err, why);
}

}  // namespace os
