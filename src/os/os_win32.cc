// The process and its surroundings on Windows: environment, clock, standard output and the
// console.
#include <cstdlib>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_win32_internal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace os {
namespace internal {

std::string g_exe_dir;

unsigned long ProcessId() { return GetCurrentProcessId(); }

}  // namespace internal

using namespace internal;

std::string GetEnv(std::string_view name) {
  std::wstring wide = Widen(Fold(name.substr(0, 31)));
  DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  value.resize(n);
  return Narrow(value);
}

void SetEnv(std::string_view name, std::string_view value) {
  SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

std::string AbsolutePath(std::string_view path) {
  std::wstring wide = Widen(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::string(path);
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return std::string(path);
  full.resize(n);
  bool ok;
  std::string out = Narrow(full, &ok);
  return ok ? out : std::string(path);
}

DateTime Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

bool StdoutIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The console shows UTF-8 once InitProcess has set its output code page, so the console module
// shows code page 437 text through its UTF-8 table.
bool LocaleIsUtf8() { return StdoutIsTerminal() && GetConsoleOutputCP() == CP_UTF8; }

bool StdoutIsJournal() { return false; }

static void WriteHandle(DWORD which, std::string_view data, bool fatal) {
  HANDLE h = GetStdHandle(which);
  size_t done = 0;
  while (done < data.size()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
    bool valid = h != nullptr && h != INVALID_HANDLE_VALUE;
    bool wrote = valid && WriteFile(h, data.data() + done, want, &put, nullptr);
    if (!wrote || put == 0) {
      DWORD err = !valid ? ERROR_INVALID_HANDLE : !wrote ? GetLastError() : 0;
      if (fatal) {
        Fatal(kDiskWrite, "write", "standard output",
              err == 0 ? "no space left on device" : internal::ErrorWords(err));
      }
      return;
    }
    done += put;
  }
}

void WriteStdout(std::string_view data) { WriteHandle(STD_OUTPUT_HANDLE, data, true); }
void WriteStderr(std::string_view data) { WriteHandle(STD_ERROR_HANDLE, data, false); }

void SleepMilliseconds(int ms) { Sleep(static_cast<DWORD>(ms)); }

// Files are handles, which the system does not count against a small limit.
size_t AllowOpenFiles(size_t wanted) { return wanted; }

namespace {

// The console as it was before InitProcess changed it, put back when the program ends, so that
// the window KoBrim ran in keeps its own code page and mode.
HANDLE g_console = nullptr;
DWORD g_console_mode = 0;
UINT g_console_cp = 0;

void RestoreConsole() {
  if (g_console == nullptr) return;
  SetConsoleMode(g_console, g_console_mode);
  if (g_console_cp != 0) SetConsoleOutputCP(g_console_cp);
}

}  // namespace

bool DiskSpace(std::string_view dir, uint64_t* free, uint64_t* total) {
  ULARGE_INTEGER available, size;
  std::wstring wide = WidePath(dir.empty() ? std::string_view(".") : dir);
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, &size, nullptr)) return false;
  *free = available.QuadPart;
  *total = size.QuadPart;
  return true;
}

bool FileTimeAndSize(std::string_view path, int64_t* seconds, int64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return false;
  }
  uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                   data.ftLastWriteTime.dwLowDateTime;
  // From 100 ns units since 1601 to seconds since 1970.
  *seconds = static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
  *size =
      static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  return true;
}

void InitProcess(const char* /*argv0*/) {
  // No dialog box for a drive without a medium or a crash: a batch run has nobody to answer.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (GetConsoleMode(out, &mode)) {
    g_console = out;
    g_console_mode = mode;
    g_console_cp = GetConsoleOutputCP();
    std::atexit(RestoreConsole);
    // Colours are escape sequences, which a console obeys in virtual-terminal mode; where
    // that mode is missing (before Windows 10) the console module still works, uncoloured
    // sequences aside.
    SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    SetConsoleOutputCP(CP_UTF8);
  }
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) {
      exe.clear();
      break;
    }
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  if (exe.rfind(L"\\\\?\\", 0) == 0) exe.erase(0, 4);
  bool ok;
  std::string narrow = Narrow(exe, &ok);
  size_t cut = narrow.find_last_of("\\/");
  g_exe_dir = ok && cut != std::string::npos ? narrow.substr(0, cut) : std::string();
}

}  // namespace os
