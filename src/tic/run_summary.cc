/*
 * Turns the counters of a finished run into its closing line, and a reason for waiting into its
 * code word. SummaryLine only reads the RunSummary; apart from the placed files and their areas, a
 * part whose count is zero is left out.
 */
#include "tic/run_summary.h"

namespace {

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

const char* WaitCode(Waits why) {
  switch (why) {
    case Waits::kFileMissing:
      return "file-missing";
    case Waits::kArriving:
      return "still-arriving";
    case Waits::kUndefinedArea:
      return "undefined-area";
    case Waits::kIncomplete:
      return "incomplete";
    case Waits::kRefused:
      return "refused";
    case Waits::kNoRoom:
      return "no-room";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn of a missing case.
  return "refused";
}

std::string SummaryLine(const RunSummary& s) {
  std::string line = "+ Placed " + Count(s.placed, "file", "files") + " in " +
                     Count(s.areas.size(), "area", "areas");
  // Rows stand in the order of Waits, whose values index `waiting`: a new reason needs its row at
  // the same position.
  static const char* const kWhy[kWaitKinds][2] = {
      {"file missing", "files missing"},
      {"file still arriving", "files still arriving"},
      {"undefined area", "undefined areas"},
      {"incomplete", "incomplete"},
      {"refused", "refused"},
      {"file does not fit", "files do not fit"},
  };
  size_t total = 0;
  std::string reasons;
  // Total and reasons are gathered together: 2 missing and 1 undefined give "; 3 TIC files wait (2
  // files missing, 1 undefined area)".
  for (size_t i = 0; i < kWaitKinds; ++i) {
    if (s.waiting[i] == 0) continue;
    total += s.waiting[i];
    if (!reasons.empty()) reasons += ", ";
    reasons += Count(s.waiting[i], kWhy[i][0], kWhy[i][1]);
  }
  if (total > 0) {
    line += "; " + Count(total, "TIC file waits", "TIC files wait") + " (" + reasons + ")";
  }
  if (s.set_aside > 0) line += "; " + std::to_string(s.set_aside) + " set aside";
  if (s.duplicates_removed > 0) {
    line += "; " + Count(s.duplicates_removed, "duplicate", "duplicates") + " removed";
  }
  if (s.forwards_made > 0) line += "; " + Count(s.forwards_made, "forward", "forwards") + " made";
  if (s.forwards_waiting > 0) {
    line +=
        "; " + Count(s.forwards_waiting, "forward waits", "forwards wait") + " for the next run";
  }
  return line;
}
