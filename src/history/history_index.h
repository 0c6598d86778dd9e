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
  // Adds an entry recorded in this run; true when it was not already there.
  bool Add(const HistoryEntry& entry);
  // True when the index holds an entry of this placement: the same area, name, size, CRC and
  // TIC file (by name and the CRC of its bytes).
  bool Holds(const HistoryEntry& entry) const;
  // The positions in entries() of the entries of the area `area` for the name `name` (both
  // ignoring the case of a-z), oldest first.
  std::vector<size_t> Find(std::string_view area, std::string_view name) const;
  const std::vector<HistoryEntry>& entries() const { return entries_; }
  // How many entries were loaded (those after them were added in this run).
  size_t loaded() const { return loaded_; }

 private:
  static std::string Key(std::string_view area, std::string_view name);

  std::vector<HistoryEntry> entries_;
  size_t loaded_ = 0;
  std::unordered_map<std::string, std::vector<size_t>> by_name_;
};

#endif  // KOBRIM_HISTORY_HISTORY_INDEX_H_
