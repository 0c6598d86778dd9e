// The deletes that wait until the copies and list lines before them are on the disk. Placing a
// file needs a flush of what was written before its source may go; one flush of the file
// systems for a batch of files costs a small part of a flush per file, and keeps the order per
// TIC file: copy complete, list line written, both on the disk, then the source and the TIC
// file deleted.
#ifndef KOBRIM_TIC_DELETE_BATCH_H_
#define KOBRIM_TIC_DELETE_BATCH_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class DeleteBatch {
 public:
  // Files that a batch holds at most before it is flushed, and bytes copied.
  static constexpr size_t kMaxFiles = 100;
  static constexpr uint64_t kMaxBytes = 64ull << 20;

  // Notes that files in `dir` ("" = the current directory) were written in this batch.
  void Wrote(const std::string& dir, uint64_t bytes);
  // Queues the delete of `path` for the end of the batch.
  void Delete(const std::string& path);
  // True when `path` is queued to be deleted: it counts as gone.
  bool Deleting(const std::string& path) const { return deleting_.count(path) != 0; }
  bool Full() const { return deletes_.size() >= kMaxFiles || bytes_ >= kMaxBytes; }
  // Flushes the file systems written to (unless KOBRIM_SYNC is "none", for measurements),
  // then deletes the queued files in order. Fatal when the flush or a delete fails; the files
  // not yet deleted stay.
  void Flush();

 private:
  std::vector<std::string> dirs_;
  std::vector<std::string> deletes_;
  std::set<std::string> deleting_;
  uint64_t bytes_ = 0;
};

#endif  // KOBRIM_TIC_DELETE_BATCH_H_
