// Children on Windows: finding a program the way DOS does, starting it with CreateProcessW
// (standard input from NUL, only the standard handles inherited) and batch files through the
// command interpreter named by COMSPEC, as on DOS.
#include <algorithm>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_win32_internal.h"

namespace os {
using namespace internal;

namespace {

// An inheritable copy of `h`, or of the null device when `h` is not usable.
HANDLE InheritableCopy(HANDLE h, HANDLE null_device) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) h = null_device;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// The environment for a child: ours, with `first_dir` (when given) put at the start of PATH and
// the adapter directory at its end, so that the command interpreter, running elsewhere, finds
// what ProgramOnPath found. Empty when ours serves as it is.
std::wstring ChildEnvironment(const std::string& first_dir) {
  std::string adapters = AdapterDir();
  if (adapters.empty() && first_dir.empty() &&
      FilteredPath(GetEnv("PATH"), ';') == GetEnv("PATH")) {
    return {};
  }
  std::wstring block;
  bool had_path = false;
  auto path_value = [&](std::wstring value) {
    if (!first_dir.empty()) value = Widen(first_dir) + (value.empty() ? L"" : L";") + value;
    if (!adapters.empty()) {
      if (!value.empty() && value.back() != L';') value += L';';
      value += Widen(adapters);
    }
    return value;
  };
  wchar_t* env = GetEnvironmentStringsW();
  if (env == nullptr) return {};
  for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    if (_wcsnicmp(entry.c_str(), L"PATH=", 5) == 0) {
      had_path = true;
      // Without the directories programs are never taken from: the command interpreter
      // looks along PATH by itself.
      entry = entry.substr(0, 5) + path_value(Widen(FilteredPath(Narrow(entry.substr(5)), ';')));
    }
    block += entry;
    block += L'\0';
  }
  FreeEnvironmentStringsW(env);
  if (!had_path) {
    block += L"PATH=" + path_value(L"");
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Why a program could not be started, by the Windows error of CreateProcessW.
ProgramRun NotStarted(DWORD err) {
  ProgramRun run;
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      run.error = kFileNotFound;
      run.reason = "not found";
      break;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_BAD_FORMAT:
      run.error = 11;  // DOS "invalid format"
      run.reason = "not a program of this system";
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      run.error = 8;  // DOS "insufficient memory"
      run.reason = "not enough memory";
      break;
    case ERROR_ACCESS_DENIED:
      run.error = kAccessDenied;
      run.reason = "access denied";
      break;
    default:
      run.error = kAccessDenied;
      run.reason = "Windows error " + std::to_string(err);
      break;
  }
  return run;
}

// Starts `app` with the command line `cmd`, standard input, output and error from `in`, `out`
// and `err`, the environment `env` (empty: ours) and the directory `dir` (empty: ours), `flags`
// added to the creation flags. Only those standard handles go to the child: no open file of this
// program, above all no half-written copy, leaks into it. False, with the Windows error as the
// last one, when it could not be started.
bool CreateChild(const std::wstring& app, std::wstring cmd, HANDLE in, HANDLE out, HANDLE err,
                 DWORD flags, std::wstring env, const std::wstring& dir, PROCESS_INFORMATION* pi) {
  HANDLE handles[3] = {in, out, err};
  DWORD count = err == out ? 2 : 3;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attr_buf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  bool have_list = InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
                   UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                             count * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  flags |= CREATE_UNICODE_ENVIRONMENT;
  if (have_list) {
    si.lpAttributeList = attrs;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  BOOL ok = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags,
                           env.empty() ? nullptr : env.data(), dir.empty() ? nullptr : dir.c_str(),
                           &si.StartupInfo, pi);
  DWORD error = GetLastError();
  if (have_list) DeleteProcThreadAttributeList(attrs);
  SetLastError(error);
  return ok != 0;
}

// Starts `program` with the command line `"<program>"<command_line>` in `work_dir` ("" for the
// current directory) and waits for it.
ProgramRun Start(const std::string& program, std::string_view command_line,
                 const std::string& work_dir = {}) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE null_device =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                  OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) return NotStarted(GetLastError());
  HANDLE out = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE), null_device);
  HANDLE err = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE), null_device);
  // A program run elsewhere is still found from here first, as the POSIX interpreter finds it
  // (unless programs are not looked for here).
  bool here_first = !work_dir.empty() && ProgramsInCurrentDirectory();
  PROCESS_INFORMATION pi{};
  bool ok = CreateChild(WidePath(program), L"\"" + Widen(program) + L"\"" + Widen(command_line),
                        null_device, out, err, 0,
                        ChildEnvironment(here_first ? AbsolutePath(".") : std::string()),
                        work_dir.empty() ? std::wstring() : WidePath(work_dir), &pi);
  DWORD error = GetLastError();
  for (HANDLE h : {out, err}) {
    if (h != nullptr) CloseHandle(h);
  }
  CloseHandle(null_device);
  if (!ok) return NotStarted(error);
  ProgramRun run;
  // wine starts a program of the host system (a shell script) without handles for it: there
  // is nothing to wait for, and the rest of pi is no handle of this process to close.
  if (pi.hProcess == nullptr) return run;
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  run.exit_code = static_cast<int>(code);
  return run;
}

// One argument of a command line as the C runtime of the program started reads it back: in
// double quotes when it holds a blank, a tab or a quote (or is empty), a quote written as \"
// and the backslashes before a quote doubled; any other argument as it is.
std::wstring CommandLineArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The program of a watched run: a name with a directory part as named, a bare name from the
// directories programs are looked for in; without an extension ".EXE", then ".COM".
std::string FindProgram(const std::string& word) {
  std::vector<std::string> names;
  if (SplitAtLastSep(word).name.find('.') != std::string::npos) {
    names.push_back(word);
  } else {
    names = {word + ".EXE", word + ".COM"};
  }
  if (word.find_first_of("\\/:") != std::string::npos) {
    for (const auto& name : names) {
      std::string found = ResolveFile(name);
      if (!found.empty()) return found;
    }
    return {};
  }
  for (const auto& dir : ProgramDirs(';')) {
    for (const auto& name : names) {
      DirEntry e;
      if (LookupName(dir, name, Attr::kFile, &e)) return AbsolutePath(Join(dir, e.name));
    }
  }
  return {};
}

// Reads what the pipe `h` holds now onto `out`, keeping its last kWatchedOutputKept bytes;
// never waits.
void ReadAvailable(HANDLE h, std::string& out) {
  char buf[4096];
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) || avail == 0) return;
    DWORD n = 0;
    if (!ReadFile(h, buf, std::min<DWORD>(avail, sizeof buf), &n, nullptr) || n == 0) return;
    out.append(buf, n);
    if (out.size() > 2 * kWatchedOutputKept) out.erase(0, out.size() - kWatchedOutputKept);
  }
}

// A job whose processes all end when its last handle is closed; nullptr where none can be
// made.
HANDLE MakeJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// Lets the child `pi`, started held, run in a job of its own until it ends or `timeout_seconds`
// have passed, reading its output from `output` meanwhile; then ends the job and whatever is
// left in it, and puts how it went into `run`. Closes the child's handles.
void Watch(const PROCESS_INFORMATION& pi, HANDLE output, int timeout_seconds, WatchedRun* run) {
  HANDLE job = MakeJob();
  if (job != nullptr && !AssignProcessToJobObject(job, pi.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_seconds) * 1000;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      run->timed_out = true;
      break;
    }
    // Woken at its end at once; meanwhile its output is read every few milliseconds, so that a
    // full pipe never holds it up.
    DWORD waited = WaitForSingleObject(pi.hProcess,
                                       static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)));
    ReadAvailable(output, run->output);
    if (waited != WAIT_TIMEOUT) break;
  }
  // The job goes with it: all of it when it ran too long, else whatever it left.
  if (job != nullptr) TerminateJobObject(job, 1);
  if (run->timed_out) TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, 10000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  run->exit_code = static_cast<int>(code);
  ReadAvailable(output, run->output);
  if (job != nullptr) CloseHandle(job);
  CloseHandle(pi.hProcess);
}

}  // namespace

bool ProgramOnPath(std::string_view name) {
  DirEntry e;
  for (const auto& dir : ProgramDirs(';')) {
    if (LookupName(dir, std::string(name), Attr::kFile, &e)) return true;
  }
  return false;
}

bool internal::EnvIsSet(const char* name) {
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(Widen(name).c_str(), nullptr, 0);
  return n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

bool internal::IsDirectory(const std::string& path) {
  DWORD a = GetFileAttributesW(WidePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

ProgramRun RunProgram(std::string_view program, std::string_view command_line) {
  std::string real = ResolveFile(program);
  if (real.empty()) return NotStarted(ERROR_FILE_NOT_FOUND);
  return Start(real, command_line);
}

int RunBatch(std::string_view batch_file, std::string_view work_dir, int* exit_code) {
  std::string comspec = ResolveFile(GetEnv("COMSPEC"));
  if (comspec.empty()) return kFileNotFound;
  std::string batch(batch_file);
  std::string dir(work_dir);
  if (!dir.empty()) {
    // The interpreter runs in `work_dir`: a batch file there is named as it is there, any other
    // by its full path.
    SplitName split = SplitAtLastSep(batch);
    bool inside = !split.dir.empty() && SameDirectory(split.dir, dir);
    batch = inside ? split.name : AbsolutePath(batch);
  }
  // Delayed expansion off, whatever the system's setting: a "!" in a quoted name stays a "!".
  ProgramRun ran = Start(comspec, " /V:OFF /c " + batch, dir);
  if (exit_code != nullptr) *exit_code = ran.exit_code;
  return ran.error;
}

WatchedRun RunWatched(const std::vector<std::string>& words, int timeout_seconds) {
  WatchedRun run;
  auto not_started = [&run](DWORD err) {
    static_cast<ProgramRun&>(run) = NotStarted(err);
    return run;
  };
  std::string program = words.empty() ? std::string() : FindProgram(words[0]);
  if (program.empty()) return not_started(ERROR_FILE_NOT_FOUND);
  std::string ext = Fold(SplitAtLastSep(program).name);
  ext = ext.substr(std::min(ext.size(), ext.rfind('.')));
  if (ext == ".BAT" || ext == ".CMD") {
    run.error = kAccessDenied;
    run.reason = "a batch file, whose arguments the command interpreter would read";
    return run;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 64 * 1024)) return not_started(GetLastError());
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                   OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    CloseHandle(read_end);
    CloseHandle(write_end);
    return not_started(err);
  }
  std::wstring cmd = CommandLineArgument(Widen(program));
  for (size_t i = 1; i < words.size(); ++i) cmd += L" " + CommandLineArgument(Widen(words[i]));
  PROCESS_INFORMATION pi{};
  // Started held, so that it is in its job before it can start anything of its own.
  bool ok = CreateChild(WidePath(program), cmd, null_device, write_end, write_end, CREATE_SUSPENDED,
                        ChildEnvironment({}), {}, &pi);
  DWORD err = GetLastError();
  CloseHandle(write_end);
  CloseHandle(null_device);
  if (!ok) {
    CloseHandle(read_end);
    return not_started(err);
  }
  // A program of the host system started by wine: as in Start.
  if (pi.hProcess != nullptr) Watch(pi, read_end, timeout_seconds, &run);
  CloseHandle(read_end);
  if (run.output.size() > kWatchedOutputKept) {
    run.output.erase(0, run.output.size() - kWatchedOutputKept);
  }
  return run;
}

}  // namespace os
