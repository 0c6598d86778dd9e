// What the history is used for, as the configuration asks: the duplicate check (DUPES), the
// retention of old files (KEEP) and the new-files bulletin (NEWFILES, NEWFILESDAYS); and how
// long the history must keep an entry for them.
#ifndef KOBRIM_HISTORY_HISTORY_RULES_H_
#define KOBRIM_HISTORY_HISTORY_RULES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
// The days an entry is kept at least, whatever the settings: the status view counts the files
// of the last week.
constexpr int64_t kHistoryDaysAtLeast = 7;
// The days the bulletin covers without NEWFILESDAYS.
constexpr int64_t kNewFilesDaysDefault = 7;
// The largest number of days any setting takes (a hundred years).
constexpr int64_t kMaxDays = 36500;

// One KEEP entry: of the files KoBrim placed in the areas that `area` matches whose names match
// `mask`, only the newest `count`, or those younger than `age_days`, stay.
struct KeepRule {
  std::string area;      // upper-cased; wildcards as in AREA
  std::string mask;      // DOS wildcards, letter case ignored
  size_t count = 0;      // by count when not 0
  int64_t age_days = 0;  // by age when not 0
  size_t line = 0;       // the configuration line of its area value
};

struct HistoryRules {
  int64_t dupes_days = 0;  // 0: no duplicate check
  std::vector<KeepRule> keep;
  std::string new_files;  // the bulletin's file; "": none
  int64_t new_files_days = kNewFilesDaysDefault;
  // The longest time back, in days, that any of them looks (kHistoryDaysAtLeast at least). An
  // entry of a KEEP rule with a count is needed for as long as its file is there, whatever its
  // age (see CoveredByCount).
  int64_t WindowDays() const;
  // True when a KEEP rule with a count covers the file `name` of the area `area` (a list name).
  bool CoveredByCount(const std::string& area, const std::string& name) const;
};

// A value that cannot be used: the configuration line and what is wrong, in an operator's words.
struct RuleProblem {
  size_t line = 0;
  std::string text;
};

// The rules that the values ask for. A value that cannot be used switches off only what it
// belongs to (a DUPES of no number: no duplicate check; a KEEP of a bad limit: that entry), and
// is told in `problems`: a mistyped limit must never kill more than was asked.
HistoryRules ReadHistoryRules(const Settings::HistoryValues& values,
                              std::vector<RuleProblem>& problems);

// A number of days from 1 to kMaxDays, in decimal; false for anything else.
bool ParseDays(const std::string& text, int64_t& days);

#endif  // KOBRIM_HISTORY_HISTORY_RULES_H_
