// The run-wide state: created before the configuration is read, alive until ExitProcedure.
#ifndef KOBRIM_RUN_RUN_STATE_H_
#define KOBRIM_RUN_RUN_STATE_H_

#include <string>
#include <vector>

#include "base/name_table.h"
#include "config/config_reader.h"
#include "report/report.h"
#include "tic/tic_record.h"

// The console and the log (Reporter) and what the configuration file set (Configuration:
// settings, areas), then the lists and names that every part of the run shares. What only the
// TIC pass keeps is its own (tic/tic_pass_state.h).
struct RunState : Reporter, Configuration {
  explicit RunState(Console& c) : Reporter(c) {}

  // Messages go to the log while it is open, unless the configuration said NOLOG.
  bool logging() const override { return settings.log_enabled && log.is_open(); }

  std::string config_file_name;
  bool lists_created = false;
  // The names of the TIC files found, in the order found (kept compactly: a run may queue
  // many thousands).
  NameList tic_queue;
  ReplaceList replace_list;
  std::string desc_file_name;
  bool replacements_requested = false;
  // The run's private directory for the archivers and their files ("" until one is needed):
  // the exit procedure removes it, at whatever end of the run.
  std::string work_dir;
};

#endif  // KOBRIM_RUN_RUN_STATE_H_
