// Names the DOS way on POSIX: case-blind lookup (exact name first), DOS wildcards, directory
// search in a stable order, and the listing cache that keeps lookups cheap.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_posix_internal.h"

namespace os {
namespace internal {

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
  return OtherErrorNumber(op);
}

[[noreturn]] void Fail(int err, Op op, const char* what, const std::string& path) {
  Fatal(MapErrno(err, op, path), what, path, ErrnoWords(err));
}

[[noreturn]] void FailLastError(Op op, const char* what, const std::string& path) {
  Fail(errno, op, what, path);
}

std::string ErrnoWords(int err) {
  // Fixed words for the errors a run meets, so that the line reads the same whatever the
  // locale; the C library's text for the rest.
  switch (err) {
    case EACCES:
      return "permission denied";
    case EPERM:
      return "operation not permitted";
    case EROFS:
      return "read-only file system";
    case ENOSPC:
      return "no space left on device";
    case EDQUOT:
      return "disk quota exceeded";
    case EFBIG:
      return "file too large";
    case ENOENT:
      return "no such file or directory";
    case ENOTDIR:
      return "not a directory";
    case EISDIR:
      return "is a directory";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case ETXTBSY:
      return "text file busy";
    case EIO:
      return "input/output error";
    case ENAMETOOLONG:
      return "file name too long";
    case ELOOP:
      return "too many levels of symbolic links";
    case EPIPE:
      return "broken pipe";
    case EBADF:
      return "bad file descriptor";
    case ENOMEM:
      return "out of memory";
    case EEXIST:
      return "file exists";
    case EBUSY:
      return "device or resource busy";
    case ESTALE:
      return "stale file handle";
    default:
      break;
  }
  std::string words = std::strerror(err);
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z')
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return words;
}

namespace {
int g_write_stop = -1;
}  // namespace

void NoteWriteStop(int err) { g_write_stop = err; }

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

SplitName SplitAtLastSlash(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  std::string dir(path.substr(0, slash));
  if (dir.empty()) dir = "/";
  return {dir, std::string(path.substr(slash + 1))};
}

std::string DirForOpen(const std::string& dir) { return dir.empty() ? "." : dir; }

// One directory's entries, kept to find case twins without reading the directory again for
// every lookup. An entry is trusted only after a stat of the real name confirms it; a miss is
// trusted only while the directory's modification time is unchanged, and the program's own
// creations and deletions keep the listing up to date.
class DirListing {
 public:
  struct timespec mtime {};

  // Adds `name` unless an entry of exactly that name is there.
  void Add(std::string_view name) {
    if (FindExact(name) == names_.end()) names_.emplace(Fold(name), std::string(name));
  }

  // Removes the entry of exactly this name, if there is one.
  void Remove(std::string_view name) {
    auto at = FindExact(name);
    if (at != names_.end()) names_.erase(at);
  }

  // Calls f(real name) for the entries whose names begin with `prefix` ignoring case, in the
  // order of their folded names, until f returns true; returns whether it did.
  template <class F>
  bool AnyWithPrefix(std::string_view prefix, F f) const {
    std::string folded = Fold(prefix);
    for (auto it = names_.lower_bound(folded);
         it != names_.end() && it->first.compare(0, folded.size(), folded) == 0; ++it) {
      if (f(std::string_view(it->second))) return true;
    }
    return false;
  }

  // Calls f(real name) for every entry whose name equals `name` ignoring case.
  template <class F>
  void ForEachTwin(std::string_view name, F f) const {
    auto range = names_.equal_range(Fold(name));
    for (auto it = range.first; it != range.second; ++it) f(std::string_view(it->second));
  }

 private:
  std::multimap<std::string, std::string>::const_iterator FindExact(std::string_view name) const {
    auto range = names_.equal_range(Fold(name));
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == name) return it;
    }
    return names_.end();
  }

  // Folded name -> real name.
  std::multimap<std::string, std::string> names_;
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
void NoteChanges(const std::string& dir, const std::vector<std::string>& removed,
                 const std::vector<std::string>& added, const struct timespec& before) {
  auto& cache = DirCache();
  auto it = cache.find(dir);
  if (it == cache.end()) return;
  if (!SameTime(it->second.mtime, before)) {
    cache.erase(it);
    return;
  }
  for (const auto& name : removed) it->second.Remove(name);
  for (const auto& name : added) it->second.Add(name);
  struct stat st;
  if (stat(DirForOpen(dir).c_str(), &st) == 0) {
    it->second.mtime = st.st_mtim;
  } else {
    cache.erase(it);
  }
}

void NoteChange(const std::string& dir, const std::string& name, bool created,
                const struct timespec& before) {
  std::vector<std::string> names{name};
  NoteChanges(dir, created ? std::vector<std::string>() : names,
              created ? names : std::vector<std::string>(), before);
}

void ForgetListing(const std::string& dir) { DirCache().erase(dir); }

struct timespec DirTime(const std::string& dir) {
  struct stat st;
  if (stat(DirForOpen(dir).c_str(), &st) != 0) return {};
  return st.st_mtim;
}

bool Older(const Match& a, const Match& b) {
  if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
  if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
  return a.name < b.name;
}

bool StatEntry(const std::string& path, Attr attr, struct stat* st) {
  if (lstat(path.c_str(), st) != 0) return false;
  if (S_ISLNK(st->st_mode) && attr == Attr::kDirectory) {
    struct stat target;
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) *st = target;
  }
  return true;
}

// Stats dir/name and tells whether it is an entry of the kind looked for.
bool StatAcceptable(const std::string& dir, const std::string& name, Attr attr,
                    struct timespec* mtime) {
  struct stat st;
  if (!StatEntry(Join(dir, name), attr, &st)) return false;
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

// Names (without directory) in `dir` matching the wildcard `pattern`, of the kind looked for,
// oldest first, ties by name (Older). A directory that cannot be opened or read gives no names,
// and says why in `*error` when it is given; one that does not exist gives no error either.
std::vector<std::string> ScanDirectory(const std::string& dir, std::string_view pattern, Attr attr,
                                       ScanError* error = nullptr) {
  std::vector<Match> found;
  int err = 0;
  DIR* d = opendir(DirForOpen(dir).c_str());
  if (d == nullptr && errno != ENOENT && errno != ENOTDIR) err = errno;
  while (d != nullptr) {
    errno = 0;
    struct dirent* e = readdir(d);
    if (e == nullptr) {
      err = errno;
      closedir(d);
      break;
    }
    std::string name = e->d_name;
    struct timespec mtime;
    if (!Hidden(name) && WildcardMatch(pattern, name) && StatAcceptable(dir, name, attr, &mtime)) {
      found.push_back({std::move(name), mtime});
    }
  }
  std::vector<std::string> names;
  if (err != 0) {
    if (error != nullptr) {
      error->code = MapErrno(err, Op::kOpen, dir);
      error->reason = ErrnoWords(err);
    }
    return names;
  }
  std::sort(found.begin(), found.end(), Older);
  names.reserve(found.size());
  for (auto& m : found) names.push_back(std::move(m.name));
  return names;
}

// The names (without directory) that `pattern` finds, oldest first: FindFiles.
std::vector<std::string> Search(std::string_view pattern, Attr attr) {
  SplitName split = SplitAtLastSlash(pattern);
  std::vector<std::string> out;
  if (split.name.empty() || split.name == "." || split.name == "..") {
    // A directory named by a path that ends in a separator or a dot entry.
    struct stat st;
    std::string path(pattern);
    if (attr == Attr::kDirectory && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out.push_back(split.name);
    }
    return out;
  }
  if (HasWildcard(split.name)) return ScanDirectory(split.dir, split.name, attr);
  for (auto& m : LookupName(split.dir, split.name, attr)) out.push_back(std::move(m.name));
  return out;
}

bool OnlyTwin(const std::string& dir, const std::string& name, std::string* twin) {
  const DirListing* listing = ListingOf(dir);
  if (listing == nullptr) return false;
  int count = 0;
  listing->ForEachTwin(name, [&](std::string_view entry) {
    if (++count == 1) twin->assign(entry);
  });
  return count == 1;
}

Resolved ResolveEntry(std::string_view path, Attr attr, bool exact_absent, bool listing_first) {
  Resolved r;
  SplitName split = SplitAtLastSlash(path);
  if (!PlainName(split.name)) {
    r.path = Resolve(path, attr);
    if (!r.path.empty() && !StatEntry(r.path, attr, &r.st)) r.path.clear();
    return r;
  }
  if (Hidden(split.name)) return r;
  // Only the name is replaced: the directory part stays exactly as given.
  std::string prefix(path.substr(0, path.size() - split.name.size()));
  if (listing_first && !exact_absent) {
    // A current listing that holds neither the name nor a twin of it answers alone.
    const DirListing* listing = ListingOf(split.dir);
    if (listing != nullptr) {
      bool any = false;
      listing->ForEachTwin(split.name, [&](std::string_view) { any = true; });
      if (!any) {
        r.listed = true;
        return r;
      }
    }
  }
  if (!exact_absent && StatEntry(Join(split.dir, split.name), attr, &r.st)) {
    if (Acceptable(KindOf(r.st), attr)) {
      r.path = prefix + split.name;
      return r;
    }
    if (KindOf(r.st) == Kind::kSystem) r.other = true;
  }
  const DirListing* listing = ListingOf(split.dir);
  if (listing == nullptr) return r;
  r.listed = true;
  std::string best;
  struct stat st;
  listing->ForEachTwin(split.name, [&](std::string_view twin) {
    std::string real(twin);
    if (!StatEntry(Join(split.dir, real), attr, &st)) return;
    if (!Acceptable(KindOf(st), attr)) {
      if (KindOf(st) == Kind::kSystem) r.other = true;
      return;
    }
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

std::string ResolveFile(std::string_view path) { return ResolveEntry(path, Attr::kFile).path; }

}  // namespace internal

std::string WriteStopReason() {
  if (internal::g_write_stop < 0) return "";
  return internal::ErrnoWords(internal::g_write_stop);
}

using namespace internal;

std::vector<std::string> FindFiles(std::string_view pattern, Attr attr) {
  return Search(pattern, attr);
}

std::vector<std::string> FindFiles(std::string_view pattern, Attr attr, ScanError* error) {
  *error = ScanError{};
  SplitName split = SplitAtLastSlash(pattern);
  if (!split.name.empty() && HasWildcard(split.name)) {
    return ScanDirectory(split.dir, split.name, attr, error);
  }
  return FindFiles(pattern, attr);
}

bool Exists(std::string_view pattern, Attr attr) {
  SplitName split = SplitAtLastSlash(pattern);
  if (PlainName(split.name)) return !ResolveEntry(pattern, attr).path.empty();
  if (split.name.empty() || !HasWildcard(split.name)) return !Search(pattern, attr).empty();
  // A wildcard only asks whether anything matches: the first entry that does and is of the kind
  // looked for ends the search, and only the entries that begin with the pattern's letters
  // before its first wildcard are looked at. The names come from the kept listing (one stat of
  // the directory when it is current), so many such tests against one large area directory
  // read it once.
  const DirListing* listing = ListingOf(split.dir);
  if (listing == nullptr) return false;
  std::string_view prefix = std::string_view(split.name).substr(0, split.name.find_first_of("*?"));
  return listing->AnyWithPrefix(prefix, [&](std::string_view entry) {
    return !entry.empty() && entry[0] != '.' && WildcardMatch(split.name, entry) &&
           StatAcceptable(split.dir, std::string(entry), attr, nullptr);
  });
}

bool ExistsExactly(std::string_view path) {
  SplitName split = SplitAtLastSlash(path);
  if (!PlainName(split.name)) return false;
  return ResolveEntry(path, Attr::kFile).path == path;
}

std::string Resolve(std::string_view path, Attr attr) {
  SplitName split = SplitAtLastSlash(path);
  if (PlainName(split.name)) return ResolveEntry(path, attr).path;
  auto found = Search(path, attr);
  if (found.empty()) return {};
  if (split.name.empty() || split.name == "." || split.name == "..") return std::string(path);
  // Only the name is replaced: the directory part stays exactly as given, doubled separators
  // included.
  return std::string(path.substr(0, path.size() - split.name.size())) + found.front();
}

std::string SearchDirList(std::string_view name, std::string_view dir_list) {
  for (const auto& dir : SplitList(dir_list, ':')) {
    std::string d = dir == "." ? "" : dir;
    auto found = LookupName(d, std::string(name), Attr::kFile);
    if (!found.empty()) return d.empty() ? found.front().name : Join(d, found.front().name);
  }
  return {};
}

}  // namespace os
