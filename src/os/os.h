// The operating-system services as the rest of KoBrim sees them. Only os_*.cc includes system
// headers; every other file reaches files, the environment, children and the terminal from here.
#ifndef KOBRIM_OS_OS_H_
#define KOBRIM_OS_OS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

// DOS error numbers and runtime error numbers the program reports.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kReadPastEnd = 100;
constexpr int kDiskWrite = 101;
constexpr int kInvalidNumber = 106;
constexpr int kRangeError = 201;

// Why the last write that stopped short (the disk took only part of it) stopped, in the
// system's words ("no space left on device", "file too large"); "" when none has stopped short.
// For the runtime error 101 of a caller that saw only the short count.
std::string WriteStopReason();

// The longest name (without directory) that a directory entry may have.
constexpr size_t kMaxNameLength = 255;

// Search attributes: kFile finds normal (and read-only) files, kDirectory finds directories
// as well as normal files. Hidden ("." names) and system files (symlinks, fifos, sockets,
// devices) are never found; a configured directory may be reached through a symlink.
enum class Attr { kFile = 32, kDirectory = 16 };

// A file's identity on disk: device and inode on POSIX, volume serial and file index on Windows.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The separator put between a directory and a name: "/" on POSIX, "\" on Windows.
char Separator();
// "<dir><sep><name>", always with one separator put between, whatever dir ends with.
std::string JoinPath(std::string_view dir, std::string_view name);

// `path` made absolute against the current directory (unchanged when it already is, or when the
// current directory cannot be told), for messages that say where something was looked for.
std::string AbsolutePath(std::string_view path);

// The value of the environment variable `name` (upper-cased first), or "" when it is not set.
std::string GetEnv(std::string_view name);
// Sets the environment variable `name` for this process and the programs it starts.
void SetEnv(std::string_view name, std::string_view value);

// Names (without directory) of the entries matching `pattern` ("<dir>/<name or wildcard>", DOS
// wildcards "*" and "?", compared ignoring the case of a-z), oldest first by modification time,
// ties by name. An exact name that exists is found as it is; otherwise its case-insensitive twin.
// A directory that does not exist or cannot be read gives no names.
std::vector<std::string> FindFiles(std::string_view pattern, Attr attr);
// Why a directory that exists could not be read: the DOS number and the system's words for it.
struct ScanError {
  int code = 0;  // 0: no error
  std::string reason;
};
// FindFiles, telling a directory that cannot be opened or read (no permission, too many open
// files, an I/O error) from one that is empty: `*error` says why then. A directory that does not
// exist gives no names and no error.
std::vector<std::string> FindFiles(std::string_view pattern, Attr attr, ScanError* error);
// True when FindFiles(pattern, attr) would find anything.
bool Exists(std::string_view pattern, Attr attr);
// True when a normal file of exactly this name exists, letter case included: for files that
// KoBrim names itself and hands on by name, where a case twin is another file.
bool ExistsExactly(std::string_view path);
// The path of the existing entry that `path` names, ignoring case where the exact name does not
// exist (the directory part is taken as given); "" when there is none.
std::string Resolve(std::string_view path, Attr attr);

// True when a normal file of this name is in the current directory, a PATH directory or
// KoBrim's own adapter directory (ignoring case).
bool ProgramOnPath(std::string_view name);
// Whether programs (ProgramOnPath, the commands of RunBatch) are looked for in the current
// directory before PATH, as DOS does; on until turned off. Off where the current directory
// receives files from other systems: a delivered PKUNZIP.EXE must never be the archiver run.
void LookForProgramsInCurrentDirectory(bool on);
// Directories whose files came from other systems (the inbound and the area directories):
// programs are never looked for in them, however a PATH entry (or the current directory, or
// the adapter directory) spells them: ".", "./", an absolute path, a symlink; compared by the
// directory's identity on disk, not by its name.
void NeverLookForProgramsIn(const std::vector<std::string>& dirs);
// The identity of the directory `dir` ("" = the current directory), following a symlink; false
// when there is no such directory.
bool DirectoryId(std::string_view dir, FileId* id);
// The identity of the regular file under exactly `path` (no lookup ignoring case, never through
// a symlink), and its size in bytes when `size` is given; false when there is none.
bool RegularFileId(std::string_view path, FileId* id, int64_t* size = nullptr);
// The name as found in the first directory of `dir_list` (split at the platform's list
// separator) that holds it: the bare name when found in ".", else "<dir>/<name>"; "" if none.
std::string SearchDirList(std::string_view name, std::string_view dir_list);
// KoBrim's adapter directory: KOBRIM_ADAPTER_DIR when set (empty means none), else the
// directory installed beside the program.
std::string AdapterDir();

// A path split the DOS way: directory up to and including the last separator (67 characters at
// most), name up to the first "." (8), extension from that "." (4). With `archive_member` the
// directory ends at the last "/", "\" or ":" whatever the platform.
struct PathParts {
  std::string dir;
  std::string name;
  std::string ext;
};
PathParts SplitPath(std::string_view path, bool archive_member = false);

struct DateTime {
  int year, month, day, hour, minute, second;
};
DateTime Now();

// True when `name` matches the DOS wildcard `pattern` ("*" any run of characters, "?" any one
// character), ignoring the case of a-z.
bool MatchesWildcard(std::string_view pattern, std::string_view name);
// `text` with a-z upper-cased, every other byte unchanged (the DOS way of comparing names).
std::string UpperCase(std::string_view text);
// True when `a` and `b` are equal ignoring the case of a-z.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// Replaces the file `path` as a whole with `data`: written to the temporary file ".<name>.tmp"
// beside it (one fixed name, so callers hold a lock), put on the disk, then renamed over `path`,
// so that a crash leaves the old file or the new one, never a torn one. The new file keeps the
// old one's permissions. A `path` that is read-only or not a regular file (a symlink is never
// followed or replaced) is refused with 5; every failure throws FatalError and removes the
// temporary file.
void ReplaceFileContents(std::string_view path, std::string_view data);
// Removes the temporary file that ReplaceFileContents(path) writes, when a process killed while
// writing it left it behind (the caller holds the lock that keeps other writers off). Whatever
// stands under that name goes, a symlink itself, never what it points to; never throws.
void RemoveTemporaryOf(std::string_view path);

// How moving a file aside, or writing a new one, went.
enum class Aside {
  kDone,    // the file is at its new name, and gone from its old one
  kTaken,   // something already stands under the new name: nothing was changed
  kFailed,  // it could not be done (`*why` says why): nothing was changed
};
// Moves the file `from` to the new name `to`, never over anything that stands there. Across
// file systems the bytes are copied under a temporary name beside `to`, with `from`'s
// permissions, put on the disk and only then given the name `to`; `from` goes last. On failure (a
// full disk, a directory that cannot be written) everything stays as it was and `*why` says why in
// an operator's words. Never throws.
Aside MoveAside(std::string_view from, std::string_view to, std::string* why);
// Writes the new file `path` with `data`: written under a temporary name beside it, put on
// the disk, then given the name, never over anything that stands there. It gets the permissions
// of the file `mode_of` where that is given and exists (on POSIX), else those of a new file.
// Never throws.
Aside WriteNewFile(std::string_view path, std::string_view data, std::string* why,
                   std::string_view mode_of = {});
// Writes the new file `path` with `data` under exactly that name, never over anything that
// stands there, and without putting it on the disk: for names in a directory of KoBrim's own,
// whose files are flushed together later (SyncFileSystems) before anything relies on them. A
// crash before that flush may leave the file empty or short. On failure nothing is left under
// the name. No lookup besides the create itself and no shared state: it may run on a thread of
// its own. Never throws.
Aside CreateUnflushed(std::string_view path, std::string_view data, std::string* why);

// The hidden names (without directory) under which MoveAside and WriteNewFile of this process
// write their temporary files: for a record that lets a later run remove what this one left
// when it was killed.
std::vector<std::string> AsideTemporaryNames();

// Deletes the file `path` names (resolved ignoring case). Throws FatalError on failure.
void DeleteFile(std::string_view path);
// Deletes the file if it exists; returns whether it did. Throws FatalError on a failed delete.
bool DeleteIfExists(std::string_view path);
// A file to delete: where it is now, its identity when it was found and, where not 0, when it
// was last changed then (File::changed).
struct HeldFile {
  std::string path;  // "" for none
  FileId id;
  int64_t changed = 0;
};
// Holds the file `id`, found under exactly `path`, until DeleteHeld deletes it: on POSIX it is
// renamed to the hidden ".kobrim-<process id>.del-<name>" beside it at once, so that whatever
// is written under `path` from now on (a mailer writing a second delivery in place) is a new
// file, and stays. Gives where the file is now (`path` itself on Windows, or where the hidden
// name is too long); none when `path` holds another file by now, which stays. A run killed
// while it holds a file leaves it to RemoveStaleTemporaries, which puts it back. Fatal when the
// rename fails otherwise.
HeldFile HoldForDelete(std::string_view path, FileId id);
// Deletes the files, each only while it is still the very file (`id`) under its path, and where
// `changed` is given, unchanged since: another file, a file written again in place, or nothing
// there is left alone. On POSIX many of them are deleted by a few threads at once, and a failed
// delete is fatal once the others are done; on Windows it is fatal at once, and the files after
// it stay.
void DeleteHeld(const std::vector<HeldFile>& files);

// How a run of a program went: whether it could be started, and if so how it ended.
struct ProgramRun {
  int error = 0;       // 0 when the program was started, else a DOS error number
  std::string reason;  // why it could not be started, for the operator: "not found", ...
  int exit_code = 0;   // the exit code it ended with
  int signal = 0;      // the signal that ended it, 0 when it exited by itself
  bool started() const { return error == 0; }
};

// Runs `program` with the command line split at blanks into arguments, directly (no shell),
// standard input from the null device, and waits for it.
ProgramRun RunProgram(std::string_view program, std::string_view command_line);
// A command line split into words as the batch line is: at blanks and tabs, a double-quoted
// part belonging to its word whatever it holds ("" inside quotes is one "), the quotes dropped;
// the line ends at its first CR or LF.
std::vector<std::string> CommandWords(std::string_view text);
// How a watched run went: ProgramRun, and whether it was ended for running too long, with the
// end of what it wrote.
struct WatchedRun : ProgramRun {
  bool timed_out = false;  // ended after `timeout_seconds`, with everything it started
  std::string output;      // the last kWatchedOutputKept bytes of its standard output and error
};
constexpr size_t kWatchedOutputKept = 4096;
// Runs the program `words[0]` with the other words as its arguments, each exactly one argument
// whatever it holds, directly (no shell), with standard input from the null device and standard
// output and error collected. A program named with a directory part is taken as named (found
// ignoring case); a bare name is looked for as ProgramOnPath looks (on Windows ".EXE" and
// ".COM" are tried for a name without extension, and a batch file is refused: the command
// interpreter would read its arguments). It runs in a group of its own (a process group on
// POSIX, a job on Windows): when it ends, or after `timeout_seconds`, whatever it started and
// left running is ended with it, so nothing it began outlives it. The run itself never throws.
WatchedRun RunWatched(const std::vector<std::string>& words, int timeout_seconds);
// `text` as one word of a batch line, whatever it holds. On Windows, where the command
// interpreter reads the line, a word holding anything but letters, digits, bytes of 128 and
// above and \ / : . _ - ~ # @ $ ' { } [ ] + ` is put in double quotes, with each "%" doubled:
// so a name with blanks or & ( ) , ; = ^ % ! stays one word and nothing in it runs or expands
// (RunBatch starts the interpreter with delayed expansion off). On POSIX, where KoBrim's own
// interpreter reads only blanks and double quotes, a word holding a blank, a tab or a double
// quote is put in double quotes (each " doubled); any other stays unchanged.
std::string BatchWord(std::string_view text);
// Runs the one-line batch file `batch_file`. On POSIX with KoBrim's own interpreter: "@"
// dropped, words split at blanks, ">name" redirects standard output, the first word found like
// a DOS command (current directory, PATH, adapter directory; .COM/.EXE/.BAT). On Windows through
// "%COMSPEC% /V:OFF /c <batch_file>": "!" is never expanded, whatever the system's setting. Returns
// 0 when the program (the interpreter on Windows) was started, else a DOS error number. With
// `work_dir`, the program runs in that directory and a redirection names a file there; the
// program itself is still looked for from the current directory. With `exit_code`, the exit
// code of the program that was started (on Windows the interpreter's, which is its last
// command's) is put there.
int RunBatch(std::string_view batch_file, std::string_view work_dir = {}, int* exit_code = nullptr);

// An open descriptor (POSIX) or HANDLE (Windows), closed when the object dies or another one is
// moved over it; moved, never copied. -1 when none is open.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(intptr_t value) : value_(value) {}
  OwnedHandle(OwnedHandle&& other) noexcept : value_(other.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      value_ = other.Release();
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Close(); }
  bool is_open() const { return value_ != -1; }
  intptr_t get() const { return value_; }
  // Gives the handle up without closing it.
  intptr_t Release() { return std::exchange(value_, -1); }
  // Closes the handle, if one is open (on Windows putting what was written through it on the
  // disk first); false when the system reports a failure, which is then its last error.
  bool Close();

 private:
  intptr_t value_ = -1;
};

// An open file. Every failure throws FatalError with the DOS number, the operation and the path.
struct Entry;

class File {
 public:
  enum class Mode {
    kRead,  // text to read; read-only files may be read
    // bytes to read, asking for write access too (fails with 5 on read-only files)
    kReadWithWriteAccess,
    kCreate,  // new empty file, or an existing one cut to zero (5 when it is read-only)
    kAppend,  // existing file opened to write at its end, else created
  };
  File() = default;
  File(File&& other) noexcept = default;
  // A temporary file of the File assigned over is removed, as when it dies.
  File& operator=(File&& other) noexcept = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens `path` (an existing file is found ignoring case; a created file keeps the given name
  // unless a case twin exists). Nothing is opened through a symlink, and only a regular
  // file is opened: a symlink, fifo, socket or device under the name is refused with 5. The type is
  // tested on the opened descriptor, so nothing can be swapped in between.
  static File Open(std::string_view path, Mode mode);
  // Opens an existing `path` as Open does; not open when there is no such file, or when a symlink
  // or special file stands under the name (then `*not_a_file` is set, when given).
  static File OpenIfExists(std::string_view path, Mode mode, bool* not_a_file = nullptr);
  // Opens an existing `path` as OpenIfExists does, except that a symlink under exactly
  // this name is followed: for the operator's own files (the configuration, which may be kept
  // elsewhere), never for a file that anything from outside may have put there. Not open when
  // there is no regular file of that name.
  static File OpenThroughSymlink(std::string_view path, Mode mode);
  // Opens `path` as Open does, but under exactly this name: a case twin is never opened, and a
  // missing file is created under the name as given beside it.
  static File OpenExact(std::string_view path, Mode mode);
  // A new empty file under a hidden name of this process (".kobrim-<process id>.tmp") in the
  // directory of `dest`, for a copy that CloseAndRename puts in place when it is complete; its
  // messages name `dest`. A file of that name left by a run that is gone is replaced. A
  // temporary file that is neither renamed nor kept is removed when the object dies.
  static File CreateTemporary(std::string_view dest);
  // CreateTemporary for the destination that FindEntry has just looked at (its `path`): where
  // that lookup found the directory's cached listing current, it is not looked at again.
  static File CreateTemporary(const Entry& looked_at);
  // How PlaceHardLink went.
  enum class HardLink {
    kLinked,       // the file stands under the destination's name too
    kTaken,        // a file came under the free name meanwhile: nothing was done; look again
    kNotLinked,    // no hard link may or could be made: nothing was done (the caller copies)
    kNameTooLong,  // the destination's file system takes no name that long: nothing was left
  };
  // Gives the open file `source` a hard link at the destination that FindEntry has just looked
  // at (`looked_at`), where a hard link can stand for a copy: both names on one file system, the
  // file owned by the running user (and, on POSIX, of the group a new file in that directory
  // gets, with no access-control entries of its own and none by default in that directory).
  // The file is made to look like a new copy (the time of now, the mode a new file gets; on the
  // inbound name too, which is to go). On POSIX a free name (no case twin either) gets the hard
  // link at once, a hard link being whole the moment it exists; otherwise it is made under the
  // hidden temporary name of CreateTemporary and renamed over what stands there.
  static HardLink PlaceHardLink(File& source, const Entry& looked_at);
  bool is_open() const { return fd_.is_open(); }
  // True for a file made by CreateTemporary that is not yet renamed or removed.
  bool has_temporary() const { return !temp_.path().empty(); }
  const std::string& path() const { return path_; }
  // Reads up to `size` bytes; 0 at the end of the file. A read that gives fewer bytes than asked
  // for has reached the end of the (regular) file: the next one gives 0 without asking again.
  size_t Read(char* buffer, size_t size);
  // Reads up to `size` bytes from `offset` on, as many as there are, without moving the file
  // position; fewer than `size` only at the end of the file.
  size_t ReadAt(char* buffer, size_t size, int64_t offset);
  // As ReadAt, but where the system gives fewer bytes than asked for, that is taken as the end
  // of the (regular) file, as Read takes it, without asking again.
  size_t ReadAtOnce(char* buffer, size_t size, int64_t offset);
  // Writes up to `size` bytes; returns how many the medium took (fewer when it is full).
  size_t Write(const char* buffer, size_t size);
  // Writes all of `data`; a full medium is a fatal error 101.
  void WriteAll(std::string_view data);
  // Writes all of `data` at the end of a file opened with kAppend. On a full medium what was
  // written of it is cut off again, so the file ends as before, and it is a fatal error 101.
  void AppendWhole(std::string_view data);
  // The whole content from the current position to the end.
  std::string ReadRest();
  // Cuts the file to `size` bytes.
  void CutTo(int64_t size);
  // Lets the kernel copy the rest of `source` into this file, up to its end or, from the start
  // of the file, up to the size it had when it was opened (OpenedSize), whichever comes first.
  // Returns the bytes copied, or -1 when the kernel cannot copy between these files (nothing
  // was copied then). A short copy (full medium) returns what was copied; the caller compares
  // with the source size.
  int64_t KernelCopyFrom(File& source);
  // Makes this empty file (from CreateTemporary) share the blocks of all of `source` where its
  // file system can (a reflink clone: a file of its own, whose changes never show in the
  // other). False, with nothing changed, where it cannot.
  bool CloneFrom(File& source);
  // Size of the open file in bytes.
  int64_t Size() const;
  // Size of the file in bytes as the open found it (0 for a file created empty).
  int64_t OpenedSize() const { return opened_size_; }
  // The file's identity on disk, taken when it was opened.
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }
  // The number of names (hard links) the file had when it was opened.
  uint32_t hard_links() const { return hard_links_; }
  // When the file was last changed as the open found it (its status on POSIX, its last write on
  // Windows), in the system's units: for telling later whether it was written again since.
  int64_t changed() const { return changed_; }
  void Close();
  // Closes a file made by CreateTemporary and renames it over `dest` (an existing file of that
  // name, or its case twin, is replaced in one step). False, with the temporary file removed,
  // when the file system takes no name (or path) that long. Fatal on any other failure; the
  // temporary file is removed then.
  bool CloseAndRename(std::string_view dest);
  // Closes and removes a file made by CreateTemporary. Never throws.
  void Discard();

 private:
  // How Open, OpenIfExists and OpenExact differ.
  struct OpenOptions {
    // A missing file is not created: the result is not open (and a symlink or special file under
    // the name is not fatal either: `not_a_file` is set).
    bool only_existing = false;
    // Exactly this name: a case twin is never opened.
    bool exact = false;
    // Set, when given, where a symlink or special file stands under the name.
    bool* not_a_file = nullptr;
  };
  static File OpenImpl(std::string_view path, Mode mode, const OpenOptions& options);
  static File CreateTemporaryImpl(std::string_view dest, bool listed);
  // PlaceHardLink's two ways: under the temporary name (the result has none when no hard link was
  // made), and under a free name itself (POSIX).
  static File HardLinkTemporary(File& source, const Entry& looked_at);
  static HardLink HardLinkUnderFreeName(File& source, const Entry& looked_at);
  // ReplaceFileContents's steps: the new file ".<name>.tmp" beside `path`, created afresh
  // (one a killed run left is removed first) and keeping `keep` of the old file (POSIX: its
  // permission bits, Windows: its attributes; 0 for those of a new file); its contents put on
  // the disk; and, once closed, renamed over `path` (the rename on the disk too).
  friend void ReplaceFileContents(std::string_view path, std::string_view data);
  static File CreateReplacement(const std::string& path, uint32_t keep);
  void Sync();
  void RenameOver(const std::string& path);
  // Takes the descriptor or HANDLE `fd` just opened for `path`; false (and `fd` closed) when it
  // is not a regular file, or with `*read_only` when it is read-only and `need_writable`.
  bool Adopt(intptr_t fd, std::string path, bool need_writable, bool* read_only);
  // How an open of `real` that found a read-only file or no regular file there ends: fatal (5),
  // except that an open of existing files only refuses a file that is not regular by giving a
  // file that is not open, with `*not_a_file` set.
  static File Refuse(const std::string& real, Mode mode, const OpenOptions& options,
                     bool read_only = false);

  // A temporary file's own path until it is renamed (Keep) or discarded: the file is removed
  // when the object dies or another one is moved over it; moved, never copied.
  class TemporaryName {
   public:
    TemporaryName() = default;
    explicit TemporaryName(std::string path) : path_(std::move(path)) {}
    TemporaryName(TemporaryName&& other) noexcept : path_(other.Keep()) {}
    TemporaryName& operator=(TemporaryName&& other) noexcept {
      if (this != &other) {
        Remove();
        path_ = other.Keep();
      }
      return *this;
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() { Remove(); }
    const std::string& path() const { return path_; }
    // Gives the name up: the file stays. Its path.
    std::string Keep() { return std::exchange(path_, std::string()); }
    // Removes the file, if there is one; never throws.
    void Remove();

   private:
    std::string path_;
  };

  OwnedHandle fd_;
  std::string path_;  // the path named in messages (for a temporary file: its destination)
  TemporaryName temp_;
  // The file's identity on disk, taken when it was opened.
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  int64_t opened_size_ = 0;
  uint32_t hard_links_ = 1;
  int64_t changed_ = 0;
  // POSIX: the file's permission bits, owner and group when it was opened.
  uint32_t mode_ = 0;
  uint32_t owner_ = 0;
  uint32_t group_ = 0;
  bool at_end_ = false;  // a short read reached the end of the file
  // For a temporary file: its directory's time before it was made (seconds, nanoseconds), to
  // keep a cached listing of the directory current; `cached_` when there is one.
  bool cached_ = false;
  int64_t dir_time_[2] = {0, 0};
};

// True when both paths name one existing file (same device and inode).
bool SameFile(std::string_view a, std::string_view b);
// True when both paths name one existing directory ("" and "." are the working directory).
bool SameDirectory(std::string_view a, std::string_view b);

// What stands under a name: the entry a lookup finds (ignoring case where the exact name does
// not exist), without following a symlink.
struct Entry {
  enum Kind { kNone, kFile, kOther };  // kOther: a symlink, fifo, socket, device or directory
  Kind kind = kNone;
  std::string path;  // the real path of a kFile, else the path as given
  bool writable = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  // The lookup consulted the directory's cached listing and found it current.
  bool listed = false;
  bool IsSameFileAs(const File& f) const;
};
Entry FindEntry(std::string_view path);

// Flushes to the disk everything written so far on the file systems that hold these
// directories ("" = the current directory), each file system once. Fatal (101) when the system
// reports that written data could not be stored.
void SyncFileSystems(const std::vector<std::string>& dirs);

// Removes the temporary files and directories (".kobrim-<process id>.tmp", ".kobrim-<process
// id>.d") that runs which are no longer alive left in `dir`, and puts a file that such a run
// held to delete (".kobrim-<process id>.del-<name>") back under its name, or removes it when a
// newer file has taken the name since. Never follows a symlink. With `locked` (the caller holds
// the lock that keeps every other run off `dir`, the inbound's) that is done whatever process
// id a name has, but this process's own temporary files and directories. Without it a
// temporary file whose process id is in use is kept, since another run may be writing it; but
// after a restart the id of a run that is gone soon belongs to another program, so `kept`, when
// given, receives the names of the temporary files kept (".kobrim-<process id>.tmp", this
// process's own too), for a caller that can tell one for a run's left-over by what it holds.
void RemoveStaleTemporaries(std::string_view dir, std::vector<std::string>* kept = nullptr,
                            bool locked = false);

// A new private directory of this process (".kobrim-<process id>.d", mode 700) in the current
// directory, emptied first when a run that is gone left one; its path.
std::string MakeWorkDirectory();
// Removes a directory made by MakeWorkDirectory with everything in it; never follows a symlink.
// Never throws.
void RemoveWorkDirectory(std::string_view dir);
// `path` as a program running in a directory made by MakeWorkDirectory reaches it: unchanged
// when absolute, else through the parent directory.
std::string PathFromWorkDirectory(std::string_view path);

// Second names for files, the means by which KoBrim tells its own list files from files of the
// same name that something else put into the working directory.
enum class HardLinked { kLinked, kExists, kUnsupported };
// Gives the existing file `existing` the further name `second_name` (a hard link), never
// following a symlink. kExists when something stands under `second_name` already; kUnsupported when
// the file system has no hard links. Fatal on any other failure.
HardLinked HardLinkFile(std::string_view existing, std::string_view second_name);
// Makes the directory `path` with mode 700 when it is missing; false when something else (a
// file, a symlink) stands under the name. Fatal when it cannot be made.
bool EnsurePrivateDirectory(std::string_view path);
// Puts the entries of the directory `dir` on the disk, where the system can (on Windows the
// entries are written through already).
void SyncDirectoryEntries(std::string_view dir);

// Standard output and the terminal.
bool StdoutIsTerminal();
// True when the locale taken from LC_ALL, LC_CTYPE or LANG uses UTF-8.
bool LocaleIsUtf8();
// True when standard output is the systemd journal: JOURNAL_STREAM names its device and inode.
// Never on Windows.
bool StdoutIsJournal();
// Writes all bytes to standard output; a failed write is a fatal error 101.
void WriteStdout(std::string_view data);
void WriteStderr(std::string_view data);
void SleepMilliseconds(int ms);
// The room on the file system that holds the directory `dir`: the bytes this process may still
// write there and the size of the whole file system. False when it cannot be told.
bool DiskSpace(std::string_view dir, uint64_t* free, uint64_t* total);
// When the normal file `path` (exactly this name, never through a symlink) was last changed, in
// seconds since 1970-01-01 00:00 UTC, and its size in bytes; false when there is no such file.
bool FileTimeAndSize(std::string_view path, int64_t* seconds, int64_t* size);
// Lets this process hold `wanted` files open at once where the system allows it (on POSIX the
// soft limit is raised toward the hard one, never lowered); returns how many it may hold.
size_t AllowOpenFiles(size_t wanted);

// Process set-up: ignores SIGPIPE (a closed output is a failed write) and SIGXFSZ (a file-size
// limit is a full disk), and remembers argv[0] for AdapterDir.
void InitProcess(const char* argv0);

// An exclusive advisory lock on `path` (created when missing), held until the object dies.
class Lock {
 public:
  enum class Opened { kOpen, kCannotCreate, kNotAFile };
  Lock() = default;
  // Opens (creating it when missing) the regular file `path` to lock. A symlink, a
  // directory or a special file under the name is never followed or opened through: kNotAFile.
  // kCannotCreate when the file cannot be made or opened (a read-only directory).
  Opened OpenFile(std::string_view path);
  // Takes the lock on the opened file without waiting; false when another process holds it.
  bool TryAcquire();
  // OpenFile and TryAcquire in one; a file that cannot be opened to lock is fatal (5 for a
  // symlink, directory or special file under the name).
  bool TryAcquire(std::string_view path);
  // Waits until the lock is free, then takes it.
  void Acquire();
  // Takes, without waiting, an exclusive advisory lock on the directory `dir` itself, so that
  // no file is made in it: kHeld when another process holds it; kUnsupported where the file
  // system or the platform locks no directory (a network file system, Windows), and the caller
  // locks a file elsewhere instead. Fatal when `dir` cannot be opened.
  enum class Directory { kTaken, kHeld, kUnsupported };
  Directory TryAcquireDirectory(std::string_view dir);

 private:
  OwnedHandle fd_;
  std::string path_;
};

}  // namespace os

#endif  // KOBRIM_OS_OS_H_
