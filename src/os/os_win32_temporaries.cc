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
void RemoveTreeAt(const std::string& path, int depth) {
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
        if (ok) RemoveTreeAt(path + "\\" + narrow, depth + 1);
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

std::vector<std::string> internal::OwnNamesIn(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW(WidePath(Join(dir, std::string(kOwnPrefix) + "*")).c_str(),
                              FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    bool ok;
    std::string name = Narrow(data.cFileName, &ok);
    if (ok) names.push_back(std::move(name));
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return names;
}

void internal::RemoveTree(const std::string& path) { RemoveTreeAt(path, 0); }

void internal::MakeRunDirectory(const std::string& name) {
  if (!CreateDirectoryW(WidePath(name).c_str(), nullptr)) {
    Fail(GetLastError(), Op::kOpen, "create", name);
  }
}

std::string PathFromWorkDirectory(std::string_view path) {
  std::string p(path);
  bool absolute = (!p.empty() && (p[0] == '\\' || p[0] == '/')) || (p.size() > 1 && p[1] == ':');
  return absolute ? p : Join("..", p);
}

}  // namespace os
