#include "tic/tic_bounds.h"

#include <vector>

#include "base/plain_name.h"
#include "config/area_table.h"
#include "history/history.h"
#include "os/os.h"
#include "report/log_file.h"
#include "tic/file_crc32.h"
#include "tic/tic_pass_state.h"
#include "tic/tic_run.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Mail, which the mailer leaves in the inbound for the tosser: packets, and the bundles named
// after the day of the week they were made (00010002.MO0, .TUa, ...).
bool IsMail(const std::string& ext) {
  if (ext == "PKT") return true;
  static const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  if (ext.size() != 3 || !IsAlnum(ext[2])) return false;
  for (const char* day : kDays) {
    if (ext.compare(0, 2, day) == 0) return true;
  }
  return false;
}

std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

bool IsReservedDelivery(const TicRun& run, WorkingDirs& dirs, size_t area_position,
                        std::string_view name) {
  return !ReservedKind(run, dirs, area_position, name).empty();
}

std::string ReservedKind(const TicRun& run, WorkingDirs& dirs, size_t area_position,
                         std::string_view name) {
  std::string folded = os::UpperCase(name);
  size_t dot = folded.rfind('.');
  std::string ext = dot == std::string::npos ? "" : folded.substr(dot + 1);
  if (ext == "TIC") return "a TIC file";
  if (IsMail(ext)) return "mail";
  const std::string own[] = {os::UpperCase(kLogFileName),
                             os::UpperCase(kHistoryFileName),
                             os::UpperCase(BaseName(run.config_file_name)),
                             "FILES.$$$",
                             "VORMID.BAT",
                             "VORMID21.BAT",
                             "NULL"};
  for (const auto& o : own) {
    if (folded == o) return "a file of KoBrim's";
  }
  // The new-files bulletin, wherever it is kept: a delivery of its name beside it would be
  // written over at the next run.
  const auto& bulletin = run.settings.history.new_files;
  if (bulletin && !bulletin->text.empty() &&
      folded == os::UpperCase(WithoutTrailingBlanks(BaseName(bulletin->text)))) {
    return "a file of KoBrim's";
  }
  if (folded == "FILES.BBS" || folded == "DESCRIPT.ION") return "a file list";
  // The list files live in the working directory: a file of that name delivered into it would
  // take the list's place, and one taken from it would carry the list away.
  if (!dirs.known) {
    dirs.known = true;
    dirs.inbound = os::SameDirectory(run.settings.inbound_dir, ".");
    dirs.areas.clear();
    bool receives = dirs.inbound;
    for (const auto& a : run.areas) {
      dirs.areas.push_back(os::SameDirectory(a.path, "."));
      receives = receives || dirs.areas.back();
    }
    // Files from other systems arrive in the working directory, and the archivers are looked
    // for there first: a delivered PKUNZIP.EXE or ARJ.BAT would be the program run.
    if (receives) os::LookForProgramsInCurrentDirectory(false);
    // Nor is any directory that deliveries lie in, however PATH spells it ("." or "./" for
    // the working directory, its absolute path, a symlink to it).
    std::vector<std::string> receiving{run.settings.inbound_dir};
    for (const auto& a : run.areas) receiving.push_back(a.path);
    os::NeverLookForProgramsIn(receiving);
  }
  if (dirs.inbound || dirs.areas[area_position]) {
    for (const auto& a : run.areas) {
      if (folded == os::UpperCase(a.ListName()) ||
          folded == os::UpperCase(KeptLinesName(a.ListName()))) {
        return "a list file of KoBrim's";
      }
    }
  }
  return {};
}

std::string KeptLinesName(std::string_view list_name) {
  return std::string(list_name) + ".kept-lines";
}

bool IsAllowedReplace(std::string_view value) {
  if (!IsPlainName(value, true) || value.front() == '-') return false;
  size_t wildcard = value.find_first_of("*?");
  return wildcard == std::string_view::npos || wildcard >= 3;
}

std::optional<uint32_t> ParseCrc(std::string_view text) {
  text = Trimmed(text);
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t crc = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    crc = crc << 4 | static_cast<uint32_t>(digit);
  }
  return crc;
}

std::optional<int64_t> ParseSize(std::string_view text) {
  text = Trimmed(text);
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t size = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    size = size * 10 + (c - '0');
  }
  return size;
}

Arrival CheckArrival(os::File& file, std::optional<int64_t> size, std::optional<uint32_t> crc) {
  // The file as it was opened: the copy takes exactly those bytes.
  if (size && file.OpenedSize() != *size) return Arrival::kSizeDiffers;
  if (crc && FileCrc32(file) != *crc) return Arrival::kCrcDiffers;
  return Arrival::kAsAnnounced;
}
