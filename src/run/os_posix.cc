// POSIX implementation of the OS services of os.h: DOS-like name lookup, directory search,
// files, children and the terminal.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "run/fatal.h"
#include "run/os.h"

extern char** environ;

namespace os {
namespace {

enum class Op { kOpen, kRead, kWrite, kDelete };

std::string g_exe_dir;

char FoldChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldChar(c);
  return out;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// DOS wildcard match ignoring case: "*" any run of characters, "?" any one character.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || FoldChar(pattern[p]) == FoldChar(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool ParentDirMissing(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

int MapErrno(int err, Op op, const std::string& path) {
  switch (err) {
    case ENOENT:
      return ParentDirMissing(path) ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      if (op == Op::kWrite) return kDiskWrite;
      break;
    default:
      break;
  }
  switch (op) {
    case Op::kRead:
      return kReadPastEnd;
    case Op::kWrite:
      return kDiskWrite;
    default:
      return kAccessDenied;
  }
}

[[noreturn]] void Fail(int err, Op op, const char* what, const std::string& path) {
  Fatal(MapErrno(err, op, path), what, path);
}

// The kinds of entry a search can find.
enum class Kind { kNone, kFile, kDirectory, kSystem };

Kind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  if (S_ISDIR(st.st_mode)) return Kind::kDirectory;
  return Kind::kSystem;
}

bool Acceptable(Kind kind, Attr attr) {
  return kind == Kind::kFile || (kind == Kind::kDirectory && attr == Attr::kDirectory);
}

struct SplitName {
  std::string dir;   // "" for the current directory
  std::string name;  // last component
};

SplitName SplitAtLastSlash(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  std::string dir(path.substr(0, slash));
  if (dir.empty()) dir = "/";
  return {dir, std::string(path.substr(slash + 1))};
}

std::string DirForOpen(const std::string& dir) { return dir.empty() ? "." : dir; }

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// One directory's entries, kept to find case twins without reading the directory again for
// every lookup. An entry is trusted only after a stat of the real name confirms it; a miss is
// trusted only while the directory's modification time is unchanged, and the program's own
// creations and deletions keep the listing up to date.
//
// An area directory can hold many thousands of files, and this program adds one entry for
// every file it places, so the names are kept compactly: one block of text with each name
// ended by a NUL, found through an open-addressing table of text offsets hashed on the folded
// name. That costs some 20 bytes a name where a map of strings would take over 100.
class DirListing {
 public:
  struct timespec mtime{};

  // Adds `name` unless an entry of exactly that name is there.
  void Add(std::string_view name) {
    if (FindExact(name) != kNone) return;
    if ((used_ + 1) * 4 > slots_.size() * 3) {
      // Grows when live entries fill half of the table; otherwise only sweeps removed ones.
      Rehash(live_ * 2 + 2 > slots_.size() ? slots_.size() * 2 : slots_.size());
    }
    if (text_.capacity() < text_.size() + name.size() + 1) {
      text_.reserve(std::max<size_t>(64, (text_.size() + name.size() + 1) * 3 / 2));
    }
    uint32_t offset = static_cast<uint32_t>(text_.size());
    text_.append(name);
    text_.push_back('\0');
    size_t i = FreeSlot(FoldedHash(name));
    if (slots_[i] == kEmpty) ++used_;
    slots_[i] = offset + 1;
    ++live_;
  }

  // Removes the entry of exactly this name, if there is one.
  void Remove(std::string_view name) {
    size_t i = FindExact(name);
    if (i == kNone) return;
    slots_[i] = kRemoved;
    --live_;
    dead_ += name.size() + 1;
    if (dead_ > 4096 && dead_ > text_.size() / 2) Compact();
  }

  // Calls f(real name) for every entry whose name equals `name` ignoring case.
  template <class F>
  void ForEachTwin(std::string_view name, F f) const {
    if (slots_.empty()) return;
    size_t mask = slots_.size() - 1;
    for (size_t i = FoldedHash(name) & mask; slots_[i] != kEmpty; i = (i + 1) & mask) {
      if (slots_[i] == kRemoved) continue;
      std::string_view entry = At(slots_[i]);
      if (entry.size() == name.size() && EqualFolded(entry, name)) f(entry);
    }
  }

 private:
  static constexpr uint32_t kEmpty = 0;
  static constexpr uint32_t kRemoved = UINT32_MAX;
  static constexpr size_t kNone = SIZE_MAX;

  static size_t FoldedHash(std::string_view name) {
    uint64_t h = 14695981039346656037ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(FoldChar(c))) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  static bool EqualFolded(std::string_view a, std::string_view b) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
  }
  std::string_view At(uint32_t slot) const { return std::string_view(text_.c_str() + slot - 1); }

  size_t FindExact(std::string_view name) const {
    if (slots_.empty()) return kNone;
    size_t mask = slots_.size() - 1;
    for (size_t i = FoldedHash(name) & mask; slots_[i] != kEmpty; i = (i + 1) & mask) {
      if (slots_[i] != kRemoved && At(slots_[i]) == name) return i;
    }
    return kNone;
  }
  // The first empty or removed slot on the probe path of `hash`.
  size_t FreeSlot(size_t hash) const {
    size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != kEmpty && slots_[i] != kRemoved) i = (i + 1) & mask;
    return i;
  }
  void Rehash(size_t size) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(size, 16), kEmpty);
    used_ = 0;
    for (uint32_t slot : old) {
      if (slot == kEmpty || slot == kRemoved) continue;
      slots_[FreeSlot(FoldedHash(At(slot)))] = slot;
      ++used_;
    }
  }
  // Drops the text of removed entries.
  void Compact() {
    std::string text;
    text.reserve((text_.size() - dead_) * 3 / 2);
    for (uint32_t& slot : slots_) {
      if (slot == kEmpty || slot == kRemoved) continue;
      std::string_view entry = At(slot);
      slot = static_cast<uint32_t>(text.size()) + 1;
      text.append(entry);
      text.push_back('\0');
    }
    text_.swap(text);
    dead_ = 0;
    Rehash(slots_.size());
  }

  std::string text_;             // the names, each followed by a NUL
  std::vector<uint32_t> slots_;  // offset + 1 into text_, kEmpty or kRemoved; a power of two
  size_t live_ = 0;              // entries
  size_t used_ = 0;              // slots not empty (entries and removed ones)
  size_t dead_ = 0;              // bytes of text_ held by removed entries
};

std::map<std::string, DirListing>& DirCache() {
  static std::map<std::string, DirListing> cache;
  return cache;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const DirListing* ListingOf(const std::string& dir) {
  std::string open_dir = DirForOpen(dir);
  struct stat st;
  if (stat(open_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    DirCache().erase(dir);
    return nullptr;
  }
  auto& cache = DirCache();
  auto it = cache.find(dir);
  if (it != cache.end() && SameTime(it->second.mtime, st.st_mtim)) return &it->second;
  DIR* d = opendir(open_dir.c_str());
  if (d == nullptr) {
    if (it != cache.end()) cache.erase(it);
    return nullptr;
  }
  DirListing listing;
  listing.mtime = st.st_mtim;
  while (struct dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    listing.Add(name);
  }
  closedir(d);
  return &(cache[dir] = std::move(listing));
}

// Keeps a cached listing current after this process created or removed `name` in `dir`.
// `before` is the directory's time before the change: when the cache was current then, it is
// current again now.
void NoteChange(const std::string& dir, const std::string& name, bool created,
                const struct timespec& before) {
  auto& cache = DirCache();
  auto it = cache.find(dir);
  if (it == cache.end()) return;
  if (!SameTime(it->second.mtime, before)) {
    cache.erase(it);
    return;
  }
  if (created) {
    it->second.Add(name);
  } else {
    it->second.Remove(name);
  }
  struct stat st;
  if (stat(DirForOpen(dir).c_str(), &st) == 0) {
    it->second.mtime = st.st_mtim;
  } else {
    cache.erase(it);
  }
}

struct timespec DirTime(const std::string& dir) {
  struct stat st;
  if (stat(DirForOpen(dir).c_str(), &st) != 0) return {};
  return st.st_mtim;
}

struct Match {
  std::string name;
  struct timespec mtime;
};

bool Older(const Match& a, const Match& b) {
  if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
  if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
  return a.name < b.name;
}

bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Stats dir/name and tells whether it is an entry of the kind looked for.
bool StatAcceptable(const std::string& dir, const std::string& name, Attr attr,
                    struct timespec* mtime) {
  struct stat st;
  if (stat(Join(dir, name).c_str(), &st) != 0) return false;
  if (!Acceptable(KindOf(st), attr)) return false;
  if (mtime) *mtime = st.st_mtim;
  return true;
}

// Finds the real name of `name` in `dir`: the exact name, else its case-insensitive twins
// (oldest first). Hidden names are never found.
std::vector<Match> LookupName(const std::string& dir, const std::string& name, Attr attr) {
  std::vector<Match> out;
  if (Hidden(name)) return out;
  struct timespec mtime;
  if (StatAcceptable(dir, name, attr, &mtime)) {
    out.push_back({name, mtime});
    return out;
  }
  const DirListing* listing = ListingOf(dir);
  if (listing == nullptr) return out;
  listing->ForEachTwin(name, [&](std::string_view twin) {
    std::string real(twin);
    if (StatAcceptable(dir, real, attr, &mtime)) out.push_back({std::move(real), mtime});
  });
  std::sort(out.begin(), out.end(), Older);
  return out;
}

std::vector<Match> Search(std::string_view pattern, Attr attr) {
  SplitName split = SplitAtLastSlash(pattern);
  if (split.name.empty() || split.name == "." || split.name == "..") {
    // A directory named by a path that ends in a separator or a dot entry.
    std::vector<Match> out;
    struct stat st;
    std::string path(pattern);
    if (attr == Attr::kDirectory && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out.push_back({split.name, st.st_mtim});
    }
    return out;
  }
  if (!HasWildcard(split.name)) return LookupName(split.dir, split.name, attr);
  std::vector<Match> out;
  DIR* d = opendir(DirForOpen(split.dir).c_str());
  if (d == nullptr) return out;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (Hidden(name) || !WildcardMatch(split.name, name)) continue;
    struct timespec mtime;
    if (StatAcceptable(split.dir, name, attr, &mtime)) out.push_back({name, mtime});
  }
  closedir(d);
  std::sort(out.begin(), out.end(), Older);
  return out;
}

// Names (without directory) in `dir` matching the wildcard `pattern`, of the kind looked for,
// oldest first, ties by name: Search for a wildcard, kept lean because an inbound directory
// after a long outage holds many thousands of TIC files and the result stays queued for the
// whole run. The directory is read twice, first to count, so that nothing is held twice over:
// the names, their times and a sort order, about 52 bytes a name at the peak.
std::vector<std::string> ScanDirectory(const std::string& dir, std::string_view pattern,
                                       Attr attr) {
  std::vector<std::string> names;
  DIR* d = opendir(DirForOpen(dir).c_str());
  if (d == nullptr) return names;
  size_t count = 0;
  while (struct dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.empty() && name[0] != '.' && WildcardMatch(pattern, name)) ++count;
  }
  rewinddir(d);
  std::vector<struct timespec> times;
  names.reserve(count);
  times.reserve(count);
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (Hidden(name) || !WildcardMatch(pattern, name)) continue;
    struct timespec mtime;
    if (!StatAcceptable(dir, name, attr, &mtime)) continue;
    names.push_back(std::move(name));
    times.push_back(mtime);
  }
  closedir(d);
  std::vector<uint32_t> order(names.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (times[a].tv_sec != times[b].tv_sec) return times[a].tv_sec < times[b].tv_sec;
    if (times[a].tv_nsec != times[b].tv_nsec) return times[a].tv_nsec < times[b].tv_nsec;
    return names[a] < names[b];
  });
  // Puts names[order[i]] at i in place, one cycle of the permutation at a time; a done
  // position gets order[i] == i.
  for (uint32_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    std::string held = std::move(names[i]);
    uint32_t j = i;
    for (;;) {
      uint32_t k = order[j];
      order[j] = j;
      if (k == i) {
        names[j] = std::move(held);
        break;
      }
      names[j] = std::move(names[k]);
      j = k;
    }
  }
  return names;
}

// A name that a lookup finds in one directory: not empty, no dot entry, no wildcard.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && !HasWildcard(name);
}

// The entry a lookup of `path` finds (the first that Search gives), with its status and whether
// the directory's listing was consulted, and so found current, on the way: what opening,
// deleting and comparing files need, so that none of them has to stat the file again.
struct Resolved {
  std::string path;  // "" when nothing was found
  struct stat st{};
  bool listed = false;
};

Resolved ResolveEntry(std::string_view path, Attr attr) {
  Resolved r;
  SplitName split = SplitAtLastSlash(path);
  if (!PlainName(split.name)) {
    r.path = Resolve(path, attr);
    if (!r.path.empty() && stat(r.path.c_str(), &r.st) != 0) r.path.clear();
    return r;
  }
  if (Hidden(split.name)) return r;
  // Only the name is replaced: the directory part stays exactly as given.
  std::string prefix(path.substr(0, path.size() - split.name.size()));
  if (stat(Join(split.dir, split.name).c_str(), &r.st) == 0 && Acceptable(KindOf(r.st), attr)) {
    r.path = prefix + split.name;
    return r;
  }
  const DirListing* listing = ListingOf(split.dir);
  if (listing == nullptr) return r;
  r.listed = true;
  std::string best;
  struct stat st;
  listing->ForEachTwin(split.name, [&](std::string_view twin) {
    std::string real(twin);
    if (stat(Join(split.dir, real).c_str(), &st) != 0 || !Acceptable(KindOf(st), attr)) return;
    if (best.empty() || Older({real, st.st_mtim}, {best, r.st.st_mtim})) {
      best = std::move(real);
      r.st = st;
    }
  });
  if (!best.empty()) r.path = prefix + best;
  return r;
}

// The directory time to hand to NoteChange for a change about to be made in `dir`: false when
// `dir` has no cached listing (nothing to keep current). A listing consulted by the lookup just
// made was found current then, so its own time serves without another stat.
bool TimeBeforeChange(const std::string& dir, bool listed, struct timespec* before) {
  auto& cache = DirCache();
  auto it = cache.find(dir);
  if (it == cache.end()) return false;
  *before = listed ? it->second.mtime : DirTime(dir);
  return true;
}

void DeleteResolved(const Resolved& found, std::string_view path) {
  std::string real = found.path.empty() ? std::string(path) : found.path;
  SplitName split = SplitAtLastSlash(real);
  struct timespec before{};
  bool cached = TimeBeforeChange(split.dir, found.listed, &before);
  if (unlink(real.c_str()) != 0) Fail(errno, Op::kDelete, "delete", real);
  if (cached) NoteChange(split.dir, split.name, false, before);
}

std::string ResolveFile(std::string_view path) { return ResolveEntry(path, Attr::kArchive).path; }

std::vector<std::string> SplitList(std::string_view list, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(sep, start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> SplitBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Directories a program is looked for in: the current directory, PATH, the adapter directory.
std::vector<std::string> ProgramDirs() {
  std::vector<std::string> dirs{""};
  for (auto& d : SplitList(GetEnv("PATH"), ':')) dirs.push_back(d);
  std::string adapters = AdapterDir();
  if (!adapters.empty()) dirs.push_back(adapters);
  return dirs;
}

std::string FindInDir(const std::string& dir, const std::string& name) {
  auto found = LookupName(dir, name, Attr::kArchive);
  return found.empty() ? std::string() : Join(dir, found.front().name);
}

// Finds a batch line's command the way DOS's command interpreter does.
std::string FindCommand(const std::string& word) {
  if (word.find('/') != std::string::npos) return ResolveFile(word);
  bool has_ext = SplitAtLastSlash(word).name.find('.') != std::string::npos;
  for (const auto& dir : ProgramDirs()) {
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

// Starts `program` with `args` (argv[0] included), stdin from /dev/null and stdout to
// `stdout_file` when given, and waits. Returns 0 when started, else a DOS error number.
int Spawn(const std::string& program, const std::vector<std::string>& args,
          const std::string& stdout_file) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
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
  if (rc != 0) {
    if (rc == ENOENT) return kFileNotFound;
    if (rc == ENOEXEC) return 11;  // DOS "invalid format"
    if (rc == ENOMEM || rc == E2BIG) return 8;
    return kAccessDenied;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace

char Separator() { return '/'; }

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  out += Separator();
  out += name;
  return out;
}

std::string GetEnv(std::string_view name) {
  std::string upper = Fold(name.substr(0, 31));
  const char* value = getenv(upper.c_str());
  return value ? std::string(value) : std::string();
}

std::vector<std::string> FindFiles(std::string_view pattern, Attr attr) {
  SplitName split = SplitAtLastSlash(pattern);
  if (!split.name.empty() && HasWildcard(split.name)) {
    return ScanDirectory(split.dir, split.name, attr);
  }
  std::vector<std::string> names;
  for (auto& m : Search(pattern, attr)) names.push_back(std::move(m.name));
  return names;
}

bool Exists(std::string_view pattern, Attr attr) {
  if (PlainName(SplitAtLastSlash(pattern).name)) return !ResolveEntry(pattern, attr).path.empty();
  return !Search(pattern, attr).empty();
}

std::string Resolve(std::string_view path, Attr attr) {
  SplitName split = SplitAtLastSlash(path);
  if (PlainName(split.name)) return ResolveEntry(path, attr).path;
  auto found = Search(path, attr);
  if (found.empty()) return {};
  if (split.name.empty() || split.name == "." || split.name == "..") return std::string(path);
  // Only the name is replaced: the directory part stays exactly as given, doubled separators
  // included.
  return std::string(path.substr(0, path.size() - split.name.size())) + found.front().name;
}

bool ProgramOnPath(std::string_view name) {
  for (const auto& dir : ProgramDirs()) {
    if (!LookupName(dir, std::string(name), Attr::kArchive).empty()) return true;
  }
  return false;
}

std::string SearchDirList(std::string_view name, std::string_view dir_list) {
  for (const auto& dir : SplitList(dir_list, ':')) {
    std::string d = dir == "." ? "" : dir;
    auto found = LookupName(d, std::string(name), Attr::kArchive);
    if (!found.empty()) return d.empty() ? found.front().name : Join(d, found.front().name);
  }
  return {};
}

std::string AdapterDir() {
  if (const char* dir = getenv("KOBRIM_ADAPTER_DIR")) return dir;
  if (g_exe_dir.empty()) return {};
  std::string beside = g_exe_dir + "/adapters";
  struct stat st;
  if (stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return beside;
#ifdef KOBRIM_ADAPTER_RELDIR
  return g_exe_dir + "/" + KOBRIM_ADAPTER_RELDIR;
#else
  return {};
#endif
}

PathParts SplitPath(std::string_view path, bool archive_member) {
  PathParts parts;
  size_t cut = archive_member ? path.find_last_of("/\\:") : path.rfind('/');
  std::string_view rest = path;
  if (cut != std::string_view::npos) {
    parts.dir = std::string(path.substr(0, std::min<size_t>(cut + 1, 67)));
    rest = path.substr(cut + 1);
  }
  size_t dot = rest.find('.');
  parts.name = std::string(rest.substr(0, std::min<size_t>(dot, 8)));
  if (dot != std::string_view::npos) parts.ext = std::string(rest.substr(dot, 4));
  return parts;
}

DateTime Now() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void DeleteFile(std::string_view path) { DeleteResolved(ResolveEntry(path, Attr::kArchive), path); }

bool DeleteIfExists(std::string_view path) {
  Resolved found = ResolveEntry(path, Attr::kArchive);
  if (found.path.empty()) return false;
  DeleteResolved(found, path);
  return true;
}

int RunProgram(std::string_view program, std::string_view command_line) {
  std::string real = ResolveFile(program);
  if (real.empty()) return kFileNotFound;
  std::vector<std::string> args{real};
  for (auto& w : SplitBlanks(command_line)) args.push_back(std::move(w));
  return Spawn(real, args, "");
}

int RunBatch(std::string_view batch_file) {
  std::string line;
  {
    File f = File::Open(batch_file, File::Mode::kRead);
    char buf[512];
    size_t n;
    while ((n = f.Read(buf, sizeof buf)) > 0) line.append(buf, n);
    f.Close();
  }
  size_t end = line.find_first_of("\r\n\x1a");
  if (end != std::string::npos) line.resize(end);
  size_t at = line.find_first_not_of(" \t");
  if (at != std::string::npos && line[at] == '@') line[at] = ' ';
  std::vector<std::string> words = SplitBlanks(line);
  std::vector<std::string> args;
  std::string out_file;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == ">" && i + 1 < words.size()) {
      out_file = words[++i];
    } else if (words[i].size() > 1 && words[i][0] == '>') {
      out_file = words[i].substr(1);
    } else {
      args.push_back(words[i]);
    }
  }
  if (args.empty()) return 0;
  std::string program = FindCommand(args[0]);
  if (program.empty()) return kFileNotFound;
  if (!out_file.empty()) {
    std::string twin = ResolveFile(out_file);
    if (!twin.empty()) out_file = twin;
  }
  SplitName split = SplitAtLastSlash(out_file);
  struct timespec before = DirTime(split.dir);
  int rc = Spawn(program, args, out_file);
  if (!out_file.empty()) NoteChange(split.dir, split.name, true, before);
  return rc;
}

// ---- File ----

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File File::Open(std::string_view path, Mode mode) {
  File f;
  Resolved found = ResolveEntry(path, Attr::kArchive);
  bool existed = !found.path.empty();
  std::string real = existed ? found.path : std::string(path);
  f.path_ = real;
  bool writable = (found.st.st_mode & S_IWUSR) != 0;
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead:
      flags |= O_RDONLY;
      break;
    case Mode::kReadBytes:
      // Files of bytes are opened for reading and writing, so a read-only file is refused as
      // it would be on DOS, also for a user whom the system would let write.
      if (existed && !writable) Fatal(kAccessDenied, "open", real);
      flags |= O_RDWR;
      break;
    case Mode::kCreate:
      if (existed && !writable) Fatal(kAccessDenied, "create", real);
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::kAppend:
      if (existed && !writable) Fatal(kAccessDenied, "open", real);
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  SplitName split = SplitAtLastSlash(real);
  struct timespec before{};
  bool cached = !existed && TimeBeforeChange(split.dir, found.listed, &before);
  // Opened without waiting: a fifo or device standing under the name (which no search finds)
  // must be refused, not waited on until something opens its other end.
  f.fd_ = ::open(real.c_str(), flags | O_NONBLOCK, 0666);
  if (f.fd_ < 0) {
    Fail(errno, Op::kOpen, mode == Mode::kCreate ? "create" : "open", real);
  }
  struct stat st;
  if (fstat(f.fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    f = File();
    Fatal(kAccessDenied, mode == Mode::kCreate ? "create" : "open", real);
  }
  fcntl(f.fd_, F_SETFL, fcntl(f.fd_, F_GETFL) & ~O_NONBLOCK);
  if (cached) NoteChange(split.dir, split.name, true, before);
  return f;
}

size_t File::Read(char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) Fail(errno, Op::kRead, "read", path_);
  }
}

size_t File::Write(const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, buffer + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
    Fail(errno, Op::kWrite, "write", path_);
  }
  return done;
}

void File::WriteAll(std::string_view data) {
  if (Write(data.data(), data.size()) != data.size()) Fatal(kDiskWrite, "write", path_);
}

int64_t File::KernelCopyFrom(File& source) {
  int64_t total = 0;
  for (;;) {
    ssize_t n = copy_file_range(source.fd_, nullptr, fd_, nullptr, 1 << 30, 0);
    if (n > 0) {
      total += n;
      continue;
    }
    if (n == 0) return total;
    if (errno == EINTR) continue;
    if (total == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                       errno == EOPNOTSUPP || errno == EBADF || errno == EPERM)) {
      return -1;
    }
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return total;
    Fail(errno, Op::kWrite, "write", path_);
  }
}

int64_t File::Size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) Fail(errno, Op::kRead, "read", path_);
  return st.st_size;
}

bool File::SameFileAs(std::string_view other_path) const {
  struct stat a, b;
  std::string other(other_path);
  if (fstat(fd_, &a) != 0 || stat(other.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void File::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, Op::kWrite, "close", path_);
}

bool SameFile(std::string_view a, std::string_view b) {
  // `b` first: callers ask before creating it, when it is mostly not there yet.
  Resolved rb = ResolveEntry(b, Attr::kArchive);
  if (rb.path.empty()) return false;
  Resolved ra = ResolveEntry(a, Attr::kArchive);
  if (ra.path.empty()) return false;
  return ra.st.st_dev == rb.st.st_dev && ra.st.st_ino == rb.st.st_ino;
}

// ---- terminal and process ----

bool StdoutIsTerminal() { return isatty(1) == 1; }

bool LocaleIsUtf8() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = getenv(var);
    if (v == nullptr || *v == '\0') continue;
    std::string folded = Fold(v);
    return folded.find("UTF-8") != std::string::npos || folded.find("UTF8") != std::string::npos;
  }
  return false;
}

static void WriteFd(int fd, std::string_view data, bool fatal) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (fatal) Fatal(kDiskWrite, "write", "standard output");
      return;
    }
  }
}

void WriteStdout(std::string_view data) { WriteFd(1, data, true); }
void WriteStderr(std::string_view data) { WriteFd(2, data, false); }

void SleepMilliseconds(int ms) {
  struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void InitProcess(const char* argv0) {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // A standard descriptor left closed by the caller would be taken by the next file opened
  // (the log first), and console text would then land in that file. The null device opened
  // for reading holds its place, so that a closed standard output stays a failed write.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      ::close(held);
    }
  }
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe;
  if (n > 0) {
    exe.assign(buf, static_cast<size_t>(n));
  } else if (argv0 != nullptr && realpath(argv0, buf) != nullptr) {
    exe = buf;
  }
  size_t slash = exe.rfind('/');
  g_exe_dir = slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// ---- Lock ----

Lock::Lock(Lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);
}

bool Lock::TryAcquire(std::string_view path) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Fail(errno, Op::kOpen, "open", p);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

void Lock::Acquire(std::string_view path) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Fail(errno, Op::kOpen, "open", p);
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int err = errno;
      ::close(fd);
      Fail(err, Op::kOpen, "lock", p);
    }
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace os
