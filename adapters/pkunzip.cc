// pkunzip.exe: lets Info-ZIP unzip stand in for PKUNZIP when KoBrim looks into a delivered
// ZIP archive.
//
//   pkunzip -v ARCHIVE             list the members on standard output
//   pkunzip /o ARCHIVE MEMBER...   extract each MEMBER into the current directory without its
//                                  stored path
//
// The listing names one member a line, its stored path ("/"-separated) as the last word, and
// keeps every line within 79 characters after its leading blanks, because KoBrim takes the
// last word of those characters as the member's name. No other line ends in a word that could
// be taken for a member: there is no "Archive:" line and no archive comment. MEMBER is a bare
// name as KoBrim took it from the listing; it is matched ignoring case against the member names
// in every directory of the archive (see adapters/README.md for the choice among several). The
// file is written under the name MEMBER, replacing any file of that name; nothing ever prompts.
//
// A compiled program rather than a script because KoBrim starts it twice for every archive it
// looks into. It reads the archive's central directory itself and inflates a stored or
// deflated member with zlib (zip_directory.cc), so that the common archive needs no unzip at
// all; unzip is started only for what that reader leaves to it: other compression methods,
// encrypted members, ZIP64 and split archives, names outside printable ASCII (which unzip
// shows in its own forms), and damaged directories. Then each call starts unzip once, and an
// extraction whose member lies at the root of the archive needs no listing first.
//
// No member larger than 64 KiB is extracted: a description file is read for 25 lines of 80
// characters at most, and nothing an archive holds may make the adapter write more. The size
// the archive states is checked where the listing is read anyway, and unzip always runs unable
// to write a larger file, since a damaged or hostile archive can state any size. Messages show
// every control byte taken from the archive or from unzip as "?".
//
// Exit status: 0 done; 1 a member is not in the archive; 2 the archive is missing or
// unreadable or the member is damaged or unzip failed; 3 a wrong command line; 4 the member is
// larger than 64 KiB; 127 unzip is needed and not installed.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
// The Windows build (PKUNZIP.EXE of the Windows zip) is the adapter's own reader alone: there is
// no unzip to hand the rest to, so an archive it does not take on is reported as needing one.
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zip_directory.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

const char kMe[] = "pkunzip";
// unzip reaches the archive through this descriptor, so that it neither adds ".zip" to the
// path nor reads it as options or wildcards.
constexpr int kArchiveFd = 3;
const char kArchiveArg[] = "/dev/fd/3";
// The largest member extracted.
constexpr unsigned long kMaxMember = 64 * 1024;

std::string g_archive;  // the archive as named on the command line, for messages
std::string g_unzip;    // the unzip program found on PATH
std::vector<std::string> g_env;
// The archive's central directory as read by the adapter itself, when it could.
std::vector<zipdir::Entry> g_entries;
bool g_have_entries = false;

// The temporary entry of the current extraction, removed on every way out.
char g_temp[64];
bool g_temp_is_dir = false;

void RemoveTemp() {
  if (g_temp[0] == '\0') return;
  if (g_temp_is_dir) {
    if (DIR* dir = opendir(g_temp)) {
      while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        std::string path = std::string(g_temp) + "/" + entry->d_name;
        unlink(path.c_str());
      }
      closedir(dir);
    }
    rmdir(g_temp);
  } else {
    unlink(g_temp);
  }
  g_temp[0] = '\0';
}

#ifndef _WIN32
extern "C" void OnSignal(int) {
  // Only the plain case is safe here: a file, or a directory left empty.
  if (g_temp[0] != '\0') {
    if (g_temp_is_dir) {
      rmdir(g_temp);
    } else {
      unlink(g_temp);
    }
  }
  _exit(2);
}
#endif

// Whether the terminal's locale is UTF-8, as the caller's environment says.
bool Utf8Terminal() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v = value;
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

// TEXT as it may reach a terminal: every control byte as "?": all below 32 but tab and line
// feed, DEL, and the 8-bit controls (128 to 159; on a UTF-8 terminal their UTF-8 form, so that
// other characters stay as they are).
std::string Shown(const std::string& text) {
  static const bool utf8 = Utf8Terminal();
  std::string r;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (utf8 && c == 0xc2 && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
      r += '?';
      ++i;
    } else if ((!utf8 && c >= 0x80 && c < 0xa0) || (c < ' ' && c != '\t' && c != '\n') ||
               c == 0x7f) {
      r += '?';
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

[[noreturn]] void Die(int code, const std::string& message) {
  RemoveTemp();
  std::fputs(Shown(std::string(kMe) + ": " + message + "\n").c_str(), stderr);
  std::exit(code);
}

[[noreturn]] void Usage() { Die(3, "usage: pkunzip -v ARCHIVE | pkunzip /o ARCHIVE MEMBER..."); }

#ifndef _WIN32
// The environment unzip runs in: PATH with the usual directories appended, the C locale, and
// none of the option variables that would change what unzip lists or writes (UNZIP=-L
// lower-cases names).
void PrepareEnvironment() {
  const char* path = std::getenv("PATH");
  std::string search = (path != nullptr && *path != '\0') ? std::string(path) + ":" : "";
  search += "/usr/local/bin:/usr/bin:/bin";
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (name == "PATH" || name == "LC_ALL" || name == "UNZIP" || name == "UNZIPOPT" ||
        name == "ZIPINFO" || name == "ZIPINFOOPT") {
      continue;
    }
    g_env.push_back(entry);
  }
  g_env.push_back("PATH=" + search);
  g_env.push_back("LC_ALL=C");

  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string dir = search.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/unzip";
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      g_unzip = candidate;
      return;
    }
    start = end + 1;
  }
}

// Opens the archive as descriptor 3 (for unzip too) and reads its central directory when the
// adapter can. The type is tested on the opened descriptor: a fifo or device put under the name
// is never read.
void PrepareArchive(const std::string& archive) {
  g_archive = archive;
  int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 && errno != ENOENT && errno != ENOTDIR) Die(2, "cannot read archive " + archive);
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Die(2, "cannot find archive " + archive);
  }
  fcntl(fd, F_SETFL, 0);
  if (fd != kArchiveFd) {
    // The descriptor is passed on open (no close-on-exec) only under its fixed number.
    if (dup2(fd, kArchiveFd) < 0) Die(2, "cannot read archive " + archive);
    close(fd);
  } else {
    fcntl(fd, F_SETFD, 0);
  }
  g_have_entries = zipdir::ReadDirectory(kArchiveFd, g_entries);
}
#else
void PrepareEnvironment() {}

// Opens the archive as descriptor 3, in binary mode, and reads its central directory.
void PrepareArchive(const std::string& archive) {
  g_archive = archive;
  int fd = _open(archive.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    Die(2, "cannot find archive " + archive);
  if (fd != kArchiveFd) {
    if (_dup2(fd, kArchiveFd) != 0) Die(2, "cannot read archive " + archive);
    _close(fd);
  }
  g_have_entries = zipdir::ReadDirectory(kArchiveFd, g_entries);
}
#endif

struct Output {
  int status = -1;         // unzip's exit status, -1 when it did not end normally
  bool too_large = false;  // unzip was stopped at the limit of kMaxMember bytes a file
  std::string out;
  std::string err;
};

#ifndef _WIN32
// Lowers the soft limit of the size of a file that the children started from now on may write
// to kMaxMember bytes (the hard limit stays, so that it can be put back); returns the limit in
// force before.
rlimit LimitFileSize() {
  rlimit before;
  if (getrlimit(RLIMIT_FSIZE, &before) != 0) Die(2, "cannot limit the size of the member");
  rlimit limited = before;
  if (limited.rlim_cur == RLIM_INFINITY || limited.rlim_cur > kMaxMember) {
    limited.rlim_cur = kMaxMember;
  }
  if (setrlimit(RLIMIT_FSIZE, &limited) != 0) Die(2, "cannot limit the size of the member");
  return before;
}

// Runs unzip with ARGS, its standard input from /dev/null; standard output goes to OUT_FD when
// it is not -1, or is collected, and standard error is collected. With LIMITED, unzip cannot
// write a file larger than kMaxMember bytes and is stopped when it tries.
Output RunUnzip(const std::vector<std::string>& args, int out_fd = -1, bool limited = false) {
  if (g_unzip.empty()) Die(127, "unzip is not installed");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("unzip"));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(g_env.size() + 1);
  for (auto& e : g_env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  int out_pipe[2] = {-1, -1};
  int err_pipe[2];
  if ((out_fd < 0 && pipe2(out_pipe, O_CLOEXEC) != 0) || pipe2(err_pipe, O_CLOEXEC) != 0) {
    Die(2, "cannot start unzip: " + std::string(std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd < 0 ? out_pipe[1] : out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // A write beyond the limit ends unzip at once (SIGXFSZ): ignored, unzip would take it for a
  // full disk and ask whether to go on.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  rlimit before{};
  if (limited) before = LimitFileSize();
  pid_t pid;
  int rc = posix_spawn(&pid, g_unzip.c_str(), &actions, &attr, argv.data(), envp.data());
  if (limited) setrlimit(RLIMIT_FSIZE, &before);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (out_fd < 0) close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) Die(2, "cannot start " + g_unzip + ": " + std::strerror(rc));

  Output result;
  pollfd fds[2] = {{out_fd < 0 ? out_pipe[0] : -1, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = out_fd < 0 ? 2 : 1;
  char buffer[8192];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Die(2, "lost unzip");
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.too_large = WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
  return result;
}
#else
Output RunUnzip(const std::vector<std::string>&, int = -1, bool = false) {
  Die(127, g_archive +
               " needs unzip (a ZIP64 or split archive, a compression method other than "
               "stored and deflated, encryption, or names outside printable ASCII), "
               "which this Windows adapter does not have");
}
#endif

// Status 1 is a warning after which unzip has done its work.
bool Succeeded(const Output& output) { return output.status == 0 || output.status == 1; }

[[noreturn]] void TooLarge(const std::string& want) {
  Die(4, want + " is larger than 64 KiB: not extracted");
}

[[noreturn]] void Failed(const Output& output, const std::string& what) {
  std::fputs(Shown(output.err).c_str(), stderr);
  Die(2, what);
}

// A name is "cleaned" by turning every character that KoBrim refuses in a file name (blanks,
// control characters, wildcards, separators and the like) into "_".
std::string Clean(const std::string& s) {
  static const char kBad[] = "\"%&()*+,/:;<=>?[\\]^`|";
  std::string r = s;
  for (char& c : r) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7f || std::strchr(kBad, c) != nullptr) c = '_';
  }
  return r;
}

// KoBrim's own cut of a name to 8 characters before its first dot and 4 from it.
std::string Short83(const std::string& name) {
  std::string s = Clean(name);
  size_t dot = s.find('.');
  if (dot == std::string::npos) return s.substr(0, 8);
  return s.substr(0, std::min<size_t>(dot, 8)) + s.substr(dot, 4);
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string Bare(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

struct Member {
  std::string size, date, time, name;
  const zipdir::Entry* entry = nullptr;  // the adapter's own reading of it, if any
};

// Reads "unzip -qq -v": a member line is six fields (length, method, size, ratio, date, time),
// the CRC and two blanks, then the name, which may hold blanks. Directory entries are left out.
std::vector<Member> ParseListing(const std::string& text) {
  std::vector<Member> members;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;

    size_t i = 0;
    std::vector<std::string> fields;
    bool ok = true;
    while (i < line.size() && line[i] == ' ') ++i;
    for (int f = 0; f < 6 && ok; ++f) {
      size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      fields.push_back(line.substr(start, i - start));
      size_t blanks = i;
      while (i < line.size() && line[i] == ' ') ++i;
      ok = !fields.back().empty() && i > blanks;
    }
    if (!ok || line.size() < i + 10 || line.compare(i + 8, 2, "  ") != 0) continue;
    std::string crc = line.substr(i, 8);
    auto digits = [](const std::string& s) {
      return s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (crc.find_first_not_of("0123456789abcdef") != std::string::npos || !digits(fields[0]) ||
        !digits(fields[2])) {
      continue;
    }
    std::string name = line.substr(i + 10);
    if (name.empty() || name.back() == '/') continue;
    members.push_back({fields[0], fields[4], fields[5], name});
  }
  return members;
}

// The members as "unzip -qq -v" shows them, directory entries left out: from the adapter's own
// reading of the directory when it has one.
std::vector<Member> ReadMembers() {
  if (g_have_entries) {
    std::vector<Member> members;
    for (const zipdir::Entry& e : g_entries) {
      if (e.name.back() == '/') continue;
      char date[32], time[16];
      std::snprintf(date, sizeof date, "%04u-%02u-%02u", e.year, e.month, e.day);
      std::snprintf(time, sizeof time, "%02u:%02u", e.hour, e.minute);
      members.push_back({std::to_string(e.size), date, time, e.name, &e});
    }
    return members;
  }
  Output output = RunUnzip({"-qq", "-v", kArchiveArg});
  if (!Succeeded(output)) Failed(output, "cannot list " + g_archive);
  return ParseListing(output.out);
}

std::string Head(const std::string& size, const std::string& date, const std::string& time) {
  char head[96];
  std::snprintf(head, sizeof head, "%8s %-10s %-5s  ", size.c_str(), date.c_str(), time.c_str());
  return head;
}

std::string Row(const std::string& size, const std::string& date, const std::string& time,
                const std::string& name) {
  return Head(size, date, time) + name + "\r\n";
}

void List() {
  std::vector<Member> members = ReadMembers();
  std::string out = Row("Length", "Date", "Time", "Name");
  out += Row("--------", "----------", "-----", "----");
  double total = 0;
  for (const Member& m : members) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t slash = m.name.find('/', start);
      parts.push_back(Clean(m.name.substr(start, slash - start)));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    std::string shown = parts[0];
    for (size_t d = 1; d < parts.size(); ++d) shown += "/" + parts[d];
    // KoBrim reads 79 characters after the line's leading blanks.
    std::string head = Head(m.size, m.date, m.time);
    size_t width = head.size() - std::min(head.find_first_not_of(' '), head.size());
    if (width + shown.size() > 79) shown = ".../" + parts.back();
    if (width + shown.size() > 79) shown = Short83(Bare(m.name));
    out += Row(m.size, m.date, m.time, shown);
    total += std::strtod(m.size.c_str(), nullptr);
  }
  out += Row("--------", "", "", "-------");
  char totals[64];
  std::snprintf(totals, sizeof totals, "%8.0f", total);
  out += Row(totals, "", "",
             std::to_string(members.size()) + " file" + (members.size() == 1 ? "" : "s"));
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    Die(2, "cannot write the listing");
  }
}

// The member that best matches WANT (upper case): an exact name (ignoring case) before a
// cleaned or 8.3 one, then the member nearest the root, then the last listed. Null when none
// matches.
const Member* Pick(const std::vector<Member>& members, const std::string& want) {
  const Member* best = nullptr;
  int best_prio = 0;
  long best_depth = 0;
  for (const Member& m : members) {
    std::string bare = Bare(m.name);
    if (bare.empty()) continue;
    int prio;
    if (Upper(bare) == want) {
      prio = 1;
    } else if (Upper(Clean(bare)) == want || Upper(Short83(bare)) == want) {
      prio = 2;
    } else {
      continue;
    }
    long depth = 0;
    for (char c : m.name) depth += c == '/';
    if (best_prio == 0 || prio < best_prio || (prio == best_prio && depth <= best_depth)) {
      best = &m;
      best_prio = prio;
      best_depth = depth;
    }
  }
  return best;
}

// unzip reads a member name as a pattern: its wildcards, its escape character and "-" are
// escaped.
std::string Pattern(const std::string& name) {
  std::string p;
  for (char c : name) {
    if (std::strchr("[]\\*?-", c) != nullptr) p += '\\';
    p += c;
  }
  return p;
}

void MakeTempName(const char* pattern) { std::snprintf(g_temp, sizeof g_temp, "%s", pattern); }

void PutInPlace(const char* from, const std::string& want) {
#ifdef _WIN32
  // rename does not replace an existing file on Windows.
  if (!MoveFileExA(from, want.c_str(), MOVEFILE_REPLACE_EXISTING)) Die(2, "cannot write " + want);
#else
  if (rename(from, want.c_str()) != 0) Die(2, "cannot write " + want);
#endif
}

// unzip extracts every member stored under the path NAME, ignoring case, into a private
// directory without its path, each over the one before; when that leaves exactly one regular
// file, it is the last of them listed, and is put in place as WANT. With NAME a bare name, that
// is the quick way for a member at the root: the member the rules choose. Returns false when
// the listing must decide.
bool ExtractAllNamed(const std::string& name, const std::string& want) {
#ifdef _WIN32
  // Only unzip extracts this way; the listing decides.
  (void)name;
  (void)want;
  return false;
#else
  MakeTempName(".pkunzip.XXXXXX");
  if (mkdtemp(g_temp) == nullptr) {
    g_temp[0] = '\0';
    return false;
  }
  g_temp_is_dir = true;
  Output output = RunUnzip(
      {"-o", "-j", "-C", "-qq", "-P", "", "-d", g_temp, kArchiveArg, Pattern(name)}, -1, true);
  if (output.status == 11) {  // no member matched
    RemoveTemp();
    return false;
  }
  if (output.too_large) TooLarge(want);
  if (!Succeeded(output)) Failed(output, "cannot extract " + want + " from " + g_archive);
  std::vector<std::string> entries;
  if (DIR* dir = opendir(g_temp)) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        entries.push_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  bool taken = false;
  if (entries.size() == 1) {
    std::string path = std::string(g_temp) + "/" + entries[0];
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      PutInPlace(path.c_str(), want);
      taken = true;
    }
  }
  RemoveTemp();
  return taken;
#endif
}

// Writes MEMBER under the name WANT: inflated here when the adapter's own reader takes it on,
// else by unzip.
void ExtractPicked(const Member& member, const std::string& want) {
  const std::string& name = member.name;
  MakeTempName(".pkunzip.XXXXXX");
  g_temp_is_dir = false;
#ifdef _WIN32
  int fd = -1;
  if (_mktemp_s(g_temp, std::strlen(g_temp) + 1) == 0) {
    fd = _open(g_temp, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
  }
#else
  int fd = mkostemp(g_temp, O_CLOEXEC);
#endif
  if (fd < 0) {
    g_temp[0] = '\0';
    Die(2, "cannot write " + want);
  }
#ifndef _WIN32
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
#endif
  zipdir::Result done = zipdir::Result::kUnsupported;
  if (member.entry != nullptr) done = zipdir::Extract(kArchiveFd, *member.entry, kMaxMember, fd);
  switch (done) {
    case zipdir::Result::kDone:
      if (close(fd) != 0) Die(2, "cannot write " + want);
      break;
    case zipdir::Result::kUnsupported: {
      Output output = RunUnzip({"-p", "-P", "", kArchiveArg, Pattern(name)}, fd, true);
      if (close(fd) != 0) Die(2, "cannot write " + want);
      if (output.too_large) TooLarge(want);
      if (!Succeeded(output)) Failed(output, "cannot extract " + name + " from " + g_archive);
      break;
    }
    case zipdir::Result::kTooLarge:
      TooLarge(want);
    case zipdir::Result::kDamaged:
      Die(2, "cannot extract " + name + " from " + g_archive + ": the member is damaged");
    case zipdir::Result::kWriteFailed:
      Die(2, "cannot write " + want);
  }
  PutInPlace(g_temp, want);
  g_temp[0] = '\0';
}

void Extract(const std::vector<std::string>& wanted) {
  std::vector<Member> members;
  bool listed = false;
  for (const std::string& member : wanted) {
    std::string want = Bare(member);
    if (want.empty() || want == "." || want == "..") Die(3, "not a file name: " + member);
    struct stat st;
    if (stat(want.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Die(2, want + " is a directory");
    // Without the adapter's own reading, unzip finds a root member without a listing first.
    if (!g_have_entries && ExtractAllNamed(want, want)) continue;
    if (!listed) {
      members = ReadMembers();
      listed = true;
    }
    const Member* picked = Pick(members, Upper(want));
    if (picked == nullptr) Die(1, want + " is not in " + g_archive);
    if (picked->size.size() > 9 || std::strtoul(picked->size.c_str(), nullptr, 10) > kMaxMember) {
      TooLarge(want);
    }
    // unzip takes a name for all the members stored under it and would write them one after
    // the other: it can extract only a member whose name is not stored twice.
    // Extracting them all into a private directory leaves the last listed, the one picked,
    // unless a twin of another case is there too.
    bool by_unzip =
        picked->entry == nullptr || (picked->entry->method != 0 && picked->entry->method != 8);
    if (by_unzip && std::count_if(members.begin(), members.end(),
                                  [&](const Member& m) { return m.name == picked->name; }) > 1) {
      if (ExtractAllNamed(picked->name, want)) continue;
      Die(2, "cannot extract " + picked->name + " from " + g_archive +
                 ": several members of that name");
    }
    ExtractPicked(*picked, want);
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The listing is written with its own CR LF line ends.
  _setmode(_fileno(stdout), _O_BINARY);
#else
  // Descriptors 0-2 are held, so that nothing opened here takes their place.
  int null_fd;
  while ((null_fd = open("/dev/null", O_RDWR)) >= 0 && null_fd <= 2) {
  }
  if (null_fd > 2) close(null_fd);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif

  bool list = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() != 2 || (a[0] != '-' && a[0] != '/')) break;
    char c = a[1];
    if (c == 'v' || c == 'V') {
      list = true;
    } else if (c != 'o' && c != 'O') {  // overwriting is always on
      break;
    }
  }
  if (i >= argc) Usage();
  std::string archive = argv[i++];
  std::vector<std::string> members(argv + i, argv + argc);
  if (list ? !members.empty() : members.empty()) Usage();

  PrepareEnvironment();
  PrepareArchive(archive);
  if (list) {
    List();
  } else {
    Extract(members);
  }
  return 0;
}
