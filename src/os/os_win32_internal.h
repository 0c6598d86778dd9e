// What the Windows files of the OS layer share among themselves. Included by os_win32*.cc only;
// the rest of the program sees os.h.
//
// Names: every narrow text of the program is taken as code page 437, the character set that
// DOS-era TIC files, descriptions and configurations carry; it is turned into UTF-16 for the
// wide API (all 256 bytes map), and names the system gives back are turned into code page 437
// again. A name that code page 437 cannot hold has no narrow spelling: searches leave it out.
// Paths of MAX_PATH characters and more are handed to the system as "\\?\" paths.
#ifndef KOBRIM_OS_OS_WIN32_INTERNAL_H_
#define KOBRIM_OS_OS_WIN32_INTERNAL_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h names its A/W pairs by macros; the layer calls the W forms by name, and these
// spellings are os.h's own.
#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef MoveFile
#undef RemoveDirectory
#undef ReplaceFile

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "os/os_common.h"

namespace os {
namespace internal {

// Throws FatalError with the DOS number for Windows error `err` of operation `op` on `path`.
[[noreturn]] void Fail(DWORD err, Op op, const char* what, const std::string& path);
// The DOS number for Windows error `err` of operation `op`.
int MapError(DWORD err, Op op);
// Windows error `err` in words, lower case and the same on every system language: "permission
// denied", "no space left on device".
std::string ErrorWords(DWORD err);
// Remembers Windows error `err` as the reason a write stopped short.
void NoteWriteStop(DWORD err);
// Writes as much of `data` through `h` as the medium takes: the bytes written, and in *err 0 when
// that is all of them, else the error that stopped it (ERROR_DISK_FULL for a write that took
// nothing). No shared state: it may run on a thread of its own.
size_t WriteSome(HANDLE h, const char* data, size_t size, DWORD* err);

// Code page 437 to UTF-16 and back. Narrow() sets *ok to false (when given) for a text that
// code page 437 cannot hold.
std::wstring Widen(std::string_view s);
std::string Narrow(std::wstring_view s, bool* ok = nullptr);
// `path` as the wide API takes it: widened, and made a "\\?\" path when it is too long for the
// plain form.
std::wstring WidePath(std::string_view path);

struct SplitName {
  std::string dir;   // "" for the current directory; keeps its trailing separator
  std::string name;  // last component
};
// A path split after its last "\", "/" or ":".
SplitName SplitAtLastSep(std::string_view path);
// True when `name` is a DOS device (CON, NUL, AUX, PRN, COM1-9, LPT1-9, with any extension):
// the system opens the device whatever directory is put before it.
bool DeviceName(std::string_view name);

// One directory entry as a search finds it.
struct DirEntry {
  std::string name;
  DWORD attributes = 0;
  uint64_t mtime = 0;  // 100 ns units
};
// The kinds of entry a search can find: normal files, and directories with kDirectory. Links
// and other reparse points, devices and hidden or system files are never found.
bool Acceptable(const DirEntry& e, Attr attr);
// Oldest first by modification time, ties by name (byte order).
bool Older(const DirEntry& a, const DirEntry& b);
// The entry `name` (no wildcard) of `dir` as the file system resolves it, ignoring case;
// false when there is none of the kind looked for.
bool LookupName(const std::string& dir, const std::string& name, Attr attr, DirEntry* out);
// The path of the normal file `path` names, with its real name; "" when there is none.
std::string ResolveFile(std::string_view path);

// A file's identity: the volume and the file index.
struct Identity {
  uint64_t volume = 0;
  uint64_t index = 0;
  uint32_t hard_links = 1;  // the number of names the file has
  int64_t changed = 0;      // its last write time, for File::changed
};
// Opens `path` to look at it only (not following a reparse point); INVALID_HANDLE_VALUE on
// failure.
HANDLE OpenForInfo(const std::string& path);
// The identity and attributes of an open handle; false when the system cannot tell.
bool HandleInfo(HANDLE h, Identity* id, DWORD* attributes);

}  // namespace internal
}  // namespace os

#endif  // KOBRIM_OS_OS_WIN32_INTERNAL_H_
