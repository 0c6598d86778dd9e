/*
 * Turns the configuration's raw texts into checked rules and answers how far back, and for which
 * files, the history is needed. ReadHistoryRules trims and parses each value through ParseDays or
 * ParseCount, and collects a message for each one it cannot use instead of stopping. WindowDays
 * and CoveredByCount then work on the finished rules alone.
 */
#include "history/history_rules.h"

#include <algorithm>

#include "config/area_table.h"
#include "os/os.h"

namespace {

constexpr size_t kMaxCount = 1000000;

std::string Trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

// Takes digits only, so a sign or inner blank is refused. Nine digits at most keep the sum far
// from overflowing; leading zeros count towards them, so "007" gives 7 but "0000000007" is
// refused. `value` may be changed even when the result is false.
bool ParseCount(const std::string& text, uint64_t limit, uint64_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value >= 1 && value <= limit;
}

bool AreaMatches(const std::string& rule_area, const std::string& list_name) {
  return TagMatches(AreaRecord::FromTagLine(rule_area), list_name);
}

}  // namespace

// `days` is written only on success, so a caller's default survives a bad value.
bool ParseDays(const std::string& text, int64_t& days) {
  uint64_t value = 0;
  if (!ParseCount(Trimmed(text), static_cast<uint64_t>(kMaxDays), value)) return false;
  days = static_cast<int64_t>(value);
  return true;
}

int64_t HistoryRules::WindowDays() const {
  // The longest need wins: DUPES of 30, a bulletin of 7 days and a KEEP of 90d give 90. A rule by
  // count has age_days 0 and adds nothing here, which is why CoveredByCount exists beside this.
  int64_t days = std::max(kHistoryDaysAtLeast, dupes_days);
  // The bulletin's days count only when a bulletin is written at all.
  if (!new_files.empty()) days = std::max(days, new_files_days);
  for (const auto& rule : keep) days = std::max(days, rule.age_days);
  return days;
}

bool HistoryRules::CoveredByCount(const std::string& area, const std::string& name) const {
  for (const auto& rule : keep) {
    // Rules by age have a count of 0 and are skipped; WindowDays accounts for them.
    if (rule.count != 0 && AreaMatches(rule.area, area) && os::MatchesWildcard(rule.mask, name)) {
      return true;
    }
  }
  return false;
}

HistoryRules ReadHistoryRules(const Settings::HistoryValues& values,
                              std::vector<RuleProblem>& problems) {
  HistoryRules rules;
  if (values.dupes && !ParseDays(values.dupes->text, rules.dupes_days)) {
    rules.dupes_days = 0;
    problems.push_back({values.dupes->line, "DUPES value \"" + values.dupes->text +
                                                "\" is not a number of days from 1 to " +
                                                std::to_string(kMaxDays) +
                                                "; no delivery is checked for duplicates"});
  }
  for (const auto& keep : values.keep) {
    KeepRule rule;
    rule.area = os::UpperCase(Trimmed(keep.area.text));
    rule.mask = Trimmed(keep.mask.text);
    rule.line = keep.area.line;
    std::string limit = Trimmed(keep.limit.text);
    std::string problem;
    // The message points at the limit's line unless the area or the mask turns out to be what is
    // missing.
    size_t line = keep.limit.line;
    uint64_t count = 0;
    if (rule.area.empty()) {
      problem = "has no area tag";
      line = keep.area.line;
    } else if (rule.mask.empty()) {
      problem = "has no file mask";
      line = keep.mask.line;
    } else if (!limit.empty() && (limit.back() == 'd' || limit.back() == 'D')) {
      // The last letter decides the kind: "30d" is an age of 30 days, "30" a count of 30 files. A
      // lone "d" leaves an empty number, which ParseDays refuses.
      if (!ParseDays(limit.substr(0, limit.size() - 1), rule.age_days)) {
        problem = "has the age \"" + keep.limit.text + "\", not a number of days from 1 to " +
                  std::to_string(kMaxDays) + " followed by d";
      }
    } else if (ParseCount(limit, kMaxCount, count)) {
      // Just one of count and age_days is set in a rule that gets this far; the other stays 0,
      // meaning unused.
      rule.count = static_cast<size_t>(count);
    } else {
      problem = "has the limit \"" + keep.limit.text + "\", neither a count from 1 to " +
                std::to_string(kMaxCount) + " nor an age such as 30d";
    }
    if (!problem.empty()) {
      // Only the first problem of an entry is told, and the entry is left out whole while the
      // others still apply.
      problems.push_back({line, "KEEP " + problem + "; that entry kills nothing"});
      continue;
    }
    rules.keep.push_back(std::move(rule));
  }
  if (values.new_files) {
    rules.new_files = Trimmed(values.new_files->text);
    // A value of blanks alone is empty after trimming, and an empty name is what turns the
    // bulletin off.
    if (rules.new_files.empty()) {
      problems.push_back(
          {values.new_files->line, "NEWFILES names no file; no bulletin is written"});
    }
  }
  // Checked even without NEWFILES, so a mistyped number is reported either way.
  if (values.new_files_days && !ParseDays(values.new_files_days->text, rules.new_files_days)) {
    rules.new_files_days = kNewFilesDaysDefault;
    problems.push_back(
        {values.new_files_days->line, "NEWFILESDAYS value \"" + values.new_files_days->text +
                                          "\" is not a number of days from 1 to " +
                                          std::to_string(kMaxDays) + "; the bulletin covers " +
                                          std::to_string(kNewFilesDaysDefault) + " days"});
  }
  return rules;
}
