#include "filebase/file_list.h"

#include <cstddef>
#include <limits>

#include "os/os.h"
#include "run/text_reader.h"

namespace {

constexpr size_t kNameColumn = 12;  // FILES.BBS: names padded to 12, then one blank

bool Continues(ListFormat format, std::string_view line) {
  if (format != ListFormat::kFilesBbs || line.empty()) return false;
  char c = line[0];
  return c == ' ' || c == '\t' || c == '|' || c == '+';
}

}  // namespace

const char* ListFileName(ListFormat format) {
  return format == ListFormat::kDescriptIon ? "DESCRIPT.ION" : "FILES.BBS";
}

bool ParseListFormat(std::string_view value, ListFormat& format) {
  if (value.empty() || os::SameIgnoringCase(value, "FILES.BBS")) {
    format = ListFormat::kFilesBbs;
    return true;
  }
  if (os::SameIgnoringCase(value, "DESCRIPT.ION")) {
    format = ListFormat::kDescriptIon;
    return true;
  }
  return false;
}

bool IsFileListName(std::string_view name) {
  return os::SameIgnoringCase(name, "FILES.BBS") || os::SameIgnoringCase(name, "DESCRIPT.ION");
}

std::vector<std::string> ReadLines(TextReader& reader) {
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine(std::numeric_limits<size_t>::max()));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string EntryName(ListFormat format, std::string_view line) {
  if (line.empty() || Continues(format, line)) return {};
  if (line[0] == '"') {
    size_t close = line.find('"', 1);
    if (close != std::string_view::npos) return std::string(line.substr(1, close - 1));
  }
  return std::string(line.substr(0, line.find_first_of(" \t")));
}

std::string EntryLine(ListFormat format, std::string_view name, std::string_view description) {
  std::string line(name);
  if (description.empty()) return line;
  if (format == ListFormat::kFilesBbs && line.size() < kNameColumn) line.resize(kNameColumn, ' ');
  line += ' ';
  line += description;
  return line;
}

std::vector<std::string> RemoveEntries(ListFormat format, std::vector<std::string>& lines,
                                       std::string_view pattern,
                                       const std::function<bool(const std::string&)>& spare) {
  std::vector<std::string> removed;
  std::vector<std::string> kept;
  bool dropping = false;
  for (auto& line : lines) {
    if (Continues(format, line)) {
      // A continuation line goes with its entry; one above every entry stays.
      if (!dropping) kept.push_back(std::move(line));
      continue;
    }
    std::string name = EntryName(format, line);
    dropping = !name.empty() && os::MatchesWildcard(pattern, name) && !(spare && spare(name));
    if (dropping) {
      removed.push_back(std::move(name));
    } else {
      kept.push_back(std::move(line));
    }
  }
  lines = std::move(kept);
  return removed;
}

bool PutEntry(ListFormat format, std::vector<std::string>& lines, std::string_view name,
              std::string_view description) {
  // The name is a plain one (no wildcards), so the pattern matches it alone, in any case.
  bool replaced = !RemoveEntries(format, lines, name).empty();
  lines.push_back(EntryLine(format, name, description));
  return replaced;
}
