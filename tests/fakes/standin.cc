// One stand-in for the outside programs that the end-to-end tests put on PATH or under RA (the
// archivers, a Rafile.exe that records how it was started), the same program on POSIX and on
// Windows. A test copies it to the name wanted and writes "<that name>.standin" beside it; each
// line there is "key=value":
//
//   record=<file>     every call appends one line to <file>:
//   form=words        ... "<name> <argument> <argument>..." (the default), or
//   form=program      ... "<the program as started>|<arguments joined by blanks>"
//   name=<text>       the name of the words form
//   snapshot=<files>  after that line, for each of these files that is in the working
//                     directory, "  <file>: <its bytes, CR shown as <, LF as >>"
//   quit_on=<word>    when the first argument is <word>: remove `quit_removes`, exit 1
//   quit_removes=<file>
//   listing=<file>    a first argument -v, l or v prints <file> on standard output
//   members=<dir>     any other first argument copies <dir>/<last argument> into the working
//                     directory when it is there (an extraction)
//   kill_dir=<dir>    a first argument "kill" removes <dir>/<second argument>
//   overwrite=<file>  every call writes "!" over the last byte of <file> (a file changed in
//                     place while it is looked at)
//   form=bracketed    ... "<name> [<argument>] [<argument>]...": where each argument begins
//                     and ends shows
//   say=<text>        prints <text> and a line end on standard output, `say_err` on standard
//                     error
//   spawn=<program>   starts <program> (with no arguments) and does not wait for it
//   sleep=<seconds>   then waits that long
//   remove=<file>     then removes <file>
//   write=<file>      last of all writes "done" into <file>
//   exit=<n>          the exit code (default 0)
//   state=<file>      (POSIX) first of all writes to <file> what the program was started
//                     with: "open <descriptors>", "ignored <signals>", "blocked <signals>"
//                     (numbers, ascending) and "input null" when standard input is the null
//                     device, one a line
//
// Without a .standin file it does nothing and exits 0. It never reads standard input.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

std::string SelfPath(const char* argv0) {
#ifdef _WIN32
  (void)argv0;
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  return n > 0 && n < sizeof self ? std::string(self, n) : std::string();
#else
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
#endif
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> ReadSettings(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

#ifndef _WIN32
// What the program was started with (see state= above), before it opens anything of its own.
void WriteState(const std::string& path) {
  std::string text = "open";
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) text += " " + std::to_string(fd);
  }
  text += "\nignored";
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        now.sa_handler == SIG_IGN) {
      text += " " + std::to_string(sig);
    }
  }
  text += "\nblocked";
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&mask, sig) == 1) text += " " + std::to_string(sig);
  }
  struct stat in, null;
  if (fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
      in.st_rdev == null.st_rdev) {
    text += "\ninput null";
  }
  std::ofstream(path, std::ios::binary) << text << "\n";
}
#endif

// Starts `program` without arguments and without waiting for it.
void Spawn(const std::string& program) {
#ifdef _WIN32
  std::string line = "\"" + program + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
#else
  pid_t pid = fork();
  if (pid == 0) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, environ);
    _exit(127);
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  auto settings = ReadSettings(SelfPath(argv[0]) + ".standin");
  auto get = [&](const char* key) {
    auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
  };
  std::string first = args.empty() ? std::string() : args[0];
#ifndef _WIN32
  if (!get("state").empty()) WriteState(get("state"));
#endif

  if (!get("record").empty()) {
    std::string line;
    if (get("form") == "program") {
      line = std::string(argv[0]) + "|";
      for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
    } else if (get("form") == "bracketed") {
      line = get("name");
      for (const auto& a : args) line += " [" + a + "]";
    } else {
      line = get("name");
      for (const auto& a : args) line += " " + a;
    }
    line += "\n";
    for (const auto& b : Words(get("snapshot"))) {
      if (!fs::is_regular_file(b)) continue;
      std::string text = Slurp(b);
      for (char& c : text) c = c == '\r' ? '<' : c == '\n' ? '>' : c;
      line += "  " + b + ": " + text + "\n";
    }
    std::ofstream(get("record"), std::ios::binary | std::ios::app) << line;
  }
  if (!get("quit_on").empty() && first == get("quit_on")) {
    std::error_code ec;
    fs::remove(get("quit_removes"), ec);
    return 1;
  }
  if (!get("listing").empty() && (first == "-v" || first == "l" || first == "v")) {
    std::string text = Slurp(get("listing"));
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else if (!get("members").empty() && !args.empty()) {
    fs::path member = fs::path(get("members")) / args.back();
    std::error_code ec;
    if (fs::is_regular_file(member, ec)) {
      fs::copy_file(member, args.back(), fs::copy_options::overwrite_existing, ec);
    }
  }
  if (!get("kill_dir").empty() && first == "kill" && args.size() >= 2) {
    std::error_code ec;
    fs::remove(fs::path(get("kill_dir")) / args[1], ec);
  }
  if (!get("overwrite").empty()) {
    std::fstream f(get("overwrite"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(0, std::ios::end);
    std::streamoff size = f.tellg();
    if (f && size > 0) {
      f.seekp(size - 1);
      f.put('!');
    }
  }
  if (!get("say").empty()) std::printf("%s\n", get("say").c_str());
  std::fflush(stdout);
  if (!get("say_err").empty()) std::fprintf(stderr, "%s\n", get("say_err").c_str());
  std::fflush(stdout);
  if (!get("spawn").empty()) Spawn(get("spawn"));
  if (!get("sleep").empty())
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(get("sleep").c_str())));
  if (!get("remove").empty()) {
    std::error_code ec;
    fs::remove(get("remove"), ec);
  }
  if (!get("write").empty()) std::ofstream(get("write"), std::ios::binary) << "done";
  std::string code = get("exit");
  return code.empty() ? 0 : std::atoi(code.c_str());
}
