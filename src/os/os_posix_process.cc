// Children: finding a program the way DOS does, starting it directly (no shell) and the
// program's own interpreter of one-line batch files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/quoted.h"
#include "os/os.h"
#include "os/os_posix_internal.h"

extern char** environ;

namespace os {
using namespace internal;

namespace {

// The path of `name` (ignoring case) in the directory `dir`, as a program is started by it
// ("./" before a name found in the current directory); "" when it is not there.
std::string FindInDir(const std::string& dir, const std::string& name) {
  auto found = LookupName(dir, name, Attr::kFile);
  if (found.empty()) return {};
  std::string path = Join(dir, found.front().name);
  return path.find('/') == std::string::npos ? "./" + path : path;
}

// A program named with a directory part as named (found ignoring case); a bare name from the
// directories programs are looked for in, with each of `exts` put after it in turn.
std::string FindProgram(const std::string& word, std::initializer_list<const char*> exts = {""}) {
  if (word.find('/') != std::string::npos) return ResolveFile(word);
  for (const auto& dir : ProgramDirs(':')) {
    for (const char* ext : exts) {
      std::string found = FindInDir(dir, word + ext);
      if (!found.empty()) return found;
    }
  }
  return {};
}

// Finds a batch line's command the way DOS's command interpreter does.
std::string FindCommand(const std::string& word) {
  if (SplitAtLastSlash(word).name.find('.') != std::string::npos) return FindProgram(word);
  return FindProgram(word, {".COM", ".EXE", ".BAT"});
}

// Why the existing file `program` could not be started when its interpreter could not be run:
// its "#!" line, shown as it stands; "" when it has none.
std::string InterpreterLine(const std::string& program) {
  int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  char head[128];
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n < 2 || head[0] != '#' || head[1] != '!') return {};
  std::string_view line(head, static_cast<size_t>(n));
  line = line.substr(0, line.find('\n'));
  std::string reason = "bad interpreter line " + Quoted(line);
  // The commonest cause by far: a script saved with DOS line ends.
  if (line.find('\r') != std::string_view::npos) reason += " (CR LF line ends)";
  return reason;
}

// The outcome of a program that could not be started with error `err`.
ProgramRun NotStarted(const std::string& program, int err) {
  ProgramRun run;
  std::string interpreter;
  switch (err) {
    case ENOENT:
      // The file is there (it was found), so what is missing is its interpreter or loader.
      run.error = kFileNotFound;
      interpreter = InterpreterLine(program);
      run.reason = interpreter.empty() ? "its interpreter or loader is missing" : interpreter;
      break;
    case EACCES:
      run.error = kAccessDenied;
      if (access(program.c_str(), X_OK) != 0) {
        run.reason = "not executable";
      } else {
        interpreter = InterpreterLine(program);
        run.reason = interpreter.empty() ? "access denied" : interpreter;
      }
      break;
    case ENOEXEC:
      run.error = 11;  // DOS "invalid format"
      interpreter = InterpreterLine(program);
      run.reason =
          interpreter.empty() ? "not a program: no \"#!\" line and no known format" : interpreter;
      break;
    case ENOMEM:
    case E2BIG:
      run.error = 8;  // DOS "insufficient memory"
      run.reason = "not enough memory";
      break;
    default:
      run.error = kAccessDenied;
      run.reason = std::strerror(err);
      break;
  }
  return run;
}

// The signals a child gets back at their default disposition: those this process ignores
// (InitProcess: a child must see its closed pipe and its file-size limit as a program normally
// does), and any that has a handler here. Other ignored signals stay ignored, as the caller of
// KoBrim asked. Dispositions are set at the process's start, so they are looked at once.
const sigset_t& ResetSignals() {
  static const sigset_t reset = [] {
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction now;
      if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &now) != 0) continue;
      bool handled = (now.sa_flags & SA_SIGINFO) != 0
                         ? now.sa_sigaction != nullptr
                         : now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
      if (handled || sig == SIGPIPE || sig == SIGXFSZ) sigaddset(&set, sig);
    }
    return set;
  }();
  return reset;
}

// Where the child of StartChild sends its output, and where it runs.
struct ChildOptions {
  std::string stdout_file;  // "": standard output as it is
  int output_fd = -1;       // -1: as above; else standard output and error go there
  bool own_group = false;   // the child leads a process group of its own
  std::string work_dir;     // "": the current directory
};

// Starts `program` with `args` (argv[0] included), stdin from the null device and the output
// of `options` (a stdout file is never written through a symlink planted under its name; the
// directory is changed after it is opened, as it names a file seen from here); returns its
// process id once its program runs, or -1 with `*failed` saying why it could not be started.
// Descriptors are not inherited: every one this process opens is closed at exec.
pid_t StartChild(const std::string& program, const std::vector<std::string>& args,
                 const ChildOptions& options, ProgramRun* failed) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!options.stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  }
  if (options.output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.output_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, options.output_fd, 2);
  }
  if (!options.work_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.work_dir.c_str());
  }
  short flags = POSIX_SPAWN_SETSIGDEF;
  posix_spawnattr_setsigdefault(&attr, &ResetSignals());
  if (options.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  int err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    *failed = NotStarted(program, err);
    return -1;
  }
  return pid;
}

// Waits for the child `pid` to end; how it ended.
ProgramRun WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramRun run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

// Starts `program` with `args` (argv[0] included), stdin from /dev/null and stdout to
// `stdout_file` when given, and waits.
ProgramRun Spawn(const std::string& program, const std::vector<std::string>& args,
                 const std::string& stdout_file, const std::string& work_dir = {}) {
  ChildOptions options;
  options.stdout_file = stdout_file;
  options.work_dir = work_dir;
  ProgramRun failed;
  pid_t pid = StartChild(program, args, options, &failed);
  if (pid < 0) return failed;
  return WaitForChild(pid);
}

// A descriptor that becomes readable when the child `pid` ends, or -1 where the system has
// none (then the watcher looks every few milliseconds).
int ChildEndDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// Reads what is there to read of `fd` (non-blocking) onto `out`, keeping its last
// kWatchedOutputKept bytes; closes it and sets it to -1 at its end.
void ReadAvailable(int& fd, std::string& out) {
  char buf[4096];
  while (fd >= 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      if (out.size() > 2 * kWatchedOutputKept) out.erase(0, out.size() - kWatchedOutputKept);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      close(fd);
      fd = -1;
    }
    return;
  }
}

}  // namespace

WatchedRun RunWatched(const std::vector<std::string>& words, int timeout_seconds) {
  WatchedRun run;
  std::string program = words.empty() ? std::string() : FindProgram(words[0]);
  if (program.empty()) {
    run.error = kFileNotFound;
    run.reason = "not found";
    return run;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    static_cast<ProgramRun&>(run) = NotStarted(program, errno);
    return run;
  }
  std::vector<std::string> args = words;
  args[0] = program;
  ChildOptions options;
  options.output_fd = fds[1];
  options.own_group = true;
  ProgramRun failed;
  pid_t pid = StartChild(program, args, options, &failed);
  close(fds[1]);
  int out = fds[0];
  if (pid < 0) {
    close(out);
    static_cast<ProgramRun&>(run) = failed;
    return run;
  }
  fcntl(out, F_SETFL, O_NONBLOCK);
  int ended = ChildEndDescriptor(pid);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    // Looked at without collecting it: its process id, and so its group, stays taken until
    // what is left of the group is ended below.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      run.timed_out = true;
      break;
    }
    int wait_ms = static_cast<int>(std::min<long long>(left, ended >= 0 ? 1000 : 10));
    struct pollfd watch[2];
    nfds_t count = 0;
    if (out >= 0) watch[count++] = {out, POLLIN, 0};
    if (ended >= 0) watch[count++] = {ended, POLLIN, 0};
    poll(watch, count, wait_ms);
    ReadAvailable(out, run.output);
  }
  // The group goes with its leader: all of it when it ran too long, else whatever it left.
  kill(-pid, SIGKILL);
  if (run.timed_out) kill(pid, SIGKILL);
  ProgramRun ran = WaitForChild(pid);
  run.exit_code = ran.exit_code;
  run.signal = ran.signal;
  ReadAvailable(out, run.output);
  if (out >= 0) close(out);
  if (ended >= 0) close(ended);
  if (run.output.size() > kWatchedOutputKept) {
    run.output.erase(0, run.output.size() - kWatchedOutputKept);
  }
  return run;
}

bool ProgramOnPath(std::string_view name) {
  for (const auto& dir : ProgramDirs(':')) {
    if (!LookupName(dir, std::string(name), Attr::kFile).empty()) return true;
  }
  return false;
}

bool internal::EnvIsSet(const char* name) { return getenv(name) != nullptr; }

bool internal::IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ProgramRun RunProgram(std::string_view program, std::string_view command_line) {
  std::string real = ResolveFile(program);
  if (real.empty()) {
    ProgramRun missing;
    missing.error = kFileNotFound;
    missing.reason = "not found";
    return missing;
  }
  std::vector<std::string> args{real};
  for (auto& w : SplitBlanks(command_line)) args.push_back(std::move(w));
  return Spawn(real, args, "");
}

int RunBatch(std::string_view batch_file, std::string_view work_dir, int* exit_code) {
  BatchLine line = ParseBatchLine(File::Open(batch_file, File::Mode::kRead).ReadRest());
  std::vector<std::string>& args = line.words;
  std::string& out_file = line.stdout_file;
  if (args.empty()) return 0;
  std::string program = FindCommand(args[0]);
  if (program.empty()) return kFileNotFound;
  std::string dir(work_dir);
  if (!dir.empty()) {
    // Found from here, started from there.
    program = AbsolutePath(program);
    if (!out_file.empty() && out_file[0] != '/') out_file = Join(dir, out_file);
  }
  if (!out_file.empty()) {
    std::string twin = ResolveFile(out_file);
    if (!twin.empty()) out_file = twin;
  }
  SplitName split = SplitAtLastSlash(out_file);
  struct timespec before = DirTime(split.dir);
  ProgramRun ran = Spawn(program, args, out_file, dir);
  if (!out_file.empty()) NoteChange(split.dir, split.name, true, before);
  if (exit_code != nullptr) *exit_code = ran.exit_code;
  return ran.error;
}

}  // namespace os
