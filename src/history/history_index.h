// The history as a run holds it: every entry read at the start of the TIC pass and each one
// recorded since, found by area and stored name.
#ifndef KOBRIM_HISTORY_HISTORY_INDEX_H_
#define KOBRIM_HISTORY_HISTORY_INDEX_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/history.h"

class HistoryIndex {
 public:
  // Takes `entries` (ReadHistory's) in place of what it held.
  void Load(std::vector<HistoryEntry> entries);
  // Adds an entry recorded in this run; true when it was not already there. An entry already
  // there (the placement of a TIC file that an earlier run placed and ended before deleting,
  // made again now) counts as recorded in this run from then on.
  bool Add(const HistoryEntry& entry);
  // True when the index holds an entry of this placement: the same area, name, size, CRC and
  // TIC file (by name and the CRC of its bytes).
  bool Holds(const HistoryEntry& entry) const;
  // The positions in entries() of the entries of the area `area` for the name `name` (both
  // ignoring the case of a-z), oldest first.
  const std::vector<size_t>& Find(std::string_view area, std::string_view name) const;
  const std::vector<HistoryEntry>& entries() const { return entries_; }
  // How many entries were loaded (those after them were added in this run).
  size_t loaded() const { return loaded_; }
  // True when the entry at position `at` of entries() is of a file placed in this run: added
  // in it, or loaded and made again (see Add).
  bool PlacedInThisRun(size_t at) const;

 private:
  static std::string Key(std::string_view area, std::string_view name);
  // The position of the entry of this placement (as Holds), or entries().size() when none.
  size_t Position(const HistoryEntry& entry) const;

  std::vector<HistoryEntry> entries_;
  size_t loaded_ = 0;
  std::unordered_map<std::string, std::vector<size_t>> by_name_;
  std::vector<bool> placed_again_;  // by position among the loaded entries
};

#endif  // KOBRIM_HISTORY_HISTORY_INDEX_H_
