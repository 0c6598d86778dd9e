// The deletes that wait until the copies and list lines before them are on the disk. Placing a
// file needs a flush of what was written before its source may go; a flush costs about as much
// for one file as for a thousand, so a batch is flushed once for many files, and keeps the
// order per TIC file: copy complete, list line written, both on the disk, then the source and
// the TIC file deleted.
#ifndef KOBRIM_TIC_DELETE_BATCH_H_
#define KOBRIM_TIC_DELETE_BATCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/name_table.h"
#include "os/os.h"

class DeleteBatch {
 public:
  // Files that a batch holds at least and at most before it is flushed, and bytes copied. A
  // TIC file mostly makes two deletes (its file and itself): in between, a batch holds an
  // eighth of the TIC files queued for the run (see Plan), and a run of up to a thousand TIC
  // files flushes once; a handful of flushes a run, whatever its size, for a few bytes of
  // memory per queued TIC file.
  static constexpr size_t kMinFiles = 2000;
  static constexpr size_t kMaxFiles = 20000;
  static constexpr uint64_t kMaxBytes = 64ull << 20;
  // The head of an entry: its directory's index and the file's identity.
  static constexpr size_t kHead = 2 + 16;

  DeleteBatch() : entries_(kHead, EntryHash) {}

  // Sizes the batches for a run of `queued` TIC files (a test build may lower kMinFiles:
  // test_switches::BatchFloor).
  void Plan(size_t queued);
  // Notes that files in `dir` ("" = the current directory) were written in this batch.
  void Wrote(const std::string& dir, uint64_t bytes);
  // Queues the delete of `path`, the file `id` found under exactly this name, for the end of
  // the batch. Only that file is deleted then: a newer one renamed over the name meanwhile is a
  // new delivery, and stays.
  void Delete(std::string_view path, os::FileId id);
  // True when `path` is queued to be deleted: it counts as gone.
  bool Deleting(std::string_view path) const;
  bool Full() const { return entries_.size() >= max_files_ || bytes_ >= kMaxBytes; }
  // Flushes the file systems written to, then deletes the queued files in order. Fatal when
  // the flush or a delete fails; the files not yet deleted stay. (A test build may leave out the
  // flush or pause before the deletes: tic/test_switches.h.)
  void Flush();

 private:
  struct Split {
    std::string_view dir;
    std::string_view name;
  };
  static Split SplitPath(std::string_view path);
  // The index in dirs_ of `dir`, added when new; kNoDir when the table is full.
  size_t DirIndex(std::string_view dir);
  size_t FindDir(std::string_view dir) const;
  NameTable::Offset Find(size_t dir, std::string_view name) const;
  static size_t EntryHash(std::string_view head, std::string_view name);
  void Clear();

  static constexpr size_t kNoDir = SIZE_MAX;

  std::vector<std::string> written_dirs_;
  // The queued deletes, compactly, in the order queued: each entry's head is its directory's
  // index in dirs_ (two bytes) and the identity of the file (sixteen bytes), its name the
  // file's name in that directory.
  std::vector<std::string> dirs_;
  NameTable entries_;
  uint64_t bytes_ = 0;
  size_t max_files_ = kMinFiles;
  // The room reserved for a batch's names: no more than the run has files.
  size_t reserve_files_ = kMinFiles;
};

#endif  // KOBRIM_TIC_DELETE_BATCH_H_
