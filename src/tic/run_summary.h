// What a run did with its TIC files, told in one line at its end: what a sysop reads of a run
// of some hundred TIC files.
#ifndef KOBRIM_TIC_RUN_SUMMARY_H_
#define KOBRIM_TIC_RUN_SUMMARY_H_

#include <cstddef>
#include <set>
#include <string>

// Why a TIC file stays in the inbound directory for a later run.
enum class Waits {
  kFileMissing,    // its file is not there (yet)
  kArriving,       // its file is shorter than its Size, or differs from its Crc without a Size
  kUndefinedArea,  // its area is not configured
  kIncomplete,     // it lacks an Area, File or Desc line
  kRefused,        // it was refused and could not be set aside (or there is no BADTIC)
  kNoRoom,         // its file does not fit on the disk of its area
};
constexpr size_t kWaitKinds = 6;

struct RunSummary {
  size_t placed = 0;       // files placed into their areas
  std::set<size_t> areas;  // the positions of the areas that received them
  size_t waiting[kWaitKinds] = {};
  size_t set_aside = 0;           // TIC files moved to BADTIC
  size_t duplicates_removed = 0;  // duplicates removed with their TIC files (DUPES, no BADTIC)
  // Files that did not fit on the disks of their areas, waiting or set aside: the run's exit
  // code says so.
  size_t not_fitting = 0;
  // Forwards to downlinks: named in their flow files in this run (those an earlier run left
  // waiting too), and left waiting for the next run (a busy lock, a flow file not written).
  size_t forwards_made = 0;
  size_t forwards_waiting = 0;
  void Wait(Waits why) { ++waiting[static_cast<size_t>(why)]; }
};

// A stable word for why a TIC file waits, for the run report and the status view:
// "file-missing", "still-arriving", "undefined-area", "incomplete", "refused", "no-room".
const char* WaitCode(Waits why);

// "+ Placed <n> files in <m> areas", then "; <k> TIC files wait (<counts by reason>)" when any
// wait, then "; <s> set aside" when any were, then "; <d> duplicates removed" when any were,
// then "; <f> forwards made" and "; <w> forwards wait for the next run" when any; counts of 1
// in the singular.
std::string SummaryLine(const RunSummary& summary);

#endif  // KOBRIM_TIC_RUN_SUMMARY_H_
