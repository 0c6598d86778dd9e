// What the archive steps need of the run: the console and the log, the configuration, and the
// run's private directory with the description member's name.
#ifndef KOBRIM_ARCHIVE_ARCHIVE_RUN_H_
#define KOBRIM_ARCHIVE_ARCHIVE_RUN_H_

#include <string>

#include "config/config_reader.h"
#include "report/report.h"

// The console and the log (Reporter) and what the configuration file set (Configuration:
// settings, areas), with what listing and extracting an archive leave for the run: the first
// layer of the run-wide state, on which the TIC steps' part and the driver's build.
struct ArchiveRun : Reporter, Configuration {
  explicit ArchiveRun(Console& c) : Reporter(c) {}

  // Messages go to the log while it is open, unless the configuration said NOLOG.
  bool logging() const override { return settings.log_enabled && log.is_open(); }

  std::string desc_file_name;
  // The run's private directory for the archivers and their files ("" until one is needed):
  // the exit procedure removes it, at whatever end of the run.
  std::string work_dir;
};

#endif  // KOBRIM_ARCHIVE_ARCHIVE_RUN_H_
