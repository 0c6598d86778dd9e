// The run-wide state: created before the configuration is read, alive until ExitProcedure.
#ifndef KOBRIM_RUN_RUN_STATE_H_
#define KOBRIM_RUN_RUN_STATE_H_

#include "tic/tic_run.h"

// Built in layers, each folder declaring the part it owns: the console and the log (Reporter)
// and what the configuration file set (Configuration: settings, areas), with what the archive
// steps leave (ArchiveRun, archive/archive_run.h); the lists and names that the TIC pass and the
// file-base utility's passes share (TicRun, tic/tic_run.h); then what only the driver uses. What
// only the TIC pass keeps is its own (tic/tic_pass_state.h).
struct RunState : TicRun {
  explicit RunState(Console& c) : TicRun(c) {}

  bool lists_created = false;
};

#endif  // KOBRIM_RUN_RUN_STATE_H_
