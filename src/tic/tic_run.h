// What the TIC steps need of the run: the archive steps' part, and the TIC files found and the
// replacements they ask for.
#ifndef KOBRIM_TIC_TIC_RUN_H_
#define KOBRIM_TIC_TIC_RUN_H_

#include <string>
#include <vector>

#include "archive/archive_run.h"
#include "hub/hub_config.h"
#include "tic/run_record.h"
#include "tic/tic_record.h"

// The archive steps' part of the run (ArchiveRun), then the lists and names that the TIC pass
// and the passes of the file-base utility share with the rest of the run. What only the TIC
// pass keeps is its own (tic/tic_pass_state.h). The second layer of the run-wide state, on
// which the driver's builds.
struct TicRun : ArchiveRun {
  explicit TicRun(Console& c) : ArchiveRun(c) {}

  std::string config_file_name;
  // The names of the TIC files found, in the order found.
  std::vector<std::string> tic_queue;
  ReplaceList replace_list;
  bool replacements_requested = false;
  // What the run did, for its report (kept only when REPORT is set).
  RunRecord record;
  // The file-echo node: this system's addresses, the outbound and the downlinks (SetUpHub).
  HubConfig hub;
  // The inbound is KoBrim's own (a hatch): its TIC files are this system's, taken from no link.
  bool trusted_inbound = false;
};

#endif  // KOBRIM_TIC_TIC_RUN_H_
