#include "harness/e2e.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

void E2E::SetUp() {
  std::string base = fs::temp_directory_path() / "kobrim-e2e-XXXXXX";
  std::vector<char> templ(base.begin(), base.end());
  templ.push_back('\0');
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  root_ = templ.data();
  dir_ = root_ + "/work";
  fs::create_directories(dir_ + "/bin");
  env_ = {
      {"PATH", dir_ + "/bin"},
      {"HOME", dir_},
      {"NO_COLOR", "1"},
      {"LANG", "C"},
      {"KOBRIM_ADAPTER_DIR", ""},
  };
}

void E2E::TearDown() {
  if (HasFailure()) {
    std::cerr << "[ kept    ] case directory " << dir_ << "\n";
    return;
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string E2E::Path(const std::string& rel) const {
  return !rel.empty() && rel[0] == '/' ? rel : dir_ + "/" + rel;
}

void E2E::Write(const std::string& rel, const std::string& content) {
  fs::path p = Path(rel);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

void E2E::WriteExecutable(const std::string& rel, const std::string& content) {
  Write(rel, content);
  chmod(Path(rel).c_str(), 0755);
}

void E2E::MakeDir(const std::string& rel) { fs::create_directories(Path(rel)); }

std::string E2E::Read(const std::string& rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool E2E::Exists(const std::string& rel) const { return fs::exists(Path(rel)); }

std::vector<std::string> E2E::List(const std::string& rel) const {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(Path(rel))) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void E2E::WriteConfig(const std::vector<std::string>& lines) { Write("KoBrim.cfg", CrLf(lines)); }

void E2E::WriteTic(const std::string& rel, const std::vector<std::string>& lines) {
  Write(rel, CrLf(lines));
}

void E2E::UseFakeRafile() {
  MakeDir("ra");
  fs::copy_file(std::string(KOBRIM_FAKES_DIR) + "/Rafile.exe", Path("ra/Rafile.exe"),
                fs::copy_options::overwrite_existing);
  env_["RA"] = Path("ra");
}

std::string E2E::RafileRecord() const {
  std::string text = Read("ra/rafile.record");
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(dir_ + "|", 0) == 0) line = "." + line.substr(dir_.size());
    out += line + "\n";
  }
  return out;
}

namespace {

// Tells StartProcess to send standard output to its file.
constexpr int kStdoutToFile = -2;

// Starts argv_in[0] with standard output and error going to <out_base>.out/.err (or
// <root>/stdout and <root>/stderr when `out_base` is empty); standard output goes to
// `stdout_fd` instead when that is an open descriptor, and is closed when it is -1. The pid, or
// -1 when it failed.
pid_t StartProcess(const std::vector<std::string>& argv_in,
                   const std::map<std::string, std::string>& env, const std::string& cwd,
                   const std::string& root, const std::string& out_base = "",
                   int stdout_fd = kStdoutToFile) {
  std::vector<std::string> env_strings;
  for (auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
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
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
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

RunResult Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::string& cwd, const std::string& root) {
  return WaitProcess(StartProcess(argv, env, cwd, root), root);
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

RunResult E2E::Run(const std::vector<std::string>& args) {
  std::vector<std::string> argv{KOBRIM_BINARY};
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
  return StartProcess(argv, env_, dir_, root_, root_ + "/" + name);
}

RunResult E2E::RunWithStdout(int fd, const std::vector<std::string>& args) {
  std::vector<std::string> argv{KOBRIM_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = WaitProcess(StartProcess(argv, env_, dir_, root_, "", fd), root_);
  r.out.clear();
  return r;
}

RunResult E2E::RunOnTerminal(const std::vector<std::string>& args,
                             const std::vector<std::string>& prefix) {
  std::string command;
  for (auto& p : prefix) command += ShellQuote(p) + " ";
  command += ShellQuote(KOBRIM_BINARY);
  for (auto& a : args) command += " " + ShellQuote(a);
  command += "; echo \"[exit $?]\"";
  auto env = env_;
  env["TERM"] = "xterm";
  env["PATH"] = env_["PATH"] + ":/usr/bin:/bin";
  RunResult r = Spawn({"/usr/bin/script", "-qec", command, "/dev/null"}, env, dir_, root_);
  size_t mark = r.out.rfind("[exit ");
  if (mark != std::string::npos) r.exit_code = std::atoi(r.out.c_str() + mark + 6);
  return r;
}

int E2E::Start(const std::vector<std::string>& args, const std::string& name,
               const std::vector<std::string>& prefix) {
  std::vector<std::string> argv = prefix;
  argv.push_back(KOBRIM_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return StartProcess(argv, env_, dir_, root_, root_ + "/" + name);
}

RunResult E2E::Wait(int pid, const std::string& name) {
  return WaitProcess(pid, root_, root_ + "/" + name);
}
