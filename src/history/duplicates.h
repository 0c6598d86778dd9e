// DUPES: a delivery that is a file KoBrim placed in the same area not long ago, and that is still
// there, is not placed again.
#ifndef KOBRIM_HISTORY_DUPLICATES_H_
#define KOBRIM_HISTORY_DUPLICATES_H_

#include <cstdint>
#include <functional>
#include <string>

#include "history/history_index.h"

// The entry of `index` that the delivery `delivery` (its area's list name, stored name, size and
// TIC file; its CRC is asked of `delivery_crc` only when an entry could be it) duplicates: an
// entry of the same area, name (ignoring case), size and CRC-32, placed within the last `days`
// days before `now`, whose file is still in the area directory `area_dir` with that size. Never
// an entry that the delivery's own TIC file made (a run that ended before deleting it is handled
// again). nullptr when there is none.
const HistoryEntry* FindOriginal(const HistoryIndex& index, const HistoryEntry& delivery,
                                 const std::string& area_dir, int64_t days, int64_t now,
                                 const std::function<uint32_t()>& delivery_crc);

// The reason a duplicate is refused with: "duplicate of <name> placed <local date and time>".
std::string DuplicateReason(const HistoryEntry& original);

#endif  // KOBRIM_HISTORY_DUPLICATES_H_
