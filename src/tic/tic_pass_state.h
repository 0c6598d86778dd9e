// What the TIC pass keeps from one TIC file to the next: made when the pass starts, gone when it
// ends. The run's state (TicRun) holds none of it.
#ifndef KOBRIM_TIC_TIC_PASS_STATE_H_
#define KOBRIM_TIC_TIC_PASS_STATE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "history/history_index.h"
#include "history/history_rules.h"
#include "hub/forwarder.h"
#include "os/os.h"
#include "tic/delete_batch.h"
#include "tic/run_summary.h"
#include "tic/tic_record.h"

// The list files of the pass: those open for appending, by name (a few at most), and for each
// list file used, the lines it held when the pass first opened it (left by a run that ended
// before its deletes or its import).
struct ListFiles {
  std::map<std::string, os::File> open;
  // List files kept open at most: one per area in use where the open-file limit has room for
  // them (see kOtherOpenFiles); opening one more closes them all first.
  size_t keep_open = 1;
  std::map<std::string, std::set<std::string>> earlier_lines;
};

// Which directories are the working directory, where the list files are: told once per run, at
// the first TIC file that asks (the directories do not change during a run).
struct WorkingDirs {
  bool known = false;
  bool inbound = false;
  std::vector<bool> areas;  // by position in the area table
};

// Whether list files must be shown to be KoBrim's (the inbound is the working directory): -1
// until told. The list files shown so in this run, and those found not to be (told once).
struct ListProof {
  int needed = -1;
  std::set<std::string> ready;
  std::set<std::string> foreign_told;
};

// The files placed in this pass, in the order placed: the position of each one's area in the
// area table and its stored name. A file's number is its position in the list.
class PlacedFiles {
 public:
  void Reserve(size_t files) { files_.reserve(files); }
  // Adds a file; returns its number.
  size_t Add(size_t area, std::string_view name) {
    files_.push_back({area, std::string(name)});
    return files_.size() - 1;
  }
  // Calls f(number) for every file, in the order placed.
  template <class F>
  void ForEach(F f) const {
    for (size_t i = 0; i < files_.size(); ++i) f(i);
  }
  size_t area(size_t number) const { return files_[number].area; }
  std::string_view name(size_t number) const { return files_[number].name; }

 private:
  struct Placed {
    size_t area;
    std::string name;
  };
  std::vector<Placed> files_;
};

struct TicPassState {
  // Sources and TIC files to delete once what was written for them is on the disk.
  DeleteBatch batch;
  // Area directories whose leftover temporary files were removed in this pass.
  std::set<std::string> areas_cleaned;
  // The temporary files found there that were kept because their process id is in use (paths):
  // one that is a second name of a delivered file is a placement by hard link that a run which is
  // gone left, and goes (see OpenDelivered). Empty but after a killed run.
  std::vector<std::string> kept_temporaries;
  ListFiles lists;
  WorkingDirs working_dirs;
  ListProof list_proof;
  // The files placed in this pass, in the order placed: what a replacement may reach of them.
  PlacedFiles placed;
  // What became of the TIC files, for the summary at the end of the pass.
  RunSummary summary;
  bool rafile_failure_told = false;  // the file-base utility was found not to start
  // What KoBrim placed, as read when the pass started and recorded since, and the file each
  // placement is recorded in (after its list line, before its source and TIC file go).
  HistoryIndex history;
  HistoryWriter history_file{kHistoryFileName};
  // What the configuration uses the history for (DUPES, KEEP, NEWFILES).
  HistoryRules rules;
  // The forwards of the pass to the downlinks (started when forwarding is configured).
  Forwarder forwarder;
};

#endif  // KOBRIM_TIC_TIC_PASS_STATE_H_
