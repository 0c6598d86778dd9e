// The removal of the temporary files and directories that runs which are gone left behind, and
// the run's private directory, on Windows.
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_win32_internal.h"

namespace os {
using namespace internal;

namespace {

// Deeper than any archiver makes; a tree deeper than this is left for the operator.
constexpr int kMaxDepth = 32;

// Removes `path` with everything below it, never through a symlink: a reparse point (a symlink or a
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

}  // namespace

bool internal::RunAlive(unsigned long pid, const std::string& /*path*/) {
  HANDLE h =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return alive;
}

void RemoveStaleTemporaries(std::string_view dir, std::vector<std::string>* kept, bool locked) {
  std::string d(dir);
  std::string prefix = d.empty() ? std::string() : (IsSep(d.back()) ? d : d + "\\");
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW(WidePath(prefix + ".kobrim-*").c_str(), FindExInfoBasic, &data,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return;
  Leftovers found;
  do {
    bool ok;
    std::string name = Narrow(data.cFileName, &ok);
    if (!ok) continue;
    SortLeftover(d, name, locked, &found, kept);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  for (const auto& name : found.stale) RemoveTree(prefix + name, 0);
  // A file held to be deleted by a run that ended in between may be a newer delivery: it goes
  // back under its name (when it was the placed file after all, its TIC file is still there and
  // places it again).
  for (const auto& [name, original] : found.held) PutBack(prefix + name, prefix + original);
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
