// The deletes that wait until the copies and list lines before them are on the disk. Placing a
// file needs a flush of what was written before its source may go; a flush costs about as much
// for one file as for a thousand, so a batch is flushed once for many files. Per TIC file: copy
// complete, list line written, both on the disk, then its delivered file deleted and only then
// its TIC file; within a batch every delivered file goes before any of its TIC files, so that a
// failed delete or a kill leaves only TIC files whose files are placed, never a delivered file
// without its TIC file.
#ifndef KOBRIM_TIC_DELETE_BATCH_H_
#define KOBRIM_TIC_DELETE_BATCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"

class DeleteBatch {
 public:
  // Deletes (a TIC file mostly makes two: its file and itself) and bytes copied that a batch
  // holds at most before it is flushed: a run of up to 10,000 TIC files placed by hard links
  // flushes once, at its end.
  static constexpr size_t kMaxFiles = 20000;
  static constexpr uint64_t kMaxBytes = 64ull << 20;

  // A test build may hold fewer deletes in a batch: test_switches::BatchSize.
  DeleteBatch();
  // Notes that files in `dir` ("" = the current directory) were written in this batch.
  void Wrote(const std::string& dir, uint64_t bytes);
  // What a delete is of: a delivered file, or the TIC file that announced it.
  enum class Kind { kDelivered, kTic };
  // Keeps the file `id`, found under exactly `path`, for its delete at the end of the batch. A
  // delivered file is held (os::HoldForDelete): whatever comes under its name from now on is a
  // new file, and stays. A TIC file, whose bytes nothing publishes, stays under its name and
  // goes only while it is still unchanged since it was read (`changed`: its File::changed then,
  // 0 for identity alone): one written again in place, or another renamed over the name, stays
  // for the next run. That spares a rename and a look per TIC file in the inbound directory.
  void Delete(std::string_view path, os::FileId id, Kind kind, int64_t changed = 0);
  bool Full() const {
    return delivered_.size() + tics_.size() >= max_files_ || bytes_ >= kMaxBytes;
  }
  // Flushes the file systems written to, then deletes the delivered files held, then the TIC
  // files. Fatal when the flush or a delete fails; the files not yet deleted stay held, for the
  // next run to put back. (A test build may leave out the flush or pause before the deletes:
  // tic/test_switches.h.)
  void Flush();

 private:
  std::vector<std::string> written_dirs_;
  std::vector<os::HeldFile> delivered_;
  std::vector<os::HeldFile> tics_;
  uint64_t bytes_ = 0;
  size_t max_files_;  // kMaxFiles, or fewer in a test build
};

#endif  // KOBRIM_TIC_DELETE_BATCH_H_
