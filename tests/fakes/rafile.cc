// A stand-in for the BBS package's file-base utility Rafile.exe, built with the tests and used by
// the tests and the demo. It is NOT the real utility and keeps no real file base: it records
// what it was asked to do and keeps a plain-text imitation of a file base beside itself, so that
// a run of KoBrim can be checked and shown without the BBS package.
//
//   Rafile.exe import <number> <listfile> /U<uploader> /ERASE
//       appends each line of <listfile> (in the working directory) to filebase.txt as
//       "<number> <uploader> <line>", then removes <listfile> when /ERASE is given, as the
//       real utility does with the list files it imports.
//   Rafile.exe kill <file> [<number>]
//       appends "KILLED <file> [<number>]" to filebase.txt.
//
// Every call first appends "<working directory>|<arguments joined by blanks>" to the record
// file: $RAFILE_RECORD, or rafile.record beside the program. It never reads standard input.
// The exit code is $RAFILE_EXIT (default 0), so tests can show that KoBrim ignores it.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

#ifdef _WIN32
const char kSep[] = "\\";
#else
const char kSep[] = "/";
#endif

std::string DirOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The directory the program file lies in (symbolic links followed).
std::string HomeDir() {
#ifdef _WIN32
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  return n > 0 && n < sizeof self ? DirOf(std::string(self, n)) : ".";
#else
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? DirOf(std::string(self, static_cast<size_t>(n))) : ".";
#endif
}

void Import(const std::vector<std::string>& args, std::ofstream& base) {
  std::string uploader;
  bool erase = false;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i].rfind("/U", 0) == 0) uploader = args[i].substr(2);
    if (args[i] == "/ERASE") erase = true;
  }
  std::ifstream list(args[2], std::ios::binary);
  if (!list.is_open()) return;
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    base << args[1] << " " << uploader << " " << line << "\n";
  }
  list.close();
  if (erase) std::remove(args[2].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string home = HomeDir();
  const char* record_env = std::getenv("RAFILE_RECORD");
  std::string record = record_env ? record_env : home + kSep + "rafile.record";
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  std::string where = "?";
  // On Windows the narrow name is converted from the wide one, which throws for a name the
  // code page cannot hold: "?" then too.
  try {
    if (!ec) where = cwd.string();
  } catch (const std::exception&) {
  }

  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  std::ofstream(record, std::ios::binary | std::ios::app) << where << "|" << joined << "\n";

  if (args.size() >= 3 && args[0] == "import") {
    std::ofstream base(home + kSep + "filebase.txt", std::ios::binary | std::ios::app);
    Import(args, base);
  } else if (args.size() >= 2 && args[0] == "kill") {
    std::ofstream base(home + kSep + "filebase.txt", std::ios::binary | std::ios::app);
    base << "KILLED " << args[1] << (args.size() >= 3 ? " " + args[2] : "") << "\n";
  }
  const char* code = std::getenv("RAFILE_EXIT");
  return code ? std::atoi(code) : 0;
}
