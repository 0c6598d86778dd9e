#include "history/retention.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "os/os.h"

namespace {

std::string Key(const std::string& area, const std::string& name) {
  return os::UpperCase(area) + '\t' + os::UpperCase(name);
}

// For each entry, whether it is the latest of its area and name.
std::vector<bool> Latest(const HistoryIndex& index) {
  const auto& entries = index.entries();
  std::unordered_map<std::string, size_t> last;
  for (size_t i = 0; i < entries.size(); ++i) last[Key(entries[i].area, entries[i].name)] = i;
  std::vector<bool> latest(entries.size(), false);
  for (const auto& l : last) latest[l.second] = true;
  return latest;
}

// The configured areas by list name: the first area of each name, the one its files went to.
std::map<std::string, size_t> AreasByListName(const AreaTable& areas) {
  std::map<std::string, size_t> by_name;
  for (size_t a = 0; a < areas.size(); ++a) by_name.emplace(os::UpperCase(areas[a].ListName()), a);
  return by_name;
}

}  // namespace

bool StillThere(const HistoryEntry& entry, const std::string& dir, os::FileId* id) {
  // Under exactly the name it was placed under: a lookup ignoring case would read the whole
  // directory for every file that is gone.
  os::FileId found;
  int64_t size = 0;
  if (!os::RegularFileId(os::JoinPath(dir, entry.name), &found, &size)) return false;
  if (id != nullptr) *id = found;
  return size == entry.size;
}

std::vector<Expired> FilesOutsideKeep(const HistoryIndex& index, const HistoryRules& rules,
                                      const AreaTable& areas, int64_t now) {
  std::vector<Expired> expired;
  if (rules.keep.empty()) return expired;
  const auto& entries = index.entries();
  std::vector<bool> latest = Latest(index);
  std::map<std::string, size_t> by_name = AreasByListName(areas);
  // The latest entries of each configured area, by its position.
  std::map<size_t, std::vector<size_t>> of_area;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!latest[i]) continue;
    auto area = by_name.find(os::UpperCase(entries[i].area));
    if (area != by_name.end()) of_area[area->second].push_back(i);
  }
  std::set<std::string> named;
  for (const auto& files : of_area) {
    const AreaRecord& area = areas[files.first];
    std::vector<Expired> here;
    for (const auto& rule : rules.keep) {
      if (!TagMatches(AreaRecord::FromTagLine(rule.area), area.ListName())) continue;
      std::vector<size_t> named_here;
      for (size_t i : files.second) {
        if (os::MatchesWildcard(rule.mask, entries[i].name)) named_here.push_back(i);
      }
      // A count that even the files recorded do not reach lets none go: no file is looked at.
      if (rule.count != 0 && named_here.size() <= rule.count) continue;
      // The files that may go must be there: by count every one (for its rank), by age those old
      // enough; a file of this run is there.
      std::vector<size_t> taken;
      for (size_t i : named_here) {
        bool may_go = rule.count != 0 || entries[i].time < now - rule.age_days * kSecondsPerDay;
        if (index.PlacedInThisRun(i) || !may_go || StillThere(entries[i], area.path)) {
          taken.push_back(i);
        }
      }
      // Newest first; of two placed in one second, the one recorded later.
      std::sort(taken.begin(), taken.end(), [&](size_t a, size_t b) {
        return entries[a].time != entries[b].time ? entries[a].time > entries[b].time : a > b;
      });
      for (size_t rank = 0; rank < taken.size(); ++rank) {
        const HistoryEntry& e = entries[taken[rank]];
        if (index.PlacedInThisRun(taken[rank])) continue;
        std::string why;
        if (rule.count != 0 && rank >= rule.count) {
          why = "not among the newest " + std::to_string(rule.count);
        } else if (rule.age_days != 0 && e.time < now - rule.age_days * kSecondsPerDay) {
          why = "older than " + std::to_string(rule.age_days) + " days";
        }
        if (why.empty() || !named.insert(Key(area.ListName(), e.name)).second) continue;
        here.push_back({files.first, e.name, why + " (placed " + LocalDate(e.time) + ")", e.time});
      }
    }
    // Oldest first, as they were placed.
    std::stable_sort(here.begin(), here.end(),
                     [](const Expired& a, const Expired& b) { return a.time < b.time; });
    expired.insert(expired.end(), here.begin(), here.end());
  }
  return expired;
}

bool EntriesToKeep(const HistoryIndex& index, const HistoryRules& rules, const AreaTable& areas,
                   int64_t now, std::vector<HistoryEntry>& kept) {
  const auto& entries = index.entries();
  int64_t since = now - (rules.WindowDays() + 1) * kSecondsPerDay;
  std::vector<bool> latest;
  std::map<std::string, size_t> by_name;
  bool dropped = false;
  kept.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    bool keep = e.time >= since;
    if (!keep && rules.CoveredByCount(e.area, e.name)) {
      if (latest.empty()) {
        latest = Latest(index);
        by_name = AreasByListName(areas);
      }
      auto area = by_name.find(os::UpperCase(e.area));
      keep = latest[i] && area != by_name.end() && StillThere(e, areas[area->second].path);
    }
    if (keep) {
      kept.push_back(e);
    } else {
      dropped = true;
    }
  }
  return dropped;
}
