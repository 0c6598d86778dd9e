/*
 * Tells how a TIC file in the inbound stands by walking it through checks until one settles its
 * code and reason. LookAtTic reads the file into a record and hands it to Check, which tests the
 * record first, then the file it announces, and stops at the first obstacle, so later problems
 * stay untold. A FatalError on the way becomes a result too. Separately, IsMailerFile judges a
 * name by its extension alone.
 */
#include "tic/tic_status.h"

#include <optional>

#include "base/fatal.h"
#include "os/os.h"
#include "tic/hooks.h"
#include "tic/process_tic.h"
#include "tic/run_summary.h"
#include "tic/tic_bounds.h"
#include "tic/tic_reader.h"
#include "tic/tic_run.h"

namespace {

void Set(TicLook& look, const char* code, const std::string& reason) {
  look.code = code;
  look.reason = reason;
}

// The checks of LookAtTic on the TIC file read into `tic`.
void Check(TicRun& run, WorkingDirs& dirs, TicRecord& tic, TicLook& look) {
  const std::string& inbound = run.settings.inbound_dir;
  if (!tic.complete || !tic.area_found || tic.abandoned) {
    // Asked before the general case: reading stops at an undefined area, so the File and Desc
    // lines after it are unread and the record is incomplete as well. The area is the cause worth
    // telling.
    if (tic.area_seen && (!tic.area_found || tic.abandoned)) {
      Set(look, WaitCode(Waits::kUndefinedArea), "its area " + tic.area_tag + " is not configured");
    } else {
      Set(look, WaitCode(Waits::kIncomplete), "it lacks an Area, File or Desc line");
    }
    return;
  }
  std::string code;
  // An empty refusal means the record passed. This comes before the announced name is joined to
  // the inbound path and opened.
  std::string refusal = TicRefusal(run, dirs, tic, &code);
  look.file = tic.file_name;
  if (!refusal.empty()) {
    look.code = code;
    look.reason = refusal;
    return;
  }
  std::optional<int64_t> size;
  std::optional<uint32_t> crc;
  // Without a Size line `size` stays empty, which is different from a value that does not parse.
  if (tic.size_seen && !(size = ParseSize(tic.size))) {
    Set(look, "unreadable-size", "has unreadable Size " + tic.size);
    return;
  }
  if (tic.crc_seen && !(crc = ParseCrc(tic.crc))) {
    Set(look, "unreadable-crc", "has unreadable Crc " + tic.crc);
    return;
  }
  bool not_a_file = false;
  os::File file = os::File::OpenIfExists(os::JoinPath(inbound, tic.file_name),
                                         os::File::Mode::kRead, &not_a_file);
  if (not_a_file || (file.is_open() && file.hard_links() > 1)) {
    Set(look, "unsafe-name",
        "names unsafe file " + tic.file_name + ": a link or special file stands under that name");
    return;
  }
  if (!file.is_open()) {
    Set(look, WaitCode(Waits::kFileMissing), "its file " + tic.file_name + " is not in " + inbound);
    return;
  }
  Arrival arrival = CheckArrival(file, size, crc);
  // With Size 1000, a file of 1200 bytes cannot grow into a match, while one of 800 falls through
  // to still arriving.
  if (arrival == Arrival::kSizeDiffers && file.OpenedSize() > *size) {
    Set(look, "larger-than-size", "its file " + tic.file_name + " is larger than its Size");
  } else if (arrival == Arrival::kCrcDiffers && size) {
    Set(look, "damaged",
        "its file " + tic.file_name + " has its full Size but does not match its Crc: damaged");
  } else if (arrival != Arrival::kAsAnnounced) {
    Set(look, WaitCode(Waits::kArriving),
        "its file " + tic.file_name + " does not match its Size or Crc yet: still arriving");
  } else {
    std::string hooks = AnyHookFor(run.settings, true, tic.area_tag, tic.file_name)
                            ? ", after its BEFORE hooks"
                            : "";
    Set(look, "ready", "its file is complete: the next run places it" + hooks);
  }
  file.Close();
}

}  // namespace

TicLook LookAtTic(TicRun& run, WorkingDirs& dirs, const std::string& name, int64_t now) {
  TicLook look;
  look.tic = name;
  std::string path = os::JoinPath(run.settings.inbound_dir, name);
  int64_t changed = 0, bytes = 0;
  // A change time later than `now` gives age 0, not a negative one.
  if (os::FileTimeAndSize(path, &changed, &bytes)) look.age = now > changed ? now - changed : 0;
  try {
    TicRecord tic;
    if (!ReadTic(run, name, tic)) {
      Set(look, "gone", "it is no longer in " + run.settings.inbound_dir);
      return look;
    }
    // Copied before Check, so that they are told even if it throws.
    look.area = tic.area_tag;
    look.file = tic.file_name;
    Check(run, dirs, tic, look);
  } catch (const FatalError& e) {
    Set(look, "unreadable", "cannot be read: " + e.location());
  }
  return look;
}

bool IsMailerFile(std::string_view name) {
  std::string folded = os::UpperCase(name);
  size_t dot = folded.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = folded.substr(dot + 1);
  for (const char* other : {"PKT", "REQ", "BSY", "CSY", "HR", "DT"}) {
    if (ext == other) return true;
  }
  static const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  if (ext.size() != 3) return false;
  char last = ext[2];
  // The name is upper-cased already, so "1234abcd.tu0" ends in "TU0" and matches, while "TU_" does
  // not.
  bool alnum = (last >= '0' && last <= '9') || (last >= 'A' && last <= 'Z');
  for (const char* day : kDays) {
    if (alnum && ext.compare(0, 2, day) == 0) return true;
  }
  return false;
}
