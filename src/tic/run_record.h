// What a run did, kept as it happens for the account of the run that REPORT asks for: the files
// placed, the TIC files left waiting or set aside and why, the replacements, the file-base
// utility's runs and the hooks'. Kept only when a report is to be written.
#ifndef KOBRIM_TIC_RUN_RECORD_H_
#define KOBRIM_TIC_RUN_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tic/run_summary.h"

struct RunRecord {
  bool keep = false;  // REPORT is set: the rest is filled in

  struct Placed {
    std::string tic;   // the TIC file's name in the inbound
    std::string area;  // the area's tag
    std::string name;  // the stored name
    int64_t size = 0;
    uint32_t crc = 0;
    std::string from;  // the TIC file's From value
    std::string desc;  // the description as written into the list line (code page 437)
  };
  // A TIC file that stays in the inbound (waiting), was moved to BADTIC (set aside), or was
  // removed with its file (a duplicate without BADTIC).
  struct Held {
    enum class State { kWaiting, kSetAside, kRemoved };
    std::string tic;
    State state = State::kWaiting;
    std::string code;    // a stable word for the reason, e.g. "file-missing"
    std::string reason;  // the reason in words
  };
  // A kill through the file-base utility: an old file replaced by a new one.
  struct Kill {
    std::string name;  // the name killed
    std::string area;  // its area's tag; "" for every area
    std::string why;   // "replaced"
    bool done = false;
  };
  struct Utility {
    std::string command;  // the utility's arguments
    bool started = false;
    int exit_code = 0;
    int signal = 0;
    std::string reason;  // why it could not be started
  };
  struct Hook {
    bool before = false;
    std::string command;  // the hook's command line as configured
    std::string tic;
    std::string file;  // the stored name it ran for
    bool started = false;
    bool timed_out = false;
    int exit_code = 0;
    std::string last_line;  // its last line of output
    std::string reason;     // why it could not be started
  };

  std::vector<Placed> placed;
  std::vector<Held> held;
  std::vector<Kill> kills;
  std::vector<Utility> utilities;
  std::vector<Hook> hooks;
  RunSummary summary;
  // The reason and its code for the TIC file in hand that was refused, set by the refusal and
  // taken by the TIC pass once the TIC file is done.
  std::string refusal_code;
  std::string refusal;
};

#endif  // KOBRIM_TIC_RUN_RECORD_H_
