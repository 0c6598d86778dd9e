#include "tic/delete_batch.h"

#include <algorithm>

#include "os/os.h"
#include "tic/test_switches.h"

namespace {

// Directories of queued deletes that one batch can tell apart (the inbound directory, mostly):
// the index takes 15 bits of an entry's head, the 16th marks an entry done while deleting.
constexpr size_t kMaxDirs = 0x7fff;
constexpr unsigned char kDoneBit = 0x80;

void PutNumber(char* at, uint64_t n) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<char>((n >> (8 * i)) & 0xff);
}

uint64_t NumberAt(std::string_view text, size_t at) {
  uint64_t n = 0;
  for (int i = 0; i < 8; ++i) {
    n |= static_cast<uint64_t>(static_cast<unsigned char>(text[at + i])) << (8 * i);
  }
  return n;
}

size_t DirOf(std::string_view head) {
  return static_cast<unsigned char>(head[0]) |
         static_cast<size_t>(static_cast<unsigned char>(head[1]) & ~kDoneBit) << 8;
}

// A batch being deleted, for os::DeleteFound: an entry's position is its offset in the table.
class BatchFiles : public os::DeleteList {
 public:
  BatchFiles(const std::vector<std::string>& dirs, NameTable& entries)
      : dirs_(dirs), entries_(entries) {}
  size_t First() const override { return entries_.End() > 0 ? 0 : kEnd; }
  size_t After(size_t at) const override {
    NameTable::Offset next = entries_.Next(static_cast<NameTable::Offset>(at));
    return next < entries_.End() ? next : kEnd;
  }
  void At(size_t at, std::string& path, os::FileId& id) const override {
    std::string_view head = entries_.HeadAt(static_cast<NameTable::Offset>(at));
    id.device = NumberAt(head, 2);
    id.inode = NumberAt(head, 10);
    path = dirs_[DirOf(head)];
    path.append(entries_.NameAt(static_cast<NameTable::Offset>(at)));
  }
  size_t Find(std::string_view path) const override {
    size_t slash = path.rfind(os::Separator());
    std::string_view dir =
        slash == std::string_view::npos ? path.substr(0, 0) : path.substr(0, slash + 1);
    std::string_view name = path.substr(dir.size());
    for (size_t d = 0; d < dirs_.size(); ++d) {
      if (dirs_[d] != dir) continue;
      NameTable::Offset at = entries_.Find(NameHash(name, false, d), [&](NameTable::Offset o) {
        return DirOf(entries_.HeadAt(o)) == d && entries_.NameAt(o) == name;
      });
      return at == NameTable::kNone ? kEnd : at;
    }
    return kEnd;
  }
  bool Done(size_t at) const override {
    return (entries_.HeadAt(static_cast<NameTable::Offset>(at))[1] & kDoneBit) != 0;
  }
  void MarkDone(size_t at) override {
    entries_.MutableHeadAt(static_cast<NameTable::Offset>(at))[1] |= static_cast<char>(kDoneBit);
  }

 private:
  const std::vector<std::string>& dirs_;
  NameTable& entries_;
};

}  // namespace

void DeleteBatch::Plan(size_t queued) {
  max_files_ = std::min(kMaxFiles, std::max(test_switches::BatchFloor(kMinFiles), queued / 4));
  reserve_files_ = std::max<size_t>(1, std::min(max_files_, 2 * queued));
}

void DeleteBatch::Wrote(const std::string& dir, uint64_t bytes) {
  if (std::find(written_dirs_.begin(), written_dirs_.end(), dir) == written_dirs_.end()) {
    written_dirs_.push_back(dir);
  }
  bytes_ += bytes;
}

DeleteBatch::Split DeleteBatch::SplitPath(std::string_view path) {
  // The directory part keeps its separator, so that the path is put together again exactly.
  size_t slash = path.rfind(os::Separator());
  if (slash == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

size_t DeleteBatch::FindDir(std::string_view dir) const {
  for (size_t i = 0; i < dirs_.size(); ++i) {
    if (dirs_[i] == dir) return i;
  }
  return kNoDir;
}

size_t DeleteBatch::DirIndex(std::string_view dir) {
  size_t i = FindDir(dir);
  if (i != kNoDir) return i;
  if (dirs_.size() >= kMaxDirs) return kNoDir;
  dirs_.emplace_back(dir);
  return dirs_.size() - 1;
}

size_t DeleteBatch::EntryHash(std::string_view head, std::string_view name) {
  return NameHash(name, false, DirOf(head));
}

NameTable::Offset DeleteBatch::Find(size_t dir, std::string_view name) const {
  return entries_.Find(NameHash(name, false, dir), [&](NameTable::Offset at) {
    return DirOf(entries_.HeadAt(at)) == dir && entries_.NameAt(at) == name;
  });
}

void DeleteBatch::Delete(std::string_view path, os::FileId id) {
  Split split = SplitPath(path);
  // A name holding a NUL cannot be a file's; and a batch with no room for another directory is
  // flushed first.
  if (split.name.empty() || split.name.find('\0') != std::string_view::npos) return;
  size_t dir = DirIndex(split.dir);
  if (dir == kNoDir) {
    Flush();
    dir = DirIndex(split.dir);
  }
  if (Find(dir, split.name) != NameTable::kNone) return;
  // Room for a full batch of names of DOS length at once, so that the text does not grow step
  // by step (and is not held twice while it does).
  if (entries_.size() == 0) entries_.ReserveText(reserve_files_ * (16 + kHead));
  char head[kHead];
  head[0] = static_cast<char>(dir & 0xff);
  head[1] = static_cast<char>(dir >> 8);
  PutNumber(head + 2, id.device);
  PutNumber(head + 10, id.inode);
  entries_.Add(std::string_view(head, kHead), split.name);
}

bool DeleteBatch::Deleting(std::string_view path) const {
  if (entries_.size() == 0) return false;
  Split split = SplitPath(path);
  size_t dir = FindDir(split.dir);
  return dir != kNoDir && Find(dir, split.name) != NameTable::kNone;
}

void DeleteBatch::Clear() {
  written_dirs_.clear();
  dirs_.clear();
  entries_.Clear();
  bytes_ = 0;
}

void DeleteBatch::Flush() {
  if (!written_dirs_.empty() && test_switches::FlushBeforeDeletes()) {
    os::SyncFileSystems(written_dirs_);
  }
  if (entries_.size() > 0) test_switches::PauseBeforeDeletes();
  written_dirs_.clear();
  bytes_ = 0;
  // Nothing stays queued while deleting: a failed delete ends the run, and the rest stay for
  // the next run, which finds their files in place and their lines already written.
  std::vector<std::string> dirs;
  NameTable entries(kHead, EntryHash);
  dirs.swap(dirs_);
  entries.Swap(entries_);
  Clear();
  BatchFiles files(dirs, entries);
  os::DeleteFound(files);
}
