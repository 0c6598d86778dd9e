// The history of what KoBrim placed: one text file in the working directory, a line for each
// file placed (area, stored name, size, CRC-32, time, sender, description, and the TIC file
// that placed it). Duplicates, retention, the new-files bulletin and the status view read it.
// It is appended to as the list files are, one whole line at a time, and rewritten only as a
// whole (a new file renamed over the old), so that a crash never leaves it torn: a last line
// without its line end is passed over when reading and cut off before the next append.
// Deleting the file forgets the history and nothing else.
#ifndef KOBRIM_HISTORY_HISTORY_H_
#define KOBRIM_HISTORY_HISTORY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"

// The history's name in the working directory.
constexpr const char kHistoryFileName[] = "kobrim.his";

// One file placed.
struct HistoryEntry {
  int64_t time = 0;  // when it was placed: seconds since 1970-01-01 00:00 UTC
  std::string area;  // the tag of the configured area it was placed in
  std::string name;  // its name in the area's directory
  int64_t size = 0;  // bytes
  uint32_t crc = 0;  // CRC-32 of its bytes, when crc_known
  // False where the TIC file gave no Crc and no setting needed one: the file was not read for it.
  bool crc_known = false;
  std::string from;  // the From value of its TIC file ("" when it had none)
  std::string desc;  // the description as it went into the list line
  // The TIC file that placed it, by name and the CRC-32 of its bytes: a run that ends after
  // placing and before deleting that TIC file handles it again at the next run (after a power
  // cut perhaps on another device number), which must know the placement as its own and
  // neither take it for a duplicate nor record it twice.
  std::string tic;
  uint32_t tic_crc = 0;
};

// The entries of the history file `path`, in the order recorded (oldest first); none when the
// file does not exist. A line that is not a whole entry (a torn last line, anything written by
// hand) is passed over. Fatal when the file exists and cannot be read.
std::vector<HistoryEntry> ReadHistory(const std::string& path);

// The line of `entry`, without its line end: the fields separated by tabs, each field's bytes
// below 32, 127 and "%" written as "%" and two hexadecimal digits, so that no text from outside
// can end a field or a line.
std::string HistoryLine(const HistoryEntry& entry);
// Reads a line of HistoryLine into `entry`; false when it is not one.
bool ParseHistoryLine(std::string_view line, HistoryEntry& entry);

// The time `time` (as HistoryEntry::time) as the local date "YYYY-MM-DD", with " HH:MM" after
// it when `with_time`.
std::string LocalDate(int64_t time, bool with_time = false);
// Now, as HistoryEntry::time.
int64_t HistoryNow();

// Appends entries to a history file, one whole line each, opening it at the first one. A last
// line torn by a crash is cut off first.
class HistoryWriter {
 public:
  explicit HistoryWriter(std::string path) : path_(std::move(path)) {}
  // Writes the line of `entry` with its CR LF; on a full disk what was written of it is cut off
  // again and the run ends (fatal 101).
  void Append(const HistoryEntry& entry);
  // Closes the file when it is open (fatal when the close fails).
  void Close();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  os::File file_;
};

// Replaces the history file `path` as a whole with `entries` (written beside it, put on the
// disk, then renamed over it). Fatal on failure; the old file then stays as it was.
void RewriteHistory(const std::string& path, const std::vector<HistoryEntry>& entries);

#endif  // KOBRIM_HISTORY_HISTORY_H_
