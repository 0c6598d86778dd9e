#include "history/history_index.h"

#include <utility>

std::string HistoryIndex::Key(std::string_view area, std::string_view name) {
  return os::UpperCase(area) + '\t' + os::UpperCase(name);
}

void HistoryIndex::Load(std::vector<HistoryEntry> entries) {
  entries_ = std::move(entries);
  loaded_ = entries_.size();
  by_name_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) {
    by_name_[Key(entries_[i].area, entries_[i].name)].push_back(i);
  }
}

bool HistoryIndex::Holds(const HistoryEntry& e) const {
  for (size_t at : Find(e.area, e.name)) {
    const HistoryEntry& h = entries_[at];
    if (h.size == e.size && h.crc == e.crc && h.tic == e.tic && h.tic_crc == e.tic_crc) {
      return true;
    }
  }
  return false;
}

bool HistoryIndex::Add(const HistoryEntry& entry) {
  if (Holds(entry)) return false;
  by_name_[Key(entry.area, entry.name)].push_back(entries_.size());
  entries_.push_back(entry);
  return true;
}

std::vector<size_t> HistoryIndex::Find(std::string_view area, std::string_view name) const {
  auto found = by_name_.find(Key(area, name));
  return found == by_name_.end() ? std::vector<size_t>() : found->second;
}
