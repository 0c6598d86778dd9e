// What the next run would do with the TIC files and other files of the inbound, told without
// doing any of it: the TIC pass's own checks, read-only, for the status view.
#ifndef KOBRIM_TIC_TIC_STATUS_H_
#define KOBRIM_TIC_TIC_STATUS_H_

#include <cstdint>
#include <string>
#include <string_view>

struct TicRun;
struct WorkingDirs;

// One TIC file of the inbound as the next run would find it.
struct TicLook {
  std::string tic;   // its name in the inbound
  int64_t age = 0;   // seconds since it was last changed
  std::string file;  // its File value ("" when it has none)
  std::string area;  // its Area value
  // "ready" when the next run would place its file; else the stable word of the run report for
  // why it waits or would be refused ("file-missing", "still-arriving", "undefined-area", ...).
  std::string code;
  std::string reason;  // the same in words
};

// Reads the TIC file `name` of the inbound and checks it and its file as the TIC pass does
// (area, sender, name, Size, Crc), changing nothing: no file is moved, deleted or written, and
// nothing is logged. `now` is the time to tell ages from (seconds since 1970).
TicLook LookAtTic(TicRun& run, WorkingDirs& dirs, const std::string& name, int64_t now);

// True for a file that lies in the inbound for another program than KoBrim: mail packets
// (*.PKT) and bundles (*.MO? ... *.SU?), file requests (*.REQ), busy flags (*.BSY, *.CSY) and a
// mailer's partial files (*.HR, *.DT).
bool IsMailerFile(std::string_view name);

#endif  // KOBRIM_TIC_TIC_STATUS_H_
