// Names the DOS way on Windows: the file system resolves the case of a name, searches list a
// directory and match DOS wildcards themselves (so that short 8.3 aliases never match), in a
// stable order; code page 437 and long paths; error numbers.
#include <algorithm>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_win32_internal.h"

namespace os {
namespace internal {

int MapError(DWORD err, Op op) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return kAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      if (op == Op::kWrite) return kDiskWrite;
      break;
    default:
      break;
  }
  return OtherErrorNumber(op);
}

[[noreturn]] void Fail(DWORD err, Op op, const char* what, const std::string& path) {
  Fatal(MapError(err, op), what, path, ErrorWords(err));
}

[[noreturn]] void FailLastError(Op op, const char* what, const std::string& path) {
  Fail(GetLastError(), op, what, path);
}

std::string ErrorWords(DWORD err) {
  // Fixed words, not FormatMessage: that speaks the system's language, and the log is read
  // with the manual at hand.
  switch (err) {
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_WRITE_PROTECT:
      return "read-only file system (the medium is write-protected)";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left on device";
    case ERROR_NOT_ENOUGH_QUOTA:
      return "disk quota exceeded";
    case ERROR_FILE_TOO_LARGE:
      return "file too large";
    case ERROR_FILE_NOT_FOUND:
      return "no such file or directory";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return "no such directory";
    case ERROR_DIRECTORY:
      return "not a directory";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "too many open files";
    case ERROR_SHARING_VIOLATION:
      return "the file is in use by another program";
    case ERROR_LOCK_VIOLATION:
      return "part of the file is locked by another program";
    case ERROR_FILENAME_EXCED_RANGE:
      return "file name too long";
    case ERROR_INVALID_NAME:
      return "invalid file name";
    case ERROR_NOT_READY:
      return "device not ready";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return "broken pipe";
    case ERROR_INVALID_HANDLE:
      return "bad file descriptor";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "file exists";
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
      return "input/output error";
    default:
      return "Windows error " + std::to_string(err);
  }
}

namespace {
DWORD g_write_stop = 0;
bool g_write_stopped = false;
}  // namespace

void NoteWriteStop(DWORD err) {
  g_write_stop = err;
  g_write_stopped = true;
}

std::wstring Widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(437, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(437, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view s, bool* ok) {
  if (ok) *ok = true;
  if (s.empty()) return {};
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, s.data(), static_cast<int>(s.size()),
                              nullptr, 0, nullptr, &lossy);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, s.data(), static_cast<int>(s.size()), out.data(),
                      n, nullptr, &lossy);
  if (ok && lossy) *ok = false;
  return out;
}

std::wstring WidePath(std::string_view path) {
  std::wstring wide = Widen(path);
  // Directories take 12 characters less than files (room for an 8.3 name), so the plain form
  // is left a little early.
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

SplitName SplitAtLastSep(std::string_view path) {
  size_t cut = path.find_last_of("\\/:");
  if (cut == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, cut + 1)), std::string(path.substr(cut + 1))};
}

bool DeviceName(std::string_view name) {
  std::string base = Fold(name.substr(0, name.find('.')));
  while (!base.empty() && (base.back() == ' ')) base.pop_back();
  if (base == "CON" || base == "NUL" || base == "AUX" || base == "PRN" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
         base[3] >= '0' && base[3] <= '9';
}

bool Acceptable(const DirEntry& e, Attr attr) {
  if (Hidden(e.name) || DeviceName(e.name)) return false;
  const DWORD never = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_HIDDEN |
                      FILE_ATTRIBUTE_SYSTEM;
  if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A configured directory may be a junction or a directory symlink; the files in it are never
    // reached through one.
    if (attr != Attr::kDirectory) return false;
    return !(e.attributes & (never & ~FILE_ATTRIBUTE_REPARSE_POINT));
  }
  return !(e.attributes & never);
}

bool Older(const DirEntry& a, const DirEntry& b) {
  if (a.mtime != b.mtime) return a.mtime < b.mtime;
  return a.name < b.name;
}

namespace {

uint64_t Ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Calls f(entry) for each entry the system finds for `wide_pattern` that has a narrow name,
// until f returns true; returns whether it did. `flags` are FindFirstFileExW's additional ones.
template <class F>
bool AnyEntry(const std::wstring& wide_pattern, DWORD flags, F f) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW(wide_pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                              nullptr, flags);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    bool ok;
    DirEntry e;
    e.name = Narrow(data.cFileName, &ok);
    if (!ok || e.name == "." || e.name == "..") continue;
    e.attributes = data.dwFileAttributes;
    e.mtime = Ticks(data.ftLastWriteTime);
    found = f(std::move(e));
  } while (!found && FindNextFileW(h, &data));
  FindClose(h);
  return found;
}

std::string DirPrefix(const std::string& dir) {
  if (dir.empty()) return {};
  return IsSep(dir.back()) ? dir : dir + "\\";
}

// Every entry of `dir` matching the wildcard `pattern`, of the kind looked for, oldest first.
std::vector<DirEntry> ScanDirectory(const std::string& dir, std::string_view pattern, Attr attr) {
  std::vector<DirEntry> out;
  AnyEntry(WidePath(DirPrefix(dir) + "*"), FIND_FIRST_EX_LARGE_FETCH, [&](DirEntry e) {
    if (WildcardMatch(pattern, e.name) && Acceptable(e, attr)) out.push_back(std::move(e));
    return false;
  });
  std::sort(out.begin(), out.end(), Older);
  return out;
}

std::vector<DirEntry> Search(std::string_view pattern, Attr attr) {
  SplitName split = SplitAtLastSep(pattern);
  std::vector<DirEntry> out;
  if (split.name.empty() || split.name == "." || split.name == "..") {
    // A directory named by a path that ends in a separator or a dot entry.
    if (attr != Attr::kDirectory) return out;
    std::string path(pattern);
    DWORD a = GetFileAttributesW(WidePath(path).c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
      out.push_back({split.name, a, 0});
    }
    return out;
  }
  if (!HasWildcard(split.name)) {
    DirEntry e;
    if (LookupName(split.dir, split.name, attr, &e)) out.push_back(std::move(e));
    return out;
  }
  return ScanDirectory(split.dir, split.name, attr);
}

}  // namespace

bool LookupName(const std::string& dir, const std::string& name, Attr attr, DirEntry* out) {
  if (!PlainName(name) || Hidden(name) || DeviceName(name)) return false;
  if (name.find_first_of("\\/:") != std::string::npos) return false;
  std::wstring wide_name = Widen(name);
  return AnyEntry(WidePath(DirPrefix(dir) + name), FIND_FIRST_EX_LARGE_FETCH, [&](DirEntry e) {
    // The system also matches a short 8.3 alias; only the real name counts.
    if (!Acceptable(e, attr)) return false;
    std::wstring real = Widen(e.name);
    if (CompareStringOrdinal(real.c_str(), static_cast<int>(real.size()), wide_name.c_str(),
                             static_cast<int>(wide_name.size()), TRUE) != CSTR_EQUAL) {
      return false;
    }
    *out = std::move(e);
    return true;
  });
}

std::string ResolveFile(std::string_view path) { return Resolve(path, Attr::kFile); }

HANDLE OpenForInfo(const std::string& path) {
  return CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool HandleInfo(HANDLE h, Identity* id, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  if (id) {
    id->volume = info.dwVolumeSerialNumber;
    id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id->hard_links = static_cast<uint32_t>(info.nNumberOfLinks);
    id->changed =
        static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                             info.ftLastWriteTime.dwLowDateTime);
  }
  if (attributes) *attributes = info.dwFileAttributes;
  return true;
}

}  // namespace internal

using namespace internal;

std::string WriteStopReason() {
  if (!internal::g_write_stopped) return "";
  return ErrorWords(internal::g_write_stop);
}

std::vector<std::string> FindFiles(std::string_view pattern, Attr attr) {
  std::vector<std::string> names;
  for (auto& e : Search(pattern, attr)) names.push_back(std::move(e.name));
  return names;
}

std::vector<std::string> FindFiles(std::string_view pattern, Attr attr, ScanError* error) {
  *error = ScanError{};
  SplitName split = SplitAtLastSep(pattern);
  if (!split.name.empty() && HasWildcard(split.name)) {
    // The directory opened once on its own: a search that cannot start says why.
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(WidePath(DirPrefix(split.dir) + "*").c_str(), FindExInfoBasic,
                                &data, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND && err != ERROR_DIRECTORY) {
        error->code = MapError(err, Op::kOpen);
        error->reason = ErrorWords(err);
      }
      return {};
    }
    FindClose(h);
  }
  return FindFiles(pattern, attr);
}

bool Exists(std::string_view pattern, Attr attr) {
  SplitName split = SplitAtLastSep(pattern);
  if (split.name.empty() || split.name == "." || split.name == ".." || !HasWildcard(split.name)) {
    return !Search(pattern, attr).empty();
  }
  // A wildcard only asks whether anything matches: the system is asked only for the names that
  // begin with the pattern's letters before its first wildcard, and the first entry that
  // matches (by its real name, never a short alias) and is of the kind looked for ends the
  // search; nothing is collected or sorted.
  std::string prefix = split.name.substr(0, split.name.find_first_of("*?"));
  return AnyEntry(WidePath(DirPrefix(split.dir) + prefix + "*"), 0, [&](const DirEntry& e) {
    return WildcardMatch(split.name, e.name) && Acceptable(e, attr);
  });
}

// One directory cannot hold two names that differ in case only, so the file of exactly this
// name is the normal file the file system finds under it.
bool ExistsExactly(std::string_view path) {
  SplitName split = SplitAtLastSep(path);
  if (!PlainName(split.name)) return false;
  DirEntry e;
  return LookupName(split.dir, split.name, Attr::kFile, &e);
}

std::string Resolve(std::string_view path, Attr attr) {
  SplitName split = SplitAtLastSep(path);
  auto found = Search(path, attr);
  if (found.empty()) return {};
  if (split.name.empty() || split.name == "." || split.name == "..") return std::string(path);
  // Only the name is replaced: the directory part stays exactly as given.
  return std::string(path.substr(0, path.size() - split.name.size())) + found.front().name;
}

std::string SearchDirList(std::string_view name, std::string_view dir_list) {
  for (const auto& dir : SplitList(dir_list, ';')) {
    std::string d = dir == "." ? "" : dir;
    DirEntry e;
    if (LookupName(d, std::string(name), Attr::kFile, &e)) {
      return d.empty() ? e.name : Join(d, e.name);
    }
  }
  return {};
}

}  // namespace os
