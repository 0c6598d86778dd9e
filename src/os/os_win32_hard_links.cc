// Hard links and the private directory that holds the second names of KoBrim's list files.
#include <windows.h>

#include <string>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_win32_internal.h"

namespace os {
using namespace internal;

// Only a taken name or a link the system cannot make comes back as a result; any other error
// leaves through Fail, which throws.
HardLinked HardLinkFile(std::string_view existing, std::string_view second_name) {
  if (CreateHardLinkW(WidePath(second_name).c_str(), WidePath(existing).c_str(), nullptr)) {
    return HardLinked::kLinked;
  }
  DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return HardLinked::kExists;
  // Covers a file system without hard links, names on two volumes, and a file already at its link
  // limit (1024 on NTFS).
  if (err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED || err == ERROR_NOT_SAME_DEVICE ||
      err == ERROR_TOO_MANY_LINKS) {
    return HardLinked::kUnsupported;
  }
  Fail(err, Op::kOpen, "link", std::string(second_name));
}

bool EnsurePrivateDirectory(std::string_view path) {
  std::wstring wide = WidePath(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  DWORD err = GetLastError();
  if (err != ERROR_ALREADY_EXISTS) Fail(err, Op::kOpen, "create", std::string(path));
  // These attributes describe the entry itself, not a link's target, so a junction or directory
  // symlink shows its reparse bit and yields false, as a plain file does.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

void SyncDirectoryEntries(std::string_view) {}

}  // namespace os
