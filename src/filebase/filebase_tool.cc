#include "filebase/filebase_tool.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <set>
#include <string_view>
#include <unordered_map>

#include "base/fatal.h"
#include "base/plain_name.h"
#include "base/text_reader.h"
#include "config/area_table.h"
#include "config/config_reader.h"
#include "filebase/file_list.h"
#include "os/os.h"

namespace {

constexpr const char kDefaultConfig[] = "KoBrim.cfg";
// How long a list held by another process is waited for before giving up.
constexpr int kLockWaitMs = 30000;
constexpr int kLockPollMs = 50;

constexpr const char kUsage[] =
    "usage: Rafile.exe import <area number> <list file> [/U<uploader>] [/ERASE]\n"
    "       Rafile.exe kill <file or DOS wildcard> [<area number>]\n"
    "Run in KoBrim's working directory; the areas come from KoBrim.cfg there (or the file\n"
    "named by KOBRIM_CONFIG), the list format from its FILELIST (FILES.BBS or DESCRIPT.ION).\n";

// Ends the utility with `code` and `message` on standard error.
struct ToolError {
  int code;
  std::string message;
};

[[noreturn]] void Refuse(int code, std::string message) {
  throw ToolError{code, std::move(message)};
}

// What the utility says on standard output is for the operator only: a closed output must not
// turn work that was done into a failure.
void Say(const std::string& line) {
  try {
    os::WriteStdout("Rafile: " + line + "\n");
  } catch (const FatalError&) {
  }
}

std::string Reason(int dos_error) {
  switch (dos_error) {
    case os::kFileNotFound:
      return "file not found";
    case os::kPathNotFound:
      return "path not found";
    case os::kTooManyOpenFiles:
      return "too many open files";
    case os::kAccessDenied:
      return "access denied";
    case os::kReadPastEnd:
      return "read error";
    case os::kDiskWrite:
      return "disk full or write error";
    case os::kInvalidNumber:
      return "not a number";
    case os::kRangeError:
      return "value out of range";
    default:
      return "error " + std::to_string(dos_error);
  }
}

// A decimal area number, 0 to 65535, digits only.
bool ParseNumber(const std::string& text, uint16_t& number) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return false;
  number = static_cast<uint16_t>(value);
  return true;
}

struct Config {
  std::string path;
  AreaTable areas;
  ListFormat format = ListFormat::kFilesBbs;
  ListLayout layout;
};

// The list's format and layout of `settings` into `config`; refused when one is not usable.
void ApplyListForm(const Settings& settings, Config& config) {
  if (!ParseListFormat(settings.file_list, config.format)) {
    Refuse(kToolNotDone, "FILELIST in " + config.path + " is \"" + settings.file_list +
                             "\"; it must be FILES.BBS or DESCRIPT.ION");
  }
  std::string problem = LayoutFromSettings(settings.list_layout, config.format, config.layout);
  if (!problem.empty()) Refuse(kToolNotDone, config.path + ": " + problem);
}

// The configuration; with `wanted`, only the directories of the areas it takes are looked at
// (see ParseConfig), unless the answer depends on others: then all of them are. Without
// `keep_others` the table holds only the areas `wanted` takes.
Config LoadConfig(const WantedAreas& wanted = {}, bool keep_others = true) {
  std::string name = os::GetEnv("KOBRIM_CONFIG");
  if (name.empty()) name = kDefaultConfig;
  Config config;
  // The operator's own file: it may be a symlink to where the configuration is kept.
  os::File file = os::File::OpenThroughSymlink(name, os::File::Mode::kRead);
  if (!file.is_open()) {
    Refuse(kToolNotDone, "no configuration " + name + " in the working directory");
  }
  config.path = file.path();
  // The reader's own messages (a missing area directory, a duplicate tag) are KoBrim's to
  // show; here they only leave the area out, as they do for KoBrim.
  Configuration read;
  {
    TextReader reader(file);
    if (wanted && !ParseConfig(reader, wanted, read, keep_others)) {
      file.Close();
      return LoadConfig();
    }
    if (!wanted) read = ParseConfig(reader);
  }
  file.Close();
  config.areas = std::move(read.areas);
  ApplyListForm(read.settings, config);
  return config;
}

// The areas and the list form handed by the KoBrim run that started the utility, so that a
// start costs the same however many areas are configured: KOBRIM_AREA, one line per area
// "<number>\t<tag>\t<directory>", and KOBRIM_LIST_FORM, the list's keywords as configuration
// text. False when a line is not of that form or no handed area has `number` (and `tag`, when
// given): the configuration is read then (a run by hand, or by a program that KoBrim started).
bool HandedConfig(uint16_t number, const std::string* tag, Config& config) {
  std::string handed = os::GetEnv("KOBRIM_AREA");
  AreaTable areas;
  bool found = false;
  for (size_t start = 0; start < handed.size();) {
    size_t end = std::min(handed.find('\n', start), handed.size());
    std::string line = handed.substr(start, end - start);
    start = end + 1;
    size_t tab = line.find('\t');
    size_t second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    AreaRecord area;
    if (second == std::string::npos || second + 1 == line.size() ||
        !ParseNumber(line.substr(0, tab), area.number)) {
      return false;
    }
    area.tag = line.substr(tab + 1, second - tab - 1);
    area.path = line.substr(second + 1);
    found = found || (area.number == number && (tag == nullptr || area.tag == *tag));
    areas.push_back(std::move(area));
  }
  if (!found) return false;
  std::string form = os::GetEnv("KOBRIM_LIST_FORM");
  TextReader reader{std::string_view(form)};
  Configuration read = ParseConfig(reader);
  config.path = os::GetEnv("KOBRIM_CONFIG");
  if (config.path.empty()) config.path = kDefaultConfig;
  config.areas = std::move(areas);
  ApplyListForm(read.settings, config);
  return true;
}

// The configuration as far as the import of `tag` into area `number` needs it: handed on by
// KoBrim, or else only the areas of this number are looked at, and kept: the answer and its
// message are theirs.
Config ImportConfig(uint16_t number, const std::string& tag) {
  Config config;
  if (HandedConfig(number, &tag, config)) return config;
  return LoadConfig([&](const std::string&, uint16_t n) { return n == number; }, false);
}

// The tag as KoBrim hands it on: its first wildcard written as "$".
std::string HandedTag(std::string tag) {
  size_t prefix;
  FindWildcard(tag, prefix);
  return tag;
}

const AreaRecord& AreaFor(const Config& config, uint16_t number, const std::string& tag) {
  const AreaRecord* other = nullptr;
  for (const auto& area : config.areas) {
    if (area.number != number) continue;
    if (HandedTag(area.tag) == tag) return area;
    if (other == nullptr) other = &area;
  }
  std::string n = std::to_string(number);
  if (other != nullptr) {
    Refuse(kToolNotDone,
           "area " + n + " in " + config.path + " has the tag " + other->tag + ", not " + tag);
  }
  Refuse(kToolNotDone, "no area " + n + " in " + config.path);
}

// The list of `dir`, under the spelling it has on disk when it exists.
std::string ListPath(const std::string& dir, ListFormat format) {
  std::string path = os::JoinPath(dir, ListFileName(format));
  std::string found = os::Resolve(path, os::Attr::kFile);
  return found.empty() ? path : found;
}

std::vector<std::string> ReadListLines(const std::string& path) {
  os::File file = os::File::OpenIfExists(path, os::File::Mode::kRead);
  if (!file.is_open()) return {};
  TextReader reader(file);
  std::vector<std::string> lines = ReadLines(reader);
  file.Close();
  return lines;
}

// The lock file in the working directory for `dir`, where its file system locks no directory:
// named after the directory's absolute path.
std::string FallbackLockPath(const std::string& dir) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : os::AbsolutePath(dir)) hash = (hash ^ c) * 1099511628211ull;
  static const char kHex[] = "0123456789abcdef";
  std::string name = ".Rafile-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 15];
  return name + ".lock";
}

// Every change of a directory's list and files happens under this lock, so that two utilities
// (two KoBrim runs, or one started by hand, from any working directory) never write one list at
// the same time. It is a lock on the directory itself, so nothing is left in it; where the file
// system locks no directory, a hidden lock file in the working directory stands in.
os::Lock LockList(const std::string& dir) {
  os::Lock lock;
  for (int waited = 0;; waited += kLockPollMs) {
    switch (lock.TryAcquireDirectory(dir)) {
      case os::Lock::Directory::kTaken:
        return lock;
      case os::Lock::Directory::kHeld:
        break;
      case os::Lock::Directory::kUnsupported:
        if (lock.TryAcquire(FallbackLockPath(dir))) return lock;
        break;
    }
    if (waited >= kLockWaitMs) {
      Refuse(kToolNotDone, "the file list of " + dir + " is locked by another process");
    }
    os::SleepMilliseconds(kLockPollMs);
  }
}

// Removes what a utility killed while it wrote the lists of `dir` left there: the temporary
// files of both kinds of list. Only under the directory's lock, which no such writer holds.
void RemoveLeftovers(const std::string& dir) {
  for (const char* list : {"FILES.BBS", "DESCRIPT.ION"}) {
    os::RemoveTemporaryOf(os::JoinPath(dir, list));
  }
}

void CheckDirectory(const AreaRecord& area) {
  if (!os::Exists(area.path, os::Attr::kDirectory)) {
    Refuse(kToolNotDone, "the directory " + area.path + " of area " + std::to_string(area.number) +
                             " does not exist");
  }
}

// A name that can only be a file of the working directory.
bool IsListFileArgument(const std::string& tag) {
  if (tag.empty() || tag[0] == '.') return false;
  for (char c : tag) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

int Import(const std::vector<std::string>& args) {
  if (args.size() < 3) Refuse(kToolUsage, "import needs an area number and a list file");
  uint16_t number;
  if (!ParseNumber(args[1], number)) {
    Refuse(kToolUsage, "import: " + args[1] + " is not an area number");
  }
  const std::string& tag = args[2];
  bool erase = false;
  for (size_t i = 3; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() >= 2 && os::SameIgnoringCase(a.substr(0, 2), "/U")) continue;  // no room for it
    if (!os::SameIgnoringCase(a, "/ERASE")) Refuse(kToolUsage, "import: unknown switch " + a);
    erase = true;
  }
  if (!IsListFileArgument(tag)) Refuse(kToolNotDone, "import: " + tag + " is no list file name");
  Config config = ImportConfig(number, tag);
  const AreaRecord& area = AreaFor(config, number, tag);
  CheckDirectory(area);
  os::Lock lock = LockList(area.path);
  RemoveLeftovers(area.path);
  os::RemoveTemporaryOf(tag);

  // KoBrim writes the list file under exactly the tag; a file in another letter case is not
  // taken for it.
  if (os::Resolve(tag, os::Attr::kFile) != tag) {
    Refuse(kToolNotDone, "import: no list file " + tag + " in the working directory");
  }
  std::vector<std::string> incoming = ReadListLines(tag);

  std::string list_path = ListPath(area.path, config.format);
  FileList list(config.format, ReadListLines(list_path));
  std::vector<std::string> kept_back;
  size_t added = 0, replaced = 0;
  for (size_t i = 0; i < incoming.size(); ++i) {
    const std::string& line = incoming[i];
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    size_t blank = line.find(' ');
    std::string name = line.substr(0, blank);
    std::string description = blank == std::string::npos ? "" : line.substr(blank + 1);
    // The blanks KoBrim puts after the lines of a description file carry nothing.
    description.erase(description.find_last_not_of(' ') + 1);
    std::string why;
    std::string found;
    if (!IsPlainName(name)) {
      why = "is not a plain file name";
    } else if (IsFileListName(name)) {
      why = "is the name of a file list";
    } else {
      found = os::Resolve(os::JoinPath(area.path, name), os::Attr::kFile);
      if (found.empty()) why = "is not in " + area.path;
    }
    if (!why.empty()) {
      os::WriteStderr("Rafile: " + tag + " line " + std::to_string(i + 1) + ": " + name + " " +
                      why + (erase ? "; the line stays in " + tag : "") + "\n");
      kept_back.push_back(line);
      continue;
    }
    // The name as it is on disk (the lookup ignores case and keeps the directory as given).
    std::string stored = found.substr(found.size() - name.size());
    if (list.Put(stored, EntryLines(config.format, config.layout, stored, description))) {
      ++replaced;
    }
    ++added;
  }
  if (added > 0) os::ReplaceFileContents(list_path, list.Text());
  if (erase) {
    if (kept_back.empty()) {
      os::DeleteFile(tag);
    } else {
      os::ReplaceFileContents(tag, JoinLines(kept_back));
    }
  }
  std::string summary = "import " + tag + ": " + std::to_string(added) +
                        (added == 1 ? " file" : " files") + " into " + list_path;
  if (replaced > 0) summary += " (" + std::to_string(replaced) + " replaced)";
  Say(summary);
  return kept_back.empty() ? kToolDone : kToolNotDone;
}

std::string Names(const std::vector<std::string>& names, const char* between = " ") {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : between) + n;
  return out;
}

// A file that a list file of the working directory still holds for its import: placed by the
// KoBrim run that is asking for the kill, or by one before it whose import did not happen.
struct Pending {
  std::string dir;   // the directory of the list file's area
  std::string name;  // the first word of a line of the list file
  std::string list;  // the list file
};

// The files that the list files of every configured area are waiting to import, by name
// (upper-cased).
using PendingIndex = std::unordered_map<std::string, std::vector<Pending>>;

// The list files of the working directory, each looked for once. Past a few names, one listing
// of the directory answers for the rest: a kill with many areas configured would otherwise
// look for every area's list file with system calls of its own (a name and its directory each).
class ListFiles {
 public:
  bool Exist(const std::string& list) {
    if (!IsListFileArgument(list)) return false;
    auto it = known_.find(list);
    if (it == known_.end()) it = known_.emplace(list, LookFor(list)).first;
    return it->second;
  }

 private:
  static constexpr size_t kLookupsBeforeListing = 16;

  bool LookFor(const std::string& list) {
    if (!listed_ && looked_up_ < kLookupsBeforeListing) {
      ++looked_up_;
      return os::ExistsExactly(list);
    }
    if (!listed_) {
      os::ScanError error;
      for (auto& name : os::FindFiles("*", os::Attr::kFile, &error)) {
        by_upper_[os::UpperCase(name)].push_back(std::move(name));
      }
      // A directory that cannot be read (searched, not listed) is asked name by name.
      unlisted_ = error.code != 0;
      listed_ = true;
    }
    if (unlisted_) return os::ExistsExactly(list);
    // A name whose letters fold otherwise than a-z, or one listed only in another letter case:
    // the system's own lookup says whether it counts (on Windows it does).
    for (unsigned char c : list) {
      if (c >= 128) return os::ExistsExactly(list);
    }
    auto twins = by_upper_.find(os::UpperCase(list));
    if (twins == by_upper_.end()) return false;
    for (const auto& name : twins->second) {
      if (name == list) return true;
    }
    return os::ExistsExactly(list);
  }

  std::unordered_map<std::string, bool> known_;
  size_t looked_up_ = 0;
  bool listed_ = false;
  bool unlisted_ = false;
  // The normal files of the working directory by their names upper-cased (a-z), as listed.
  std::unordered_map<std::string, std::vector<std::string>> by_upper_;
};

PendingIndex PendingImports(const Config& config, ListFiles& list_files) {
  PendingIndex pending;
  std::set<std::string> lists;
  for (const auto& area : config.areas) {
    std::string list = HandedTag(area.tag);
    if (!lists.insert(list).second || !list_files.Exist(list)) {
      continue;
    }
    for (const auto& line : ReadListLines(list)) {
      std::string name = line.substr(0, line.find(' '));
      if (IsPlainName(name)) pending[os::UpperCase(name)].push_back({area.path, name, list});
    }
  }
  return pending;
}

// The list file that waits to import the file `name` of `dir`, or "" when none does. The very
// file counts, not its name: the directory may be spelt differently in another area's entry.
std::string WaitingIn(const PendingIndex& pending, const std::string& dir,
                      const std::string& name) {
  auto it = pending.find(os::UpperCase(name));
  if (it == pending.end()) return {};
  for (const auto& p : it->second) {
    if (os::SameFile(os::JoinPath(dir, name), os::JoinPath(p.dir, p.name))) return p.list;
  }
  return {};
}

std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Why `kill` never removes a file named `name`, whatever the pattern and whoever asks (KoBrim's
// replacement pass, or an operator by hand); "" when it may. Mail that the tosser has not seen,
// TIC files still to be processed, the file lists, and KoBrim's own files in an area directory
// that is its working directory or its inbound.
std::string NeverKilled(const Config& config, const std::string& name) {
  std::string up = os::UpperCase(name);
  size_t dot = up.rfind('.');
  std::string ext = dot == std::string::npos ? "" : up.substr(dot + 1);
  if (ext == "TIC") return "a TIC file";
  if (ext == "PKT") return "a mail packet";
  static const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (const char* day : kDays) {
    if (ext.size() == 3 && IsAlnum(ext[2]) && ext.compare(0, 2, day) == 0) return "a mail bundle";
  }
  if (IsFileListName(name)) return "a file list";
  if (up == "KOBRIM.LOG") return "KoBrim's log";
  if (up == "KOBRIM.CFG" || up == os::UpperCase(BaseName(config.path))) {
    return "KoBrim's configuration";
  }
  if (up == "FILES.$$$" || up == "VORMID.BAT" || up == "VORMID21.BAT" || up == "NULL") {
    return "a working file of KoBrim's";
  }
  if (!name.empty() && name[0] == '.') return "a lock or temporary file";
  // (An area read without a look at its directory counts only when the directory exists.)
  for (const auto& area : config.areas) {
    if (up == os::UpperCase(HandedTag(area.tag)) && os::Exists(area.path, os::Attr::kDirectory)) {
      return "the list file of area " + area.tag;
    }
  }
  return {};
}

// True for a name with the shape of a file name with an extension (NAME.EXT): an entry of the
// list under such a name is taken for a file's entry even when the file is gone. The first
// word of a header or a separator ("Utilities", "-----") has no such shape.
bool ShapedLikeFileName(const std::string& name) {
  size_t dot = name.rfind('.');
  return IsPlainName(name) && dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

struct KillOutcome {
  bool done = false;     // something was removed, or kept because it waits for its import
  bool refused = false;  // a matching file was refused
};

// Removes the files of `dir` matching `pattern` and their entries, except the files waiting for
// their import (a Replaces pattern such as NODELIST.* also matches the new NODELIST.Z45 that
// it comes with) and their entries, and the files that are never killed.
KillOutcome KillInArea(const Config& config, const std::string& dir, const std::string& pattern,
                       const PendingIndex& pending) {
  ListFormat format = config.format;
  os::Lock lock = LockList(dir);
  RemoveLeftovers(dir);
  std::string list_path = ListPath(dir, format);
  FileList list(format, ReadListLines(list_path));
  std::vector<std::string> kept;  // "<name> (in <list file>)"
  std::set<std::string> kept_names;
  std::vector<std::string> refused;  // "<name> (<why>)"
  std::set<std::string> refused_names;
  auto spare = [&](const std::string& name) {
    std::string why = NeverKilled(config, name);
    if (!why.empty()) {
      if (refused_names.insert(name).second) refused.push_back(name + " (" + why + ")");
      return true;
    }
    std::string waiting = WaitingIn(pending, dir, name);
    if (waiting.empty()) return false;
    if (kept_names.insert(name).second) kept.push_back(name + " (in " + waiting + ")");
    return true;
  };
  auto take_entry = [&](const std::string& name) {
    bool file = !os::Resolve(os::JoinPath(dir, name), os::Attr::kFile).empty();
    if (!file && !ShapedLikeFileName(name)) return false;  // a header's first word, say
    return !(file && spare(name)) && NeverKilled(config, name).empty();
  };
  std::vector<std::string> entries = list.Remove(pattern, take_entry);
  // The entries go first: a list naming a file that is gone is worse than a file not listed.
  if (!entries.empty()) os::ReplaceFileContents(list_path, list.Text());
  std::vector<std::string> files;
  std::set<std::string> seen;
  bool wildcard = pattern.find_first_of("*?") != std::string::npos;
  for (;;) {
    // A plain name finds its exact spelling first; its case twins are found one by one.
    bool more = false;
    for (const auto& name : os::FindFiles(os::JoinPath(dir, pattern), os::Attr::kFile)) {
      if (!seen.insert(name).second || spare(name)) continue;
      os::DeleteFile(os::JoinPath(dir, name));
      files.push_back(name);
      more = true;
    }
    if (wildcard || !more) break;
  }
  KillOutcome outcome;
  outcome.refused = !refused.empty();
  if (!refused.empty()) {
    os::WriteStderr("Rafile: kill " + pattern + " in " + dir + ": refused " + Names(refused, ", ") +
                    "; these are never killed\n");
  }
  if (entries.empty() && files.empty() && kept.empty()) return outcome;
  outcome.done = true;
  std::string what = "kill " + pattern + " in " + dir + ":";
  if (!files.empty()) what += " deleted " + Names(files) + ";";
  what += entries.empty()
              ? std::string(" no entry in ") + ListFileName(format)
              : std::string(" removed from ") + ListFileName(format) + ": " + Names(entries);
  if (!kept.empty()) what += "; kept, waiting for their import: " + Names(kept);
  Say(what);
  return outcome;
}

int Kill(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3)
    Refuse(kToolUsage, "kill needs a file and an area number at most");
  const std::string& pattern = args[1];
  uint16_t number = 0;
  bool by_number = args.size() == 3;
  if (by_number && !ParseNumber(args[2], number)) {
    Refuse(kToolUsage, "kill: " + args[2] + " is not an area number");
  }
  // A plain name (wildcards allowed) holds no directory, so nothing outside an area directory
  // can match; a name beginning with "-" is a name like any other.
  if (!IsPlainName(pattern, true) || IsFileListName(pattern)) {
    Refuse(kToolNotDone, "kill: " + pattern + " is not a file name that can be killed");
  }
  // The areas the kill reaches, and those whose list files wait for their imports: handed on
  // by KoBrim for a kill in one area, else from the configuration.
  ListFiles list_files;
  Config config;
  if (!by_number || !HandedConfig(number, nullptr, config)) {
    config = LoadConfig([&](const std::string& tag_line, uint16_t n) {
      return !by_number || n == number ||
             list_files.Exist(HandedTag(AreaRecord::FromTagLine(tag_line).tag));
    });
  }
  PendingIndex pending = PendingImports(config, list_files);
  std::set<std::string> dirs;
  bool any_area = false, any_match = false, any_refused = false;
  for (const auto& area : config.areas) {
    if (by_number && area.number != number) continue;
    any_area = true;
    if (!dirs.insert(area.path).second) continue;
    CheckDirectory(area);
    KillOutcome outcome = KillInArea(config, area.path, pattern, pending);
    any_match = any_match || outcome.done;
    any_refused = any_refused || outcome.refused;
  }
  std::string where = by_number ? "area " + std::to_string(number) : "any area";
  if (!any_area) Refuse(kToolNotDone, "kill: no " + where + " in " + config.path);
  if (!any_match) {
    Refuse(kToolNotDone,
           any_refused ? "kill: " + pattern + " matches no file that may be killed in " + where
                       : "kill: nothing matches " + pattern + " in " + where);
  }
  return kToolDone;
}

}  // namespace

int RunFilebaseTool(const std::vector<std::string>& args) {
  try {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) {
      os::WriteStdout(kUsage);
      return kToolDone;
    }
    if (args.empty()) Refuse(kToolUsage, "no command");
    if (os::SameIgnoringCase(args[0], "import")) return Import(args);
    if (os::SameIgnoringCase(args[0], "kill")) return Kill(args);
    Refuse(kToolUsage, "unknown command " + args[0]);
  } catch (const ToolError& e) {
    os::WriteStderr("Rafile: " + e.message + "\n" + (e.code == kToolUsage ? kUsage : ""));
    return e.code;
  } catch (const FatalError& e) {
    os::WriteStderr("Rafile: " + e.location() + ": " + Reason(e.code()) + "; nothing more done\n");
    return kToolNotDone;
  } catch (const std::bad_alloc&) {
    os::WriteStderr("Rafile: out of memory; nothing more done\n");
    return kToolNotDone;
  }
}
