// Deleting files on POSIX: by name, and the placed files that a run holds aside under hidden
// names until what was written for them is on the disk.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/fatal.h"
#include "os/os.h"
#include "os/os_posix_internal.h"

namespace os {
using namespace internal;

namespace {

void DeleteResolved(const Resolved& found, std::string_view path) {
  std::string real = found.path.empty() ? std::string(path) : found.path;
  SplitName split = SplitAtLastSlash(real);
  struct timespec before {};
  bool cached = TimeBeforeChange(split.dir, found.listed, &before);
  if (unlink(real.c_str()) != 0) Fail(errno, Op::kDelete, "delete", real);
  if (cached) NoteChange(split.dir, split.name, false, before);
}

bool IsFile(const struct stat& st, const FileId& id) {
  return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == id.device &&
         static_cast<uint64_t>(st.st_ino) == id.inode;
}

}  // namespace

void DeleteFile(std::string_view path) { DeleteResolved(ResolveEntry(path, Attr::kFile), path); }

FoundFile internal::FindFileToDelete(std::string_view path) {
  Resolved found = ResolveEntry(path, Attr::kFile);
  return {std::move(found.path), found.listed};
}

void internal::DeleteFoundFile(const FoundFile& found) {
  Resolved resolved;
  resolved.path = found.path;
  resolved.listed = found.listed;
  DeleteResolved(resolved, found.path);
}

int internal::PutBack(const std::string& held, const std::string& path) {
  if (renameat2(AT_FDCWD, held.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    // A file system that cannot rename without replacing: a second name, then the hidden one
    // gone; where it takes no links either, renamed while the name is free.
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

void DeleteHeld(const std::vector<HeldFile>& files) {
  // Each directory's cached listing is kept current with one look at the directory before its
  // first delete and one after its last.
  std::optional<std::string> dir;
  bool cached = false;
  struct timespec before {};
  std::vector<std::string> removed;
  auto settle = [&]() {
    if (cached) NoteChanges(*dir, removed, {}, before);
    removed.clear();
  };
  for (const HeldFile& file : files) {
    SplitName split = SplitAtLastSlash(file.path);
    if (!dir || *dir != split.dir) {
      if (dir) settle();
      dir = split.dir;
      cached = TimeBeforeChange(split.dir, false, &before);
    }
    struct stat st;
    int err = lstat(file.path.c_str(), &st) == 0 ? 0 : errno;
    if (err == 0 && !IsFile(st, file.id)) continue;
    if (err == 0 && unlink(file.path.c_str()) != 0) err = errno;
    if (err == ENOENT) continue;
    if (err != 0) {
      settle();
      Fail(err, Op::kDelete, "delete", NameBeforeHeld(file.path));
    }
    removed.push_back(split.name);
  }
  if (dir) settle();
}

}  // namespace os
