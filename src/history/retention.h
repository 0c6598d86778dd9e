// What the history lets go: the files that KEEP entries no longer keep, and the entries the
// history itself no longer needs.
#ifndef KOBRIM_HISTORY_RETENTION_H_
#define KOBRIM_HISTORY_RETENTION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "history/history_index.h"
#include "history/history_rules.h"
#include "os/os.h"

// True when the file of `entry` is in the area directory `dir`, under exactly its name, with the
// size recorded: the file KoBrim placed, as far as can be told without reading it. `id`, when
// given, gets the identity of the file found.
bool StillThere(const HistoryEntry& entry, const std::string& dir, os::FileId* id = nullptr);

// A file that a KEEP entry lets go.
struct Expired {
  size_t area = 0;   // its area's position in the table
  std::string name;  // its stored name
  std::string why;   // "not among the newest 5", "older than 30 days"
  int64_t time = 0;  // when it was placed
};

// The files that the KEEP rules let go, in table order of their areas, oldest first in each: of
// the files that the history records in an area that a rule matches (the latest entry for each
// name) whose names match its mask and that are still there (StillThere), those beyond its
// count, newest first, or older than its age. Never a file placed in this run
// (index.PlacedInThisRun), which still counts among the newest; a file let go by two rules is
// named once.
std::vector<Expired> FilesOutsideKeep(const HistoryIndex& index, const HistoryRules& rules,
                                      const AreaTable& areas, int64_t now);

// The entries the history keeps when it is written anew: those younger than the rules' window
// and one day more (so that it is written anew once a day at most), and the latest entry of a
// name that a KEEP rule with a count covers while its file is still there. False when every
// entry is still needed (nothing to write).
bool EntriesToKeep(const HistoryIndex& index, const HistoryRules& rules, const AreaTable& areas,
                   int64_t now, std::vector<HistoryEntry>& kept);

#endif  // KOBRIM_HISTORY_RETENTION_H_
