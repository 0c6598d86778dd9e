// Children: finding a program the way DOS does, starting it directly (no shell) and the
// program's own interpreter of one-line batch files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

std::string FindInDir(const std::string& dir, const std::string& name) {
  auto found = LookupName(dir, name, Attr::kFile);
  return found.empty() ? std::string() : Join(dir, found.front().name);
}

// Finds a batch line's command the way DOS's command interpreter does.
std::string FindCommand(const std::string& word) {
  if (word.find('/') != std::string::npos) return ResolveFile(word);
  bool has_ext = SplitAtLastSlash(word).name.find('.') != std::string::npos;
  for (const auto& dir : ProgramDirs(':')) {
    if (has_ext) {
      std::string found = FindInDir(dir, word);
      if (!found.empty()) return found.find('/') == std::string::npos ? "./" + found : found;
      continue;
    }
    for (const char* ext : {".COM", ".EXE", ".BAT"}) {
      std::string found = FindInDir(dir, word + ext);
      if (!found.empty()) return found.find('/') == std::string::npos ? "./" + found : found;
    }
  }
  return {};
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

// Starts `program` with `args` (argv[0] included), stdin from /dev/null and stdout to
// `stdout_file` when given, and waits.
ProgramRun Spawn(const std::string& program, const std::vector<std::string>& args,
                 const std::string& stdout_file, const std::string& work_dir = {}) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!stdout_file.empty()) {
    // Never written through a link planted under the name.
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  }
  // After the redirection, which names a file as seen from here.
  if (!work_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  // Children must not inherit our standard output buffer state: nothing is buffered here.
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return NotStarted(program, rc);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramRun run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace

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
  std::string text;
  {
    File f = File::Open(batch_file, File::Mode::kRead);
    char buf[512];
    size_t n;
    while ((n = f.Read(buf, sizeof buf)) > 0) text.append(buf, n);
    f.Close();
  }
  BatchLine line = ParseBatchLine(text);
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
