// What keeps files whole across kills and power cuts on Windows: replacing a whole file through
// a temporary file and a rename, flushing, and the removal of the temporary files and
// directories that runs which are gone left behind.
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_win32_internal.h"

namespace os {
using namespace internal;

namespace {

constexpr const char kPrefix[] = ".kobrim-";
// Deeper than any archiver makes; a tree deeper than this is left for the operator.
constexpr int kMaxDepth = 32;

std::string WorkDirName() {
  return std::string(kPrefix) + std::to_string(GetCurrentProcessId()) + ".d";
}

// Removes `path` with everything below it, never through a link: a reparse point (a link or a
// junction) is removed itself, never entered.
void RemoveTree(const std::string& path, int depth) {
  std::wstring wide = WidePath(path);
  DWORD a = GetFileAttributesW(wide.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(wide.c_str());
    return;
  }
  if (!(a & FILE_ATTRIBUTE_REPARSE_POINT) && depth < kMaxDepth) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(WidePath(path + "\\*").c_str(), FindExInfoBasic, &data,
                                FindExSearchNameMatch, nullptr, 0);
    if (h != INVALID_HANDLE_VALUE) {
      std::vector<std::wstring> names;
      do {
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) {
          names.emplace_back(data.cFileName);
        }
      } while (FindNextFileW(h, &data));
      FindClose(h);
      for (const auto& n : names) {
        bool ok;
        std::string narrow = Narrow(n, &ok);
        if (ok) RemoveTree(path + "\\" + narrow, depth + 1);
      }
    }
  }
  RemoveDirectoryW(wide.c_str());
}

// The process id in a temporary name ".kobrim-<id>.tmp" or ".kobrim-<id>.d", or 0.
DWORD TemporaryOwner(const std::string& name) {
  if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return 0;
  const char* digits = name.c_str() + sizeof kPrefix - 1;
  if (*digits < '0' || *digits > '9') return 0;
  char* end = nullptr;
  unsigned long pid = std::strtoul(digits, &end, 10);
  if (pid == 0 || pid > 0xFFFFFFFFul) return 0;
  if (std::strcmp(end, ".tmp") != 0 && std::strcmp(end, ".d") != 0) return 0;
  return static_cast<DWORD>(pid);
}

// True unless the process is known to be gone: one that cannot be looked at (another user's)
// counts as alive.
bool ProcessAlive(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (h == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return alive;
}

}  // namespace

void ReplaceFileContents(std::string_view path_in, std::string_view data) {
  std::string path(path_in);
  SplitName split = SplitAtLastSep(path);
  std::wstring wide = WidePath(path);
  DWORD old = GetFileAttributesW(wide.c_str());
  if (old == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) Fail(err, Op::kOpen, "open", path);
  } else if ((old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                     FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)) ||
             DeviceName(split.name)) {
    Fatal(kAccessDenied, "replace", path,
          (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                  FILE_ATTRIBUTE_DEVICE)) || DeviceName(split.name)
              ? kNotAFileReason
              : kReadOnlyReason);
  }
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
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  HANDLE h = CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(GetLastError(), Op::kOpen, "create", temp);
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
    DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(h, data.data() + done, want, &put, nullptr)) {
      fail(GetLastError(), Op::kWrite, "write");
    }
    if (put == 0) fail(0, Op::kWrite, "write");
    done += put;
  }
  if (!FlushFileBuffers(h)) fail(GetLastError(), Op::kWrite, "sync");
  CloseHandle(h);
  if (!MoveFileExW(wide_temp.c_str(), wide.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD err = GetLastError();
    DeleteFileW(wide_temp.c_str());
    Fail(err, Op::kWrite, "rename", temp);
  }
}

void RemoveTemporaryOf(std::string_view path_in) {
  std::string path(path_in);
  SplitName split = SplitAtLastSep(path);
  DeleteFileW(WidePath(Join(split.dir, "." + split.name + ".tmp")).c_str());
}

void RemoveStaleTemporaries(std::string_view dir) {
  std::string d(dir);
  std::string prefix = d.empty() ? std::string() : (IsSep(d.back()) ? d : d + "\\");
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW(WidePath(prefix + ".kobrim-*").c_str(), FindExInfoBasic, &data,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> stale;
  DWORD self = GetCurrentProcessId();
  do {
    bool ok;
    std::string name = Narrow(data.cFileName, &ok);
    if (!ok) continue;
    DWORD pid = TemporaryOwner(name);
    // A run that is still alive (another inbound's run placing into the same area) keeps its
    // file; only the files of runs that are gone are removed.
    if (pid == 0 || pid == self || ProcessAlive(pid)) continue;
    stale.push_back(name);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  for (const auto& name : stale) RemoveTree(prefix + name, 0);
}

std::string MakeWorkDirectory() {
  std::string name = WorkDirName();
  // Left by a run that had this process id and is gone.
  RemoveTree(name, 0);
  if (!CreateDirectoryW(WidePath(name).c_str(), nullptr)) {
    Fail(GetLastError(), Op::kOpen, "create", name);
  }
  return name;
}

void RemoveWorkDirectory(std::string_view dir) {
  if (dir.empty()) return;
  RemoveTree(std::string(dir), 0);
}

std::string PathFromWorkDirectory(std::string_view path) {
  std::string p(path);
  bool absolute = (!p.empty() && (p[0] == '\\' || p[0] == '/')) || (p.size() > 1 && p[1] == ':');
  return absolute ? p : Join("..", p);
}

}  // namespace os
