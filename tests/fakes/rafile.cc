// A stand-in for the BBS's file-base utility, for tests and the demo. It is NOT the real
// utility: it records every command line it receives and keeps a plain-text file base of its
// own beside itself.
//
//   Rafile.exe import <number> <listfile> /U<uploader> /ERASE
//       appends each line of <listfile> (in the current directory) to filebase.txt as
//       "<number> <uploader> <line>", then removes <listfile> when /ERASE is given.
//   Rafile.exe kill <file> [<number>]
//       appends "KILLED <file> [<number>]" to filebase.txt.
//
// Every call first appends "<working directory>|<arguments joined by blanks>" to the record
// file: $RAFILE_RECORD, or rafile.record beside the program. The exit code is $RAFILE_EXIT
// (default 0).
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string home = n > 0 ? DirOf(std::string(self, static_cast<size_t>(n))) : ".";
  const char* record_env = std::getenv("RAFILE_RECORD");
  std::string record = record_env ? record_env : home + "/rafile.record";
  char cwd[PATH_MAX];
  std::string where = getcwd(cwd, sizeof cwd) ? cwd : "?";

  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  std::ofstream(record, std::ios::app) << where << "|" << joined << "\n";

  std::ofstream base(home + "/filebase.txt", std::ios::app);
  if (args.size() >= 3 && args[0] == "import") {
    std::string uploader;
    bool erase = false;
    for (size_t i = 3; i < args.size(); ++i) {
      if (args[i].rfind("/U", 0) == 0) uploader = args[i].substr(2);
      if (args[i] == "/ERASE") erase = true;
    }
    std::ifstream list(args[2], std::ios::binary);
    std::string line;
    while (std::getline(list, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      base << args[1] << " " << uploader << " " << line << "\n";
    }
    if (erase && list.is_open()) {
      list.close();
      std::remove(args[2].c_str());
    }
  } else if (args.size() >= 2 && args[0] == "kill") {
    base << "KILLED " << args[1] << (args.size() >= 3 ? " " + args[2] : "") << "\n";
  }
  const char* code = std::getenv("RAFILE_EXIT");
  return code ? std::atoi(code) : 0;
}
