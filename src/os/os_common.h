// What every platform's OS layer shares: the pure pieces (case folding, DOS wildcards, list and
// word splitting, the one-line batch form), the rules written once over the platform's leaves
// (os_common.cc), and the leaves those rules call. No system header is needed here; included by
// os_*.cc only.
#ifndef KOBRIM_OS_OS_COMMON_H_
#define KOBRIM_OS_OS_COMMON_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {
namespace internal {

enum class Op { kOpen, kRead, kWrite, kDelete };

// The reasons of the refusals that have no system error behind them.
constexpr const char* kReadOnlyReason = "file is read-only";
constexpr const char* kNotAFileReason = "not a regular file";

// The DOS number of a system error that the platform's table does not name: 100 for a read,
// 101 for a write, 5 for anything else.
int OtherErrorNumber(Op op);
// Throws FatalError with the DOS number for the system's last error (errno, GetLastError) of
// operation `op` on `path`, and the reason in words.
[[noreturn]] void FailLastError(Op op, const char* what, const std::string& path);

// `c` with a-z upper-cased; every other byte unchanged.
char FoldChar(char c);
// `s` with a-z upper-cased.
std::string Fold(std::string_view s);
// True when `a` and `b` are equal ignoring the case of a-z.
bool EqualFolded(std::string_view a, std::string_view b);

// True when `s` holds "*" or "?".
bool HasWildcard(std::string_view s);
// DOS wildcard match ignoring the case of a-z: "*" any run of characters, "?" any one.
bool WildcardMatch(std::string_view pattern, std::string_view name);
// A name that a lookup finds in one directory: not empty, no dot entry, no wildcard.
bool PlainName(std::string_view name);
// A name beginning with "." counts as hidden and is never found.
bool Hidden(std::string_view name);

// `list` split at `sep`, empty entries left out.
std::vector<std::string> SplitList(std::string_view list, char sep);
// `text` split at blanks and tabs.
std::vector<std::string> SplitBlanks(std::string_view text);

// A one-line batch file as KoBrim's own interpreter reads it: the first line (ended by CR, LF
// or Ctrl-Z), a leading "@" dropped, words split at blanks, ">name" or "> name" taken as the
// file for standard output (the last one wins).
struct BatchLine {
  std::vector<std::string> words;  // the program first, then its arguments
  std::string stdout_file;         // "" when standard output is not redirected
};
BatchLine ParseBatchLine(std::string_view text);

// True for the characters that end a directory part: "/" on POSIX; "\", "/" and ":" on
// Windows.
bool IsSep(char c);
// "<dir><separator><name>" ("name" alone for the current directory, no doubled separator).
std::string Join(const std::string& dir, const std::string& name);

// The directory of the running program, for the adapter directory beside it.
extern std::string g_exe_dir;
// True when the environment variable `name` is set, even to "".
bool EnvIsSet(const char* name);
// True when `path` is a directory (or a symlink to one).
bool IsDirectory(const std::string& path);

// A file found to be deleted: its real path ("" when there is none), and whether the lookup
// consulted the directory's cached listing on the way (which a delete then keeps current
// without another look at the directory; always false where no listing is kept).
struct FoundFile {
  std::string path;
  bool listed = false;
};
// The normal file `path` names, resolved ignoring case.
FoundFile FindFileToDelete(std::string_view path);
// Deletes the file found, as the platform deletes a file it has looked up (never a symlink or
// directory put under the name in between). Throws FatalError on failure.
void DeleteFoundFile(const FoundFile& found);

// The names of this process's own files: ".kobrim-<process id><suffix>", with ".tmp" for a
// temporary file, ".d" for the private directory.
constexpr const char kOwnPrefix[] = ".kobrim-";
// This process's id.
unsigned long ProcessId();
std::string OwnName(std::string_view suffix);
// OwnName(".tmp"): a temporary file in a directory.
const std::string& TemporaryFileName();
// OwnName(".d"): the run's private directory.
std::string WorkDirName();
// The infix of a held file's name, and the hidden name under which this process holds `name`
// until it deletes it: ".kobrim-<process id>.del-<name>".
constexpr const char kHeldInfix[] = ".del-";
std::string HeldFileName(const std::string& name);
// The path a held file had, for messages (the operator knows the file by it): `path` itself
// when it is no held name of this process.
std::string NameBeforeHeld(const std::string& path);
// The names of the entries of `dir` ("" = the current directory) that begin with kOwnPrefix,
// as far as the directory can be read.
std::vector<std::string> OwnNamesIn(const std::string& dir);
// Removes `path` with everything below it, never through a symlink: a symlink (or junction) is
// removed itself, never entered. Never throws.
void RemoveTree(const std::string& path);
// Makes the run's private directory `name` (mode 700 on POSIX); fatal when it cannot be made.
void MakeRunDirectory(const std::string& name);
// Whether a run with the process id `pid` may still be using its file `path`: true unless it is
// known to be gone (one that cannot be looked at counts as alive).
bool RunAlive(unsigned long pid, const std::string& path);
// Renames the held file `held` back to `path` unless a newer file has taken that name, which
// then stays (and the held file goes, as the newer file's rename would have replaced it; a
// directory is never removed). 0, or the system's error number of a failed rename.
int PutBack(const std::string& held, const std::string& path);
// The path under which ReplaceFileContents writes the new contents of the file `path`:
// ".<name>.tmp" beside it.
std::string ReplacementPath(std::string_view path);
// What stands under the name of a file that ReplaceFileContents is to replace: nothing, a
// regular file (with `keep`, what the new file keeps of it: File::CreateReplacement), a
// read-only one, or something else. Fatal when that cannot be told.
struct Replaced {
  enum Kind { kNone, kFile, kReadOnly, kOther };
  Kind kind = kNone;
  uint32_t keep = 0;
};
Replaced LookAtReplaced(const std::string& path);
// Removes whatever stands under exactly `path` (a link itself, never what it points to), if
// anything does; never throws.
void RemoveEntry(const std::string& path);

// What LookForProgramsInCurrentDirectory last set (true at start).
bool ProgramsInCurrentDirectory();
// Directories a program is looked for in: the current directory ("", unless turned off by
// LookForProgramsInCurrentDirectory), those of PATH (split at `list_sep`), the adapter directory.
std::vector<std::string> ProgramDirs(char list_sep);
// True when `dir` is one of the directories given to NeverLookForProgramsIn.
bool ExcludedProgramDir(const std::string& dir);
// The PATH value `value` (split at `list_sep`) without its entries that ExcludedProgramDir
// rejects.
std::string FilteredPath(std::string_view value, char list_sep);

}  // namespace internal
}  // namespace os

#endif  // KOBRIM_OS_OS_COMMON_H_
