#include "history/duplicates.h"

#include "history/history_rules.h"
#include "history/retention.h"
#include "os/os.h"

const HistoryEntry* FindOriginal(const HistoryIndex& index, const HistoryEntry& delivery,
                                 const std::string& area_dir, int64_t days, int64_t now,
                                 const std::function<uint32_t()>& delivery_crc) {
  if (days <= 0) return nullptr;
  int64_t since = now - days * kSecondsPerDay;
  bool crc_known = false;
  uint32_t crc = 0;
  const std::vector<size_t>& found = index.Find(delivery.area, delivery.name);
  // The newest first: the date named is that of the latest placement.
  for (auto at = found.rbegin(); at != found.rend(); ++at) {
    const HistoryEntry& e = index.entries()[*at];
    if (e.time < since || e.size != delivery.size) continue;
    if (e.tic == delivery.tic && e.tic_crc == delivery.tic_crc) {
      continue;
    }
    if (!crc_known) {
      crc = delivery_crc();
      crc_known = true;
    }
    if (!e.crc_known || e.crc != crc) continue;
    // Still there, and still of that size: a file removed from the area, or replaced there by
    // another, is placed again.
    if (!StillThere(e, area_dir)) continue;
    return &e;
  }
  return nullptr;
}

std::string DuplicateReason(const HistoryEntry& original) {
  return "duplicate of " + original.name + " placed " + LocalDate(original.time, true);
}
