#include "tic/delete_batch.h"

#include <algorithm>

#include "os/os.h"
#include "tic/test_switches.h"

DeleteBatch::DeleteBatch() : max_files_(test_switches::BatchSize(kMaxFiles)) {}

void DeleteBatch::Wrote(const std::string& dir, uint64_t bytes) {
  if (std::find(written_dirs_.begin(), written_dirs_.end(), dir) == written_dirs_.end()) {
    written_dirs_.push_back(dir);
  }
  bytes_ += bytes;
}

void DeleteBatch::Delete(std::string_view path, os::FileId id, Kind kind, int64_t changed) {
  if (kind == Kind::kTic) {
    tics_.push_back({std::string(path), id, changed});
    return;
  }
  os::HeldFile held = os::HoldForDelete(path, id);
  if (!held.path.empty()) delivered_.push_back(std::move(held));
}

void DeleteBatch::Flush() {
  if (!written_dirs_.empty() && test_switches::FlushBeforeDeletes()) {
    os::SyncFileSystems(written_dirs_);
  }
  written_dirs_.clear();
  bytes_ = 0;
  // Nothing stays queued while deleting: a failed delete ends the run, and what is left held
  // goes back under its name at the next run, which finds the files placed and their lines
  // written.
  std::vector<os::HeldFile> delivered, tics;
  delivered.swap(delivered_);
  tics.swap(tics_);
  if (delivered.empty() && tics.empty()) return;
  test_switches::PauseBeforeDeletes();
  os::DeleteHeld(delivered);
  os::DeleteHeld(tics);
}
