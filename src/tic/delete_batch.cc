#include "tic/delete_batch.h"

#include <algorithm>
#include <cstring>

#include "os/os.h"

namespace {

size_t Hash(size_t dir, std::string_view name) {
  uint64_t h = 14695981039346656037ull ^ dir;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

// Directories of queued deletes that one batch can tell apart (the inbound directory, mostly).
constexpr size_t kMaxDirs = 0xffff;
// An entry's directory index and file identity before its name.
constexpr size_t kHead = 2 + 16;

void PutNumber(std::vector<char>& text, uint64_t n) {
  for (int i = 0; i < 8; ++i) text.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

uint64_t NumberAt(const std::vector<char>& text, size_t at) {
  uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n |= static_cast<uint64_t>(static_cast<unsigned char>(text[at + i])) << (8 * i);
  return n;
}

// Waits where a test asks it to (see DeleteBatch::Flush).
void PauseForTest() {
  std::string go = os::GetEnv("KOBRIM_TEST_PAUSE");
  if (go.empty()) return;
  os::File paused = os::File::OpenExact(go + ".paused", os::File::Mode::kCreate);
  paused.Close();
  for (int waited = 0; waited < 60000 && !os::ExistsExactly(go); waited += 10) {
    os::SleepMilliseconds(10);
  }
}

}  // namespace

void DeleteBatch::Plan(size_t queued) {
  max_files_ = std::min(kMaxFiles, std::max(kMinFiles, queued / 4));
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

size_t DeleteBatch::DirAt(uint32_t offset) const {
  return static_cast<unsigned char>(text_[offset]) |
         static_cast<size_t>(static_cast<unsigned char>(text_[offset + 1])) << 8;
}

std::string_view DeleteBatch::NameAt(uint32_t offset) const {
  return std::string_view(text_.data() + offset + kHead);
}

size_t DeleteBatch::Find(size_t dir, std::string_view name) const {
  if (slots_.empty()) return SIZE_MAX;
  size_t mask = slots_.size() - 1;
  for (size_t i = Hash(dir, name) & mask; slots_[i] != kEmpty; i = (i + 1) & mask) {
    if (DirAt(slots_[i]) == dir && NameAt(slots_[i]) == name) return i;
  }
  return SIZE_MAX;
}

void DeleteBatch::Grow() {
  std::vector<uint32_t> old;
  old.swap(slots_);
  slots_.assign(std::max<size_t>(old.size() * 2, 64), kEmpty);
  size_t mask = slots_.size() - 1;
  for (uint32_t offset : old) {
    if (offset == kEmpty) continue;
    size_t i = Hash(DirAt(offset), NameAt(offset)) & mask;
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = offset;
  }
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
  if (Find(dir, split.name) != SIZE_MAX) return;
  // Room for a full batch of names of DOS length at once, so that the text does not grow by
  // doubling (and is not held twice while it does).
  if (text_.capacity() == 0) text_.reserve(max_files_ * (16 + kHead));
  if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
  uint32_t offset = static_cast<uint32_t>(text_.size());
  text_.push_back(static_cast<char>(dir & 0xff));
  text_.push_back(static_cast<char>(dir >> 8));
  PutNumber(text_, id.device);
  PutNumber(text_, id.inode);
  text_.insert(text_.end(), split.name.begin(), split.name.end());
  text_.push_back('\0');
  size_t mask = slots_.size() - 1;
  size_t i = Hash(dir, split.name) & mask;
  while (slots_[i] != kEmpty) i = (i + 1) & mask;
  slots_[i] = offset;
  ++count_;
}

bool DeleteBatch::Deleting(std::string_view path) const {
  if (count_ == 0) return false;
  Split split = SplitPath(path);
  size_t dir = FindDir(split.dir);
  return dir != kNoDir && Find(dir, split.name) != SIZE_MAX;
}

void DeleteBatch::Clear() {
  written_dirs_.clear();
  dirs_.clear();
  text_.clear();
  slots_.clear();
  count_ = 0;
  bytes_ = 0;
}

void DeleteBatch::Flush() {
  if (!written_dirs_.empty() && os::GetEnv("KOBRIM_SYNC") != "none") {
    os::SyncFileSystems(written_dirs_);
  }
  if (count_ > 0) PauseForTest();
  written_dirs_.clear();
  bytes_ = 0;
  // Nothing stays queued while deleting: a failed delete ends the run, and the rest stay for
  // the next run, which finds their files in place and their lines already written.
  std::vector<std::string> dirs;
  std::vector<char> text;
  dirs.swap(dirs_);
  text.swap(text_);
  Clear();
  size_t at = 0;
  os::DeleteFound([&](std::string& next, os::FileId& id) {
    if (at >= text.size()) return false;
    size_t dir = static_cast<unsigned char>(text[at]) |
                 static_cast<size_t>(static_cast<unsigned char>(text[at + 1])) << 8;
    id.device = NumberAt(text, at + 2);
    id.inode = NumberAt(text, at + 10);
    const char* name = text.data() + at + kHead;
    size_t length = std::strlen(name);
    next = dirs[dir];
    next.append(name, length);
    at += kHead + length + 1;
    return true;
  });
}
