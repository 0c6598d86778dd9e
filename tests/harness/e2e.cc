#include "harness/e2e.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#ifdef __linux__
#include <linux/sched.h>
#endif
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/platform.h"

namespace fs = std::filesystem;
using test_platform::kSep;

// The last line gets its CR LF too, so {"a", "b"} gives "a\r\nb\r\n", and an empty list gives an
// empty string.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

void E2E::SetUp() {
  root_ = test_platform::MakeTempDir("e2e");
  dir_ = root_ + kSep + "work";
  // Creates root_'s "work" directory along with "bin", which every child needs as its working
  // directory.
  fs::create_directories(Path("bin"));
  // This map is a child's whole environment, so nothing leaks in from the shell that runs the
  // tests. PATH names just the case's own bin directory, so a program is found by name only if the
  // case puts it there.
  env_ = {
      {"PATH", Path("bin")},      {"HOME", dir_}, {"NO_COLOR", "1"}, {"LANG", "C"},
      {"KOBRIM_ADAPTER_DIR", ""},
  };
#ifdef _WIN32
  // What Windows programs need of their surroundings, and the command interpreter that runs
  // batch files.
  for (const char* name : {"SYSTEMROOT", "WINDIR", "COMSPEC", "TEMP", "TMP"}) {
    // A variable that is not set here is left out, not passed on as an empty one.
    if (const char* v = std::getenv(name)) env_[name] = v;
  }
#endif
}

// A failed case keeps its files for inspection and prints where they are.
void E2E::TearDown() {
  if (HasFailure()) {
    std::cerr << "[ kept    ] case directory " << dir_ << "\n";
    return;
  }
  std::error_code ec;
  // The error_code overload does not throw, so a file that cannot be removed does not turn a
  // passed case into a failed one.
  fs::remove_all(root_, ec);
}

std::string E2E::Path(const std::string& rel) const {
  std::string native = test_platform::Native(rel);
  // A path counts as absolute with a leading separator or a colon as its second character, as in
  // "C:\x"; "in/A.TIC" is taken below dir_. A relative name must therefore not have a colon in
  // second place.
  bool absolute = !native.empty() && (native[0] == kSep || (native.size() > 1 && native[1] == ':'));
  return absolute ? native : dir_ + kSep + native;
}

void E2E::Write(const std::string& rel, const std::string& content) {
  fs::path p = Path(rel);
  fs::create_directories(p.parent_path());
  // Binary mode keeps CR LF as given on Windows. The stream is a temporary, so the file is closed
  // when this statement ends and a child started next sees the full content.
  std::ofstream(p, std::ios::binary) << content;
}

void E2E::WriteExecutable(const std::string& rel, const std::string& content) {
  Write(rel, content);
  // Replaces the permissions outright, giving 0755, so it has to follow the Write that creates the
  // file.
  fs::permissions(Path(rel), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
}

void E2E::MakeDir(const std::string& rel) { fs::create_directories(Path(rel)); }

std::string E2E::Read(const std::string& rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  if (!in) {
    // Records a failure without ending the test, so the caller carries on with an empty string.
    // Where the file may rightly be absent, ReadIfExists avoids the failure.
    ADD_FAILURE() << "no file " << rel << " to read";
    return "";
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string E2E::ReadIfExists(const std::string& rel) const {
  if (!fs::exists(Path(rel))) return "";
  return Read(rel);
}

bool E2E::Exists(const std::string& rel) const { return fs::exists(Path(rel)); }

std::vector<std::string> E2E::List(const std::string& rel) const {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(Path(rel))) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to make them comparable with
  // a fixed list. Subdirectories are named too, but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

void E2E::WriteConfig(const std::vector<std::string>& lines) { Write("KoBrim.cfg", CrLf(lines)); }

void E2E::WriteTic(const std::string& rel, const std::vector<std::string>& lines) {
  Write(rel, CrLf(lines));
}

void E2E::DeliverTic(const std::string& tic, const std::string& area, const std::string& file,
                     const std::string& replaces) {
  std::vector<std::string> lines{"Area " + area, "File " + file, "Desc About " + file};
  if (!replaces.empty()) lines.push_back("Replaces " + replaces);
  WriteTic("in/" + tic, lines);
  Write("in/" + file, "contents of " + file);
}

// On POSIX the text comes back unchanged, since a backslash there is an ordinary character in a
// name.
std::string Slashes(std::string text) {
#ifdef _WIN32
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
#endif
  return text;
}

void E2E::UseStandin(const std::string& rel, const std::map<std::string, std::string>& settings) {
  fs::create_directories(fs::path(Path(rel)).parent_path());
  fs::copy_file(std::string(KOBRIM_FAKES_DIR) + kSep + KOBRIM_STANDIN, Path(rel),
                fs::copy_options::overwrite_existing);
  std::string text;
  for (const auto& [key, value] : settings) text += key + "=" + value + "\n";
  Write(rel + ".standin", text);
}

void E2E::UseFakeRafile() {
  MakeDir("ra");
  fs::copy_file(std::string(KOBRIM_FAKES_DIR) + kSep + "Rafile.exe", Path("ra/Rafile.exe"),
                fs::copy_options::overwrite_existing);
  // Affects runs started from now on. UseFilebaseUtility sets the same variable, so the later of
  // the two calls decides.
  env_["RA"] = Path("ra");
}

// A line starting with dir_ and "|" gets "." in place of the directory, so "<dir_>|x" becomes
// ".|x" and expectations need not know the temporary path. Slashes swaps characters one for one,
// so dir_.size() also fits the unconverted line. No record gives an empty string.
std::string E2E::RafileRecord() const {
  std::string text = ReadIfExists("ra/rafile.record");
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Compared through Slashes: a case directory may be named with either separator.
    if (Slashes(line).rfind(Slashes(dir_) + "|", 0) == 0) line = "." + line.substr(dir_.size());
    out += line + "\n";
  }
  return out;
}

namespace {

// Tells StartProcess to send standard output to its file.
constexpr int kStdoutToFile = -2;

#ifdef _WIN32

std::wstring Wide(const std::string& s) {
  // MultiByteToWideChar treats a length of 0 as an error, so the empty string is answered here.
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// One argument quoted the way the C runtime of the child splits its command line.
std::wstring Quote(const std::wstring& arg) {
  // An empty argument must go on to be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only before a quote: there each is doubled and one more escapes the
    // quote, so a\"b becomes a\\\"b. Before another character they stay as they are.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// A child started by Start, in a job of its own, so that a kill ends it and whatever it
// started, as the end of a POSIX process group would.
struct Child {
  HANDLE process;
  // Null when no job could be made or joined; Kill then ends the process alone.
  HANDLE job;
};

// The children started by Start, by the number handed out for them.
std::map<int, Child>& Children() {
  static std::map<int, Child> children;
  return children;
}

HANDLE OpenOutput(const std::string& path) {
  // TRUE makes the handle inheritable, without which the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts argv_in[0] in `cwd` with `env` as its whole environment, standard input from NUL and
// standard output and error going to <out_base>.out/.err (or <root>/stdout and <root>/stderr);
// `stdout_fd` -1 leaves the child without standard output. A number for WaitProcess, or -1.
int StartProcess(const std::vector<std::string>& argv_in,
                 const std::map<std::string, std::string>& env, const std::string& cwd,
                 const std::string& root, const std::string& out_base = "",
                 int stdout_fd = kStdoutToFile) {
  std::wstring cmd;
  for (const auto& a : argv_in) cmd += (cmd.empty() ? L"" : L" ") + Quote(Wide(a));
  std::wstring block;
  // Each entry ends in a NUL and one more NUL closes the block, the layout CreateProcessW expects.
  for (auto& [k, v] : env) block += Wide(k + "=" + v) + L'\0';
  block += L'\0';
  std::string out_path = out_base.empty() ? root + kSep + "stdout" : out_base + ".out";
  std::string err_path = out_base.empty() ? root + kSep + "stderr" : out_base + ".err";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE out = stdout_fd == kStdoutToFile ? OpenOutput(out_path) : INVALID_HANDLE_VALUE;
  HANDLE err = OpenOutput(err_path);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // The child starts suspended so that it is in its job before it runs; otherwise it could start a
  // process that stays outside the job. The command line is passed as a writable buffer because
  // CreateProcessW may modify it.
  BOOL ok = CreateProcessW(Wide(argv_in[0]).c_str(), cmd.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, block.data(),
                           Wide(cwd).c_str(), &si, &pi);
  // The child holds inherited copies by now, so these are closed whether or not it started.
  for (HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (!ok) {
    std::cerr << "CreateProcessW " << argv_in[0] << " in " << cwd << ": error " << GetLastError()
              << "\n";
    return -1;
  }
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr && !AssignProcessToJobObject(job, pi.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  // Numbers count up from 1 and are not process ids; they mean something only to Children().
  static int next = 1;
  Children()[next] = {pi.hProcess, job};
  return next++;
}

// Waits for the child and collects what it wrote (see StartProcess).
RunResult WaitProcess(int pid, const std::string& root, const std::string& out_base = "") {
  RunResult r;
  auto it = Children().find(pid);
  if (it == Children().end()) {
    // Reached for the -1 of a failed start, and for a number already waited for, since its entry
    // is erased below.
    r.err = "spawn failed";
    return r;
  }
  std::string out_path = out_base.empty() ? root + kSep + "stdout" : out_base + ".out";
  std::string err_path = out_base.empty() ? root + kSep + "stderr" : out_base + ".err";
  WaitForSingleObject(it->second.process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(it->second.process, &code);
  CloseHandle(it->second.process);
  // No kill-on-close limit was set on the job, so closing its handle does not end processes still
  // in it.
  if (it->second.job != nullptr) CloseHandle(it->second.job);
  Children().erase(it);
  r.exit_code = static_cast<int>(code);
  // The program puts "\\" between a directory and a name here; the console text is compared
  // with "/" in its place (see Slashes).
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  r.out = Slashes(slurp(out_path));
  r.err = Slashes(slurp(err_path));
  return r;
}

#else

// Starts argv_in[0] with standard output and error going to <out_base>.out/.err (or
// <root>/stdout and <root>/stderr when `out_base` is empty); standard output goes to
// `stdout_fd` instead when that is an open descriptor, and is closed when it is -1. The pid, or
// -1 when it failed.
pid_t StartProcess(const std::vector<std::string>& argv_in,
                   const std::map<std::string, std::string>& env, const std::string& cwd,
                   const std::string& root, const std::string& out_base = "",
                   int stdout_fd = kStdoutToFile) {
  std::vector<std::string> env_strings;
  env_strings.reserve(env.size());
  for (auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  // Pointers are taken once env_strings is complete, because growing the vector could move the
  // strings and leave them dangling.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv_in;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::string out_path = out_base.empty() ? root + "/stdout" : out_base + ".out";
  std::string err_path = out_base.empty() ? root + "/stderr" : out_base + ".err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd == kStdoutToFile) {
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (stdout_fd < 0) {
    posix_spawn_file_actions_addclose(&fa, 1);
  } else {
    posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
  }
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added, so the output files are opened before the directory
  // changes.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  // Unlike posix_spawnp this does not search PATH, so argv[0] has to be a path.
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Waits for `pid` and collects what it wrote (see StartProcess).
RunResult WaitProcess(pid_t pid, const std::string& root, const std::string& out_base = "") {
  RunResult r;
  if (pid < 0) {
    r.err = "spawn failed";
    return r;
  }
  std::string out_path = out_base.empty() ? root + "/stdout" : out_base + ".out";
  std::string err_path = out_base.empty() ? root + "/stderr" : out_base + ".err";
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal is reported as a shell would: SIGKILL, 9, gives 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

#endif  // _WIN32

// Each call reuses <root>/stdout and <root>/stderr, so a later run overwrites the captured files
// of an earlier one.
RunResult Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::string& cwd, const std::string& root) {
  return WaitProcess(StartProcess(argv, env, cwd, root), root);
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
  // reopens them: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

RunResult E2E::Run(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kobrim_};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, env_, dir_, root_);
}

void E2E::UseFilebaseUtility() { env_["RA"] = KOBRIM_FILEBASE_DIR; }

RunResult E2E::RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, env_, dir_, root_);
}

int E2E::StartProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& name) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // The name keeps the output of children running side by side apart; pass the same one to Wait.
  return StartProcess(argv, env_, dir_, root_, root_ + "/" + name);
}

RunResult E2E::RunWithStdout(int fd, const std::vector<std::string>& args) {
  std::vector<std::string> argv{kobrim_};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = WaitProcess(StartProcess(argv, env_, dir_, root_, "", fd), root_);
  // The child did not write <root>/stdout, so what WaitProcess read there could only come from an
  // earlier run.
  r.out.clear();
  return r;
}

bool E2E::HaveTerminal() {
#ifdef _WIN32
  return false;
#else
  return fs::exists("/usr/bin/script");
#endif
}

RunResult E2E::RunOnTerminal(const std::vector<std::string>& args,
                             const std::vector<std::string>& prefix) {
  std::string command;
  for (auto& p : prefix) command += ShellQuote(p) + " ";
  command += ShellQuote(kobrim_);
  for (auto& a : args) command += " " + ShellQuote(a);
  // The echo comes last, so its status would be what script passes on; the program's own status is
  // printed into the output instead and read back below.
  command += "; echo \"[exit $?]\"";
  auto env = env_;
  env["TERM"] = "xterm";
  // Changes the copy, so other runs keep the narrow PATH.
  env["PATH"] = env_["PATH"] + ":/usr/bin:/bin";
  RunResult r = Spawn({"/usr/bin/script", "-qec", command, "/dev/null"}, env, dir_, root_);
  size_t mark = r.out.rfind("[exit ");
  // The last mark is taken in case the program prints a similar one. "[exit " is 6 characters
  // long, and atoi stops at the bracket, so "[exit 3]" gives 3. Without a mark, script's own exit
  // code stands.
  if (mark != std::string::npos) r.exit_code = std::atoi(r.out.c_str() + mark + 6);
  return r;
}

// With a prefix, its first element is the program started, and the number returned belongs to that
// process.
int E2E::Start(const std::vector<std::string>& args, const std::string& name,
               const std::vector<std::string>& prefix) {
  std::vector<std::string> argv = prefix;
  argv.push_back(kobrim_);
  argv.insert(argv.end(), args.begin(), args.end());
  return StartProcess(argv, env_, dir_, root_, root_ + "/" + name);
}

RunResult E2E::Wait(int pid, const std::string& name) {
  return WaitProcess(pid, root_, root_ + "/" + name);
}

int E2E::StartLiveRun() {
#ifdef _WIN32
  // Nothing is started here; the test process itself serves as the live one, which is why
  // EndLiveRun leaves it alone.
  return static_cast<int>(GetCurrentProcessId());
#else
  std::string dir = root_ + "/live-run";
  fs::create_directories(dir);
  // The copy of sleep carries the file name of kobrim_, so the process runs under that name for up
  // to 600 seconds.
  std::string program = dir + "/" + fs::path(kobrim_).filename().string();
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all);
  return StartProcess({program, "600"}, env_, dir_, root_, root_ + "/live-run/run");
#endif
}

// Like StartLiveRun, but with a process id chosen by the caller. The kernel grants this only with
// sufficient privilege and while the id is free; otherwise the result is -1.
int E2E::StartLiveRunAs(int pid) {
#if defined(__linux__) && defined(SYS_clone3)
  std::string dir = root_ + "/live-run";
  fs::create_directories(dir);
  std::string program = dir + "/" + fs::path(kobrim_).filename().string();
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all);
  pid_t wanted = pid;
  struct clone_args args {};
  // Without SIGCHLD as its exit signal, the plain waitpid in EndLiveRunAs would not find the
  // child.
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<uintptr_t>(&wanted);
  args.set_tid_size = 1;
  // With no flags and no stack given, the child goes on from here in a copy of this process, as
  // after fork.
  long child = syscall(SYS_clone3, &args, sizeof args);
  if (child == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execl(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves without flushing the test's copied buffers or
    // running its exit handlers.
    _exit(127);
  }
  return child == pid ? pid : -1;
#else
  (void)pid;
  return -1;
#endif
}

void E2E::EndLiveRunAs(int pid) {
#ifndef _WIN32
  Kill(pid, SIGKILL);
  // Reaping frees the process id for use again. There are no captured files to collect, so
  // WaitProcess is not needed.
  waitpid(pid, nullptr, 0);
#else
  (void)pid;
#endif
}

void E2E::EndLiveRun(int pid) {
#ifndef _WIN32
  Kill(pid, SIGKILL);
  // Reaps the process; the name must match the output base used in StartLiveRun.
  Wait(pid, "live-run/run");
#else
  (void)pid;
#endif
}

// Does not collect the child, so Wait must still be called. After that call the answer differs:
// true on Windows, where the entry is gone, and false on POSIX, where waitid fails.
bool E2E::Ended(int pid) {
#ifdef _WIN32
  auto it = Children().find(pid);
  return it == Children().end() || WaitForSingleObject(it->second.process, 0) == WAIT_OBJECT_0;
#else
  // Zeroed because waitid also returns 0 when the child is still running; si_pid then stays 0 and
  // does not match.
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
#endif
}

// Pass only a number from a start that succeeded: POSIX kill takes -1 to mean every process it may
// signal. The child still has to be waited for.
void E2E::Kill(int pid, int signal) {
#ifdef _WIN32
  // Windows has no signals: the job ends at once, with the exit code a shell shows for the
  // signal, and what the run started ends with it.
  auto it = Children().find(pid);
  if (it == Children().end()) return;
  // Matches what WaitProcess reports on POSIX, so a case can expect 137 after signal 9 on both.
  UINT code = static_cast<UINT>(128 + signal);
  if (it->second.job == nullptr || !TerminateJobObject(it->second.job, code)) {
    TerminateProcess(it->second.process, code);
  }
#else
  kill(pid, signal);
#endif
}
