// What the POSIX files of the OS layer share among themselves. Included by os_posix*.cc only;
// the rest of the program sees os.h.
#ifndef KOBRIM_OS_OS_POSIX_INTERNAL_H_
#define KOBRIM_OS_OS_POSIX_INTERNAL_H_

// These files are written for Linux with glibc or musl: the copies (copy_file_range, the
// FICLONE clone), the flush (syncfs), naming a file by its descriptor (/proc/self/fd) and
// renameat2 have no fallback for other POSIX systems yet.
#ifndef __linux__
#error "src/os/os_posix*.cc need Linux; another POSIX system needs its own leaves of these calls"
#endif

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "os/os_common.h"

namespace os {
namespace internal {

// Throws FatalError with the DOS number for errno `err` of operation `op` on `path`, and the
// reason in words.
[[noreturn]] void Fail(int err, Op op, const char* what, const std::string& path);
// The system's words for errno `err`, in lower case: "read-only file system".
std::string ErrnoWords(int err);
// Remembers errno `err` as the reason a write stopped short.
void NoteWriteStop(int err);
// Writes as much of `data` to `fd` as the file system takes: the bytes written, and in *err 0
// when that is all of them, else the errno that stopped it (ENOSPC for a write that took
// nothing). No shared state: it may run on a thread of its own.
size_t WriteSome(int fd, const char* data, size_t size, int* err);

struct SplitName {
  std::string dir;   // "" for the current directory
  std::string name;  // last component
};
// A path split at its last "/".
SplitName SplitAtLastSlash(std::string_view path);
struct Match {
  std::string name;
  struct timespec mtime;
};
// The real names of `name` in `dir`: the exact name, else its case twins, oldest first.
std::vector<Match> LookupName(const std::string& dir, const std::string& name, Attr attr);

// The entry a lookup of `path` finds (the first that Search gives), with its status and whether
// the directory's listing was consulted, and so found current, on the way: what opening,
// deleting and comparing files need, so that none of them has to stat the file again.
struct Resolved {
  std::string path;  // "" when nothing was found
  struct stat st {};
  bool listed = false;
  // A system file (a symlink, fifo, socket or device) stands under the name or a case twin of it.
  bool other = false;
};
// `exact_absent`: an open of exactly `path` has just found nothing or a directory there, so only
// its case twins are looked at.
// `listing_first`: the directory's listing is looked at before the name, for a name that is
// mostly not there yet (a file about to be placed): a current listing without the name or a
// twin of it saves the look at the name.
Resolved ResolveEntry(std::string_view path, Attr attr, bool exact_absent = false,
                      bool listing_first = false);
// The one case twin of `name` in `dir` (by the directory's current listing) when there is
// exactly one entry whose name equals it ignoring case, whatever its kind; false otherwise.
bool OnlyTwin(const std::string& dir, const std::string& name, std::string* twin);
// The path of the normal file `path` names, ignoring case; "" when there is none.
std::string ResolveFile(std::string_view path);

// lstat of `path`: a symlink is an entry of its own (a system file), never what it points
// to, except that a symlink to a directory counts as that directory where directories are looked
// for (a configured inbound or area directory may be a symlink; the files in them are never
// reached through one).
bool StatEntry(const std::string& path, Attr attr, struct stat* st);
// When the file `st` describes last changed (its status, st_ctim), in nanoseconds: File::changed.
int64_t ChangeTime(const struct stat& st);

// The modification time of `dir` ("" = the current directory), or zero.
struct timespec DirTime(const std::string& dir);
// The directory time to hand to NoteChange for a change about to be made in `dir`; false when
// `dir` has no cached listing.
bool TimeBeforeChange(const std::string& dir, bool listed, struct timespec* before);
// Keeps a cached listing current after this process created or removed `name` in `dir`.
void NoteChange(const std::string& dir, const std::string& name, bool created,
                const struct timespec& before);
// The same for several names removed from `dir` and others added to it.
void NoteChanges(const std::string& dir, const std::vector<std::string>& removed,
                 const std::vector<std::string>& added, const struct timespec& before);
// Drops the cached listing of `dir`, changed by someone else: read again when next needed.
void ForgetListing(const std::string& dir);

}  // namespace internal
}  // namespace os

#endif  // KOBRIM_OS_OS_POSIX_INTERNAL_H_
