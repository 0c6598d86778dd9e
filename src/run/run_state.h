// The run-wide state: created before the configuration is read, alive until ExitProcedure.
#ifndef KOBRIM_RUN_RUN_STATE_H_
#define KOBRIM_RUN_RUN_STATE_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config_reader.h"
#include "report/report.h"
#include "tic/delete_batch.h"
#include "tic/run_summary.h"
#include "tic/tic_record.h"

// The console and the log (Reporter) and what the configuration file set (Configuration:
// settings, areas), then what the run keeps on its way.
struct RunState : Reporter, Configuration {
  explicit RunState(Console& c) : Reporter(c) {}

  // Messages go to the log while it is open, unless the configuration said NOLOG.
  bool logging() const override { return settings.log_enabled && log.is_open(); }

  std::string config_file_name;
  bool lists_created = false;
  std::vector<std::string> tic_queue;
  ReplaceList replace_list;
  // The files placed in this run, in the order placed: what a replacement may reach of them.
  std::vector<PlacedFile> placed;
  std::string desc_file_name;
  bool replacements_requested = false;
  bool rafile_failure_told = false;  // the file-base utility was found not to start
  // Sources and TIC files to delete once what was written for them is on the disk.
  DeleteBatch batch;
  // Area directories whose leftover temporary files were removed in this run.
  std::set<std::string> areas_cleaned;
  // For each list file used in this run, the lines it held when this run first opened it (left
  // by a run that ended before its deletes or its import).
  std::map<std::string, std::set<std::string>> earlier_list_lines;
  // The run's private directory for the archivers and their files ("" until one is needed).
  std::string work_dir;
  // Which directories are the working directory, where the list files are: told once per run,
  // at the first TIC file that asks (the directories do not change during a run).
  bool working_dir_known = false;
  bool inbound_is_working_dir = false;
  std::vector<bool> area_is_working_dir;  // by position in the area table
  // What became of the TIC files of this run, for the summary at its end.
  RunSummary summary;
  // Whether list files must be shown to be KoBrim's (the inbound is the working directory):
  // -1 until told. The list files shown so in this run, and those found not to be.
  int list_proof = -1;
  std::set<std::string> lists_ready;
  std::set<std::string> foreign_lists_told;
  // The list files open for appending in this pass, by name.
  std::map<std::string, os::File> list_files;
};

#endif  // KOBRIM_RUN_RUN_STATE_H_
