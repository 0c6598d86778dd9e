/*
 * Keeps entries in the order recorded and finds them through by_name_, which maps an upper-cased
 * area and name to positions in entries_. After Load entries are only appended, so positions stay
 * valid and loaded_ divides earlier runs' entries from this run's. Add asks Position first, so a
 * repeated placement makes no second entry.
 */
#include "history/history_index.h"

#include <utility>

std::string HistoryIndex::Key(std::string_view area, std::string_view name) {
  return os::UpperCase(area) + '\t' + os::UpperCase(name);
}

void HistoryIndex::Load(std::vector<HistoryEntry> entries) {
  entries_ = std::move(entries);
  loaded_ = entries_.size();
  placed_again_.assign(loaded_, false);
  by_name_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) {
    by_name_[Key(entries_[i].area, entries_[i].name)].push_back(i);
  }
}

size_t HistoryIndex::Position(const HistoryEntry& e) const {
  for (size_t at : Find(e.area, e.name)) {
    const HistoryEntry& h = entries_[at];
    // A CRC unknown on either side cannot tell two placements apart; size and TIC file still must
    // agree.
    bool same_crc = !h.crc_known || !e.crc_known || h.crc == e.crc;
    if (h.size == e.size && same_crc && h.tic == e.tic && h.tic_crc == e.tic_crc) {
      return at;
    }
  }
  return entries_.size();
}

bool HistoryIndex::Holds(const HistoryEntry& e) const { return Position(e) < entries_.size(); }

bool HistoryIndex::Add(const HistoryEntry& entry) {
  size_t at = Position(entry);
  if (at < entries_.size()) {
    // Later positions need no mark: PlacedInThisRun knows them by loaded_.
    if (at < loaded_) placed_again_[at] = true;
    return false;
  }
  by_name_[Key(entry.area, entry.name)].push_back(entries_.size());
  entries_.push_back(entry);
  return true;
}

bool HistoryIndex::PlacedInThisRun(size_t at) const { return at >= loaded_ || placed_again_[at]; }

const std::vector<size_t>& HistoryIndex::Find(std::string_view area, std::string_view name) const {
  static const std::vector<size_t> kNone;
  auto found = by_name_.find(Key(area, name));
  return found == by_name_.end() ? kNone : found->second;
}
