// Case folding, DOS wildcards, list and word splitting and the one-line batch form, the same on
// every platform; and the rules of the OS layer written once over each platform's leaves.
#include "os/os_common.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "os/os.h"

namespace os {
namespace internal {

// Folds only the 26 ASCII letters, whatever the locale. Bytes from 128 up stay as they are, so two
// accented letters differing in case never compare equal.
char FoldChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldChar(c);
  return out;
}

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Walks both strings once and falls back to the latest "*" on a mismatch. With "*.TXT" and
// "a.b.txt" the "*" first takes "a", the dot matches, then "T" fails against "b"; the "*" is
// stretched to "a.b", after which ".txt" matches to the end. No recursion is needed, because an
// earlier "*" never has to be tried again once a later one is reached.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so that a "*" in the pattern is still a wildcard when
    // the name itself holds a "*" at this place.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldChar(pattern[p]) == FoldChar(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // The latest "*" swallows one character more, and matching starts again just behind it.
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here; only trailing "*" may be left over, as they match nothing at all.
  return p == pattern.size();
}

bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !HasWildcard(name);
}

bool Hidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

// Empty entries are dropped: "a;;b;" split at ";" gives "a" and "b". After the last entry start
// becomes size + 1, which ends the loop.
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

namespace {

// `line` split into words at blanks and tabs; within double quotes blanks belong to the word,
// "" is one ", and the quotes themselves are dropped. `quoted`, when given, tells for each word
// whether it held a quote.
std::vector<std::string> QuotedWords(std::string_view line, std::vector<bool>* quoted) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool any_quote = false;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] != '"') {
        word += line[i++];
        continue;
      }
      any_quote = true;
      for (++i; i < line.size(); ++i) {
        if (line[i] != '"') {
          word += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    }
    words.push_back(std::move(word));
    if (quoted != nullptr) quoted->push_back(any_quote);
  }
  return words;
}

}  // namespace

BatchLine ParseBatchLine(std::string_view text) {
  std::string line(text.substr(0, std::min(text.size(), text.find_first_of("\r\n\x1a"))));
  size_t at = line.find_first_not_of(" \t");
  if (at != std::string::npos && line[at] == '@') line[at] = ' ';
  // A quoted word is never taken for a redirection.
  std::vector<bool> quoted;
  std::vector<std::string> words = QuotedWords(line, &quoted);
  BatchLine out;
  for (size_t w = 0; w < words.size(); ++w) {
    if (!quoted[w] && words[w] == ">" && w + 1 < words.size()) {
      out.stdout_file = words[++w];
    } else if (!quoted[w] && words[w].size() > 1 && words[w][0] == '>') {
      out.stdout_file = words[w].substr(1);
    } else {
      out.words.push_back(words[w]);
    }
  }
  return out;
}

namespace {
bool g_programs_in_current_directory = true;
std::vector<FileId> g_excluded_dirs;
}  // namespace

bool ExcludedProgramDir(const std::string& dir) {
  if (g_excluded_dirs.empty()) return false;
  FileId id;
  if (!DirectoryId(dir, &id)) return false;
  return std::find(g_excluded_dirs.begin(), g_excluded_dirs.end(), id) != g_excluded_dirs.end();
}

// With nothing excluded the value comes back unchanged. Otherwise it is taken apart and joined
// again, which also loses its empty entries.
std::string FilteredPath(std::string_view value, char list_sep) {
  if (g_excluded_dirs.empty()) return std::string(value);
  std::string out;
  for (const auto& d : SplitList(value, list_sep)) {
    if (ExcludedProgramDir(d)) continue;
    if (!out.empty()) out += list_sep;
    out += d;
  }
  return out;
}

bool ProgramsInCurrentDirectory() { return g_programs_in_current_directory; }

std::string OwnName(std::string_view suffix) {
  return std::string(kOwnPrefix) + std::to_string(ProcessId()) + std::string(suffix);
}

const std::string& TemporaryFileName() {
  // Asked once: a run never forks to go on working in a child.
  static const std::string name = OwnName(".tmp");
  return name;
}

std::string WorkDirName() { return OwnName(".d"); }

std::string HeldFileName(const std::string& name) { return OwnName(kHeldInfix) + name; }

std::string NameBeforeHeld(const std::string& path) {
  size_t name_at = path.size();
  while (name_at > 0 && !IsSep(path[name_at - 1])) --name_at;
  std::string prefix = HeldFileName("");
  if (path.compare(name_at, prefix.size(), prefix) != 0) return path;
  return path.substr(0, name_at) + path.substr(name_at + prefix.size());
}

namespace {

// The process id in a temporary name ".kobrim-<id>.tmp" or ".kobrim-<id>.d", or in the name
// ".kobrim-<id>.del-<name>" of a file held to be deleted (then `*held_name` is <name>); else 0.
unsigned long TemporaryOwner(const std::string& name, std::string* held_name) {
  held_name->clear();
  if (name.compare(0, sizeof kOwnPrefix - 1, kOwnPrefix) != 0) return 0;
  const char* digits = name.c_str() + sizeof kOwnPrefix - 1;
  if (*digits < '0' || *digits > '9') return 0;
  char* end = nullptr;
  errno = 0;
  unsigned long pid = std::strtoul(digits, &end, 10);
  if (pid == 0 || errno != 0 || pid > 0xFFFFFFFFul) return 0;
  if (std::strncmp(end, kHeldInfix, sizeof kHeldInfix - 1) == 0 &&
      end[sizeof kHeldInfix - 1] != '\0') {
    held_name->assign(end + sizeof kHeldInfix - 1);
    return pid;
  }
  if (std::strcmp(end, ".tmp") != 0 && std::strcmp(end, ".d") != 0) return 0;
  return pid;
}

// The entries of a directory that RemoveStaleTemporaries acts on.
struct Leftovers {
  std::vector<std::string> stale;  // left by a run that is gone: removed
  // Held to be deleted by a run that is gone: (the hidden name, the name to put it back under).
  std::vector<std::pair<std::string, std::string>> held;
};

// Files the entry `name` of the directory `dir` with the Leftovers of RemoveStaleTemporaries, or
// with `kept` (when given) a temporary file that a run still alive may be writing; a name that is
// not KoBrim's own, or another one that a live run may be using, is left alone. With `locked` no
// other run can use the directory: every name but this process's own temporaries counts as left
// by a run that is gone.
void SortLeftover(const std::string& dir, const std::string& name, bool locked, Leftovers* found,
                  std::vector<std::string>* kept) {
  std::string held_name;
  unsigned long pid = TemporaryOwner(name, &held_name);
  if (pid == 0) return;
  // This process holds no file before its first placement, when this runs: a held file of its
  // process id was left by an earlier run that had the same id. A run that is still alive
  // (another inbound's run placing into the same area) keeps its files; only those of runs
  // that are gone are removed.
  bool own = pid == ProcessId();
  if ((own && held_name.empty()) || (!own && !locked && RunAlive(pid, Join(dir, name)))) {
    bool temporary_file =
        held_name.empty() && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
    if (kept != nullptr && temporary_file) kept->push_back(name);
  } else if (held_name.empty()) {
    found->stale.push_back(name);
  } else if (held_name != "." && held_name != ".." &&
             std::none_of(held_name.begin(), held_name.end(), IsSep)) {
    // A name that is not a plain one is never made.
    found->held.emplace_back(name, held_name);
  }
}

}  // namespace

std::string ReplacementPath(std::string_view path) {
  size_t name_at = path.size();
  while (name_at > 0 && !IsSep(path[name_at - 1])) --name_at;
  return std::string(path.substr(0, name_at)) + "." + std::string(path.substr(name_at)) + ".tmp";
}

int OtherErrorNumber(Op op) {
  switch (op) {
    case Op::kRead:
      return kReadPastEnd;
    case Op::kWrite:
      return kDiskWrite;
    default:
      return kAccessDenied;
  }
}

// The result keeps the search order: the current directory as an empty string, then PATH, then the
// adapter directory. Each of them passes the exclusion test first.
std::vector<std::string> ProgramDirs(char list_sep) {
  std::vector<std::string> dirs;
  if (g_programs_in_current_directory && !ExcludedProgramDir("")) dirs.emplace_back();
  for (auto& d : SplitList(GetEnv("PATH"), list_sep)) {
    if (!ExcludedProgramDir(d)) dirs.push_back(std::move(d));
  }
  std::string adapters = AdapterDir();
  if (!adapters.empty() && !ExcludedProgramDir(adapters)) dirs.push_back(std::move(adapters));
  return dirs;
}

bool IsSep(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/' || c == ':';
#else
  return c == '/';
#endif
}

// Adds a separator only where one is missing. An empty dir leaves the name relative, and on
// Windows "C:" gives "C:name".
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (IsSep(dir.back())) return dir + name;
  return dir + Separator() + name;
}

}  // namespace internal

std::vector<std::string> CommandWords(std::string_view text) {
  return internal::QuotedWords(text.substr(0, std::min(text.size(), text.find_first_of("\r\n"))),
                               nullptr);
}

void RemoveStaleTemporaries(std::string_view dir_in, std::vector<std::string>* kept, bool locked) {
  std::string dir(dir_in);
  internal::Leftovers found;
  for (const auto& name : internal::OwnNamesIn(dir)) {
    internal::SortLeftover(dir, name, locked, &found, kept);
  }
  for (const auto& name : found.stale) internal::RemoveTree(internal::Join(dir, name));
  // A file held to be deleted by a run that ended in between may be a newer delivery: it goes
  // back under its name (when it was the placed file after all, its TIC file is still there and
  // places it again).
  for (const auto& [name, original] : found.held) {
    internal::PutBack(internal::Join(dir, name), internal::Join(dir, original));
  }
}

std::string MakeWorkDirectory() {
  std::string name = internal::WorkDirName();
  // Left by a run that had this process id and is gone.
  internal::RemoveTree(name);
  internal::MakeRunDirectory(name);
  return name;
}

void RemoveWorkDirectory(std::string_view dir) {
  if (!dir.empty()) internal::RemoveTree(std::string(dir));
}

std::vector<std::string> AsideTemporaryNames() {
  // ".tmp" on POSIX, ".new" for WriteNewFile on Windows.
  return {internal::TemporaryFileName(), internal::OwnName(".new")};
}

void LookForProgramsInCurrentDirectory(bool on) { internal::g_programs_in_current_directory = on; }

// The environment variable wins as soon as it is set, even to nothing; ProgramDirs then adds no
// adapter directory.
std::string AdapterDir() {
  if (internal::EnvIsSet("KOBRIM_ADAPTER_DIR")) return GetEnv("KOBRIM_ADAPTER_DIR");
  if (internal::g_exe_dir.empty()) return {};
  std::string beside = JoinPath(internal::g_exe_dir, "adapters");
  if (internal::IsDirectory(beside)) return beside;
#ifdef _WIN32
  // The Windows zip keeps its PKUNZIP.EXE beside kobrim.exe.
  return internal::g_exe_dir;
#elif defined(KOBRIM_ADAPTER_RELDIR)
  return internal::g_exe_dir + "/" + KOBRIM_ADAPTER_RELDIR;
#else
  return {};
#endif
}

// Replaces the earlier list instead of adding to it. Identities are taken now, so a directory that
// can't be identified at this moment is left out.
void NeverLookForProgramsIn(const std::vector<std::string>& dirs) {
  internal::g_excluded_dirs.clear();
  for (const auto& d : dirs) {
    FileId id;
    if (DirectoryId(d, &id)) internal::g_excluded_dirs.push_back(id);
  }
}

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  return internal::WildcardMatch(pattern, name);
}

std::string BatchWord(std::string_view text) {
#ifdef _WIN32
  bool plain = !text.empty();
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool safe = c >= 128 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                (c >= '0' && c <= '9') || (c != 0 && std::strchr("\\/:._-~#@$'{}[]+`", c));
    if (!safe) plain = false;
  }
  // Within double quotes the interpreter takes & | < > ( ) , ; = ^ and blanks as they are;
  // only "%" is still read there, and "%%" is one "%".
  const char doubled = '%';
#else
  // KoBrim's own interpreter splits the line at blanks: a path with a blank (an INBOUND such as
  // "/srv/file echo/in") is one word only within double quotes, where "" stands for one ".
  bool plain = !text.empty() && text.find_first_of(" \t\"") == std::string_view::npos;
  const char doubled = '"';
#endif
  if (plain) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == doubled) out += c;
  }
  return out + "\"";
}

std::string UpperCase(std::string_view text) { return internal::Fold(text); }

// ---- Paths ----

char Separator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

// Unlike Join, always inserts a separator, even after an empty dir; AdapterDir therefore rules out
// an empty one before calling.
std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  out += Separator();
  out += name;
  return out;
}

namespace {

// Where the directory part of `path` ends: at its last "/" on POSIX, or its last "/", "\" or
// ":" in an archive member's name (written the DOS way); on Windows those three end a
// directory part everywhere.
size_t LastDirectoryEnd(std::string_view path, bool archive_member) {
#ifdef _WIN32
  (void)archive_member;
  return path.find_last_of("/\\:");
#else
  return archive_member ? path.find_last_of("/\\:") : path.rfind('/');
#endif
}

}  // namespace

// Cuts a path to DOS 8.3 parts, splitting at the first dot of the file name:
// "/in/longfilename.tar.gz" gives "/in/", "longfile" and ".tar". The directory keeps its final
// separator and the extension its dot.
PathParts SplitPath(std::string_view path, bool archive_member) {
  PathParts parts;
  size_t cut = LastDirectoryEnd(path, archive_member);
  std::string_view rest = path;
  if (cut != std::string_view::npos) {
    parts.dir = std::string(path.substr(0, std::min<size_t>(cut + 1, 67)));
    // Uses the uncut position, so a shortened directory does not disturb the name.
    rest = path.substr(cut + 1);
  }
  size_t dot = rest.find('.');
  parts.name = std::string(rest.substr(0, std::min<size_t>(dot, 8)));
  if (dot != std::string_view::npos) parts.ext = std::string(rest.substr(dot, 4));
  return parts;
}

// ---- File and Lock: the rules over each platform's open, read, write and lock ----

File::~File() { Discard(); }

void File::TemporaryName::Remove() {
  if (!path_.empty()) internal::RemoveEntry(Keep());
}

File File::Open(std::string_view path, Mode mode) { return OpenImpl(path, mode, {}); }

File File::OpenIfExists(std::string_view path, Mode mode, bool* not_a_file) {
  OpenOptions options;
  options.only_existing = true;
  options.not_a_file = not_a_file;
  return OpenImpl(path, mode, options);
}

File File::OpenExact(std::string_view path, Mode mode) {
  OpenOptions options;
  options.exact = true;
  return OpenImpl(path, mode, options);
}

File File::Refuse(const std::string& real, Mode mode, const OpenOptions& options, bool read_only) {
  const char* op = mode == Mode::kCreate ? "create" : "open";
  if (read_only) Fatal(kAccessDenied, op, real, internal::kReadOnlyReason);
  if (options.not_a_file != nullptr) *options.not_a_file = true;
  if (!options.only_existing) Fatal(kAccessDenied, op, real, internal::kNotAFileReason);
  return File();
}

File File::CreateTemporary(std::string_view dest) { return CreateTemporaryImpl(dest, false); }

File File::CreateTemporary(const Entry& looked_at) {
  return CreateTemporaryImpl(looked_at.path, looked_at.listed);
}

bool Entry::IsSameFileAs(const File& f) const {
  return kind == kFile && f.is_open() && f.device() == device && f.inode() == inode;
}

bool SameDirectory(std::string_view a, std::string_view b) {
  FileId ia, ib;
  return DirectoryId(a, &ia) && DirectoryId(b, &ib) && ia == ib;
}

// A short count is fatal, so a caller that gets control back knows that all the data was accepted.
void File::WriteAll(std::string_view data) {
  if (Write(data.data(), data.size()) != data.size()) {
    Fatal(kDiskWrite, "write", path_, WriteStopReason());
  }
}

// Reads until Read gives 0. Appending by count keeps zero bytes in the data.
std::string File::ReadRest() {
  std::string out;
  char buffer[8192];
  size_t n;
  while ((n = Read(buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

// Returns only when the lock file could be opened, so false comes from the lock attempt itself and
// never from a failed open.
bool Lock::TryAcquire(std::string_view path) {
  switch (OpenFile(path)) {
    case Opened::kOpen:
      return TryAcquire();
    case Opened::kNotAFile:
      Fatal(kAccessDenied, "open", path_, internal::kNotAFileReason);
    case Opened::kCannotCreate:
      break;
  }
  // The error of the failed open, as OpenFile left it.
  internal::FailLastError(internal::Op::kOpen, "open", path_);
}

File::HardLink File::PlaceHardLink(File& source, const Entry& looked_at) {
#ifndef _WIN32
  // On Windows the name, not the handle, is linked: it is looked at before it gets the name.
  if (looked_at.kind == Entry::kNone) return HardLinkUnderFreeName(source, looked_at);
#endif
  File linked = HardLinkTemporary(source, looked_at);
  if (!linked.has_temporary()) return HardLink::kNotLinked;
  return linked.CloseAndRename(looked_at.path) ? HardLink::kLinked : HardLink::kNameTooLong;
}

// ---- Replacing a whole file through a temporary file and a rename ----

void ReplaceFileContents(std::string_view path_in, std::string_view data) {
  std::string path(path_in);
  internal::Replaced old = internal::LookAtReplaced(path);
  if (old.kind == internal::Replaced::kOther) {
    Fatal(kAccessDenied, "replace", path, internal::kNotAFileReason);
  }
  if (old.kind == internal::Replaced::kReadOnly) {
    Fatal(kAccessDenied, "replace", path, internal::kReadOnlyReason);
  }
  // The temporary file is written through File like every other file (a write that stops short
  // says why); a failure closes it and removes its name.
  File out = File::CreateReplacement(path, old.keep);
  out.WriteAll(data);
  // Flush 1 of 2, kept: the new contents are on the disk before any name can stand for them.
  // Without it a power cut after the rename could leave the list empty or cut short (a file
  // system may write the rename before delayed data), every entry lost.
  out.Sync();
  out.Close();
  // Flush 2 of 2, kept (in RenameOver): the rename is on the disk before whatever the caller
  // does next in another directory, or to other files of this one: the file-base utility erases
  // the list file it imported (in the working directory) and a kill deletes the files whose
  // entries it removed. A file system may put those later changes on the disk first, and a
  // power cut would then leave the old list with its list file gone (the imported entries lost)
  // or entries for deleted files. No cheaper flush gives that order: the first covers only the
  // data, and one flush after the rename would leave the data unordered before it.
  out.RenameOver(path);
}

void RemoveTemporaryOf(std::string_view path) {
  internal::RemoveEntry(internal::ReplacementPath(path));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return internal::EqualFolded(a, b);
}

// ---- Deleting ----

bool DeleteIfExists(std::string_view path) {
  internal::FoundFile found = internal::FindFileToDelete(path);
  if (found.path.empty()) return false;
  internal::DeleteFoundFile(found);
  return true;
}

}  // namespace os
