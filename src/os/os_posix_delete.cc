// Deleting files on POSIX: by name, and the placed files that a run holds aside under hidden
// names until what was written for them is on the disk.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_posix_internal.h"

namespace os {
using namespace internal;

namespace {

// Deletes `real`, as found by a lookup that consulted the directory's cached listing (`listed`)
// or not.
void DeleteNamed(const std::string& real, bool listed) {
  SplitName split = SplitAtLastSlash(real);
  struct timespec before {};
  bool cached = TimeBeforeChange(split.dir, listed, &before);
  if (unlink(real.c_str()) != 0) Fail(errno, Op::kDelete, "delete", real);
  if (cached) NoteChange(split.dir, split.name, false, before);
}

bool IsFile(const struct stat& st, const FileId& id) {
  return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == id.device &&
         static_cast<uint64_t>(st.st_ino) == id.inode;
}

}  // namespace

void DeleteFile(std::string_view path) {
  Resolved found = ResolveEntry(path, Attr::kFile);
  DeleteNamed(found.path.empty() ? std::string(path) : found.path, found.listed);
}

FoundFile internal::FindFileToDelete(std::string_view path) {
  Resolved found = ResolveEntry(path, Attr::kFile);
  return {std::move(found.path), found.listed};
}

void internal::DeleteFoundFile(const FoundFile& found) { DeleteNamed(found.path, found.listed); }

int internal::PutBack(const std::string& held, const std::string& path) {
  if (renameat2(AT_FDCWD, held.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    // A file system that cannot rename without replacing: a second name, then the hidden one
    // gone; where it takes no hard links either, renamed while the name is free.
    if (link(held.c_str(), path.c_str()) == 0) return unlink(held.c_str()) == 0 ? 0 : errno;
    err = errno;
    if (err != EEXIST) {
      struct stat st;
      if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return rename(held.c_str(), path.c_str()) == 0 ? 0 : errno;
      }
      err = EEXIST;
    }
  }
  if (err != EEXIST) return err;
  // Yet another file has been renamed over the name meanwhile: it replaces the one held, as it
  // would have done had the name not been moved aside. A directory is never removed.
  struct stat st;
  if (lstat(held.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(held.c_str());
  return 0;
}

HeldFile HoldForDelete(std::string_view path_in, FileId id) {
  std::string path(path_in);
  SplitName split = SplitAtLastSlash(path);
  std::string held_name = HeldFileName(split.name);
  std::string held = Join(split.dir, held_name);
  struct timespec before {};
  bool cached = TimeBeforeChange(split.dir, false, &before);
  if (rename(path.c_str(), held.c_str()) != 0) {
    if (errno == ENOENT) return {};
    // No room for the hidden name: the file stays under its own, and is deleted there.
    if (errno == ENAMETOOLONG) return {path, id};
    Fail(errno, Op::kDelete, "delete", path);
  }
  if (cached) NoteChanges(split.dir, {split.name}, {held_name}, before);
  struct stat st;
  if (lstat(held.c_str(), &st) == 0 && IsFile(st, id)) return {held, id};
  // Another file was renamed over the name since it was looked at: it goes back, and stays.
  ForgetListing(split.dir);
  int err = PutBack(held, path);
  if (err != 0) Fail(err, Op::kDelete, "delete", path);
  return {};
}

namespace {

// Calls f(0) ... f(n - 1), spread over a few threads where there are many: for system calls
// that mostly wait (a delete that frees a file's blocks waits for the disk, a discard on many,
// and those waits overlap). f must not throw; where no thread can be started, the calls are
// made here.
template <class F>
void ForEachInParallel(size_t n, const F& f) {
  constexpr size_t kPerThread = 64;
  constexpr size_t kMaxThreads = 8;
  size_t threads = std::min<size_t>(
      {kMaxThreads, n / kPerThread, std::max(1u, std::thread::hardware_concurrency())});
  std::vector<std::thread> started;
  auto share = [&f, n](size_t first, size_t step) {
    for (size_t i = first; i < n; i += step) f(i);
  };
  try {
    for (size_t t = 1; t < threads; ++t) started.emplace_back(share, t, threads);
  } catch (const std::system_error&) {
    // Fewer threads than planned: what they would have done is done here.
  }
  share(0, std::max<size_t>(threads, 1));
  for (size_t t = started.size() + 1; t < threads; ++t) share(t, threads);
  for (auto& t : started) t.join();
}

// Deletes `file` while it is the very file held: 0 when deleted, -1 when left alone (gone, or
// another file there), else the errno of the failure.
int DeleteOne(const HeldFile& file) {
  struct stat st;
  if (lstat(file.path.c_str(), &st) != 0) return errno == ENOENT ? -1 : errno;
  if (!IsFile(st, file.id) || (file.changed != 0 && ChangeTime(st) != file.changed)) return -1;
  if (unlink(file.path.c_str()) == 0) return 0;
  return errno == ENOENT ? -1 : errno;
}

}  // namespace

void DeleteHeld(const std::vector<HeldFile>& files) {
  // The cached listings of the directories, with their times before the deletes: each is kept
  // current with one look before and one after.
  struct Listed {
    std::string dir;
    bool cached;
    struct timespec before;
    std::vector<std::string> removed;
  };
  std::vector<Listed> dirs;
  std::vector<size_t> dir_of(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    std::string dir = SplitAtLastSlash(files[i].path).dir;
    size_t d = 0;
    while (d < dirs.size() && dirs[d].dir != dir) ++d;
    if (d == dirs.size()) {
      Listed listed{dir, false, {}, {}};
      listed.cached = TimeBeforeChange(dir, false, &listed.before);
      dirs.push_back(std::move(listed));
    }
    dir_of[i] = d;
  }
  std::vector<int> outcome(files.size(), -1);
  ForEachInParallel(files.size(), [&](size_t i) { outcome[i] = DeleteOne(files[i]); });
  size_t failed = files.size();
  for (size_t i = 0; i < files.size(); ++i) {
    if (outcome[i] == 0) dirs[dir_of[i]].removed.push_back(SplitAtLastSlash(files[i].path).name);
    if (outcome[i] > 0 && failed == files.size()) failed = i;
  }
  for (const Listed& listed : dirs) {
    if (listed.cached) NoteChanges(listed.dir, listed.removed, {}, listed.before);
  }
  if (failed < files.size())
    Fail(outcome[failed], Op::kDelete, "delete", NameBeforeHeld(files[failed].path));
}

}  // namespace os
