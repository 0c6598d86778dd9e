#include "tic/delete_batch.h"

#include <algorithm>

#include "os/os.h"

void DeleteBatch::Wrote(const std::string& dir, uint64_t bytes) {
  if (std::find(dirs_.begin(), dirs_.end(), dir) == dirs_.end()) dirs_.push_back(dir);
  bytes_ += bytes;
}

void DeleteBatch::Delete(const std::string& path) {
  if (deleting_.insert(path).second) deletes_.push_back(path);
}

void DeleteBatch::Flush() {
  if (!dirs_.empty() && os::GetEnv("KOBRIM_SYNC") != "none") os::SyncFileSystems(dirs_);
  dirs_.clear();
  bytes_ = 0;
  std::vector<std::string> deletes;
  deletes.swap(deletes_);
  deleting_.clear();
  // Nothing left queued while deleting: a failed delete ends the run, and the rest stay for
  // the next run, which finds their files in place and their lines already written.
  for (const auto& path : deletes) os::DeleteIfExists(path);
}
