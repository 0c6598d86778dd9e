#include "tic/tic_reader.h"

#include <cstring>

#include "base/quoted.h"
#include "base/text_reader.h"
#include "os/os.h"
#include "report/report.h"
#include "tic/file_crc32.h"
#include "tic/tic_run.h"

namespace {

constexpr size_t kLineLength = 255;
// A File value is kept longer than a name may be, so that a name too long is refused as such
// instead of being cut to another name, which would then be looked for in vain at every run.
constexpr size_t kFileValueLength = kMaxFileValue;
// Long enough for "Replaces " and such a value; a File value starts earlier and is cut to it.
constexpr size_t kValueLineLength = 9 + kFileValueLength;
constexpr size_t kLdescLines = 25;   // as many as a description file gives
constexpr size_t kLdescLength = 80;  // as long as a description file's line

// Keywords are compared without regard to case, as every producer and peer of TIC files reads
// them: "AREA", "area" and "Area" are one keyword, and so are "CRC" and "Crc".
bool StartsWith(const std::string& line, const char* prefix) {
  size_t n = std::strlen(prefix);
  return line.size() >= n && os::SameIgnoringCase(std::string_view(line).substr(0, n), prefix);
}

std::string From(const std::string& line, size_t column) {
  return column - 1 < line.size() ? line.substr(column - 1) : std::string();
}

void Append(std::string& field, const std::string& value, size_t max) {
  field += value;
  if (field.size() > max) field.resize(max);
}

// An LDesc line: the keyword alone, or followed by a blank and a line of the long description.
bool IsLdescLine(const std::string& line) {
  return StartsWith(line, "LDesc") && (line.size() == 5 || line[5] == ' ');
}

void UpperCase(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void AppendRouteLine(TicRecord& r, std::vector<std::string>& lines, const std::string& value) {
  if (lines.size() < kMaxRouteLines) {
    lines.push_back(value);
  } else {
    r.route_overflow = true;
  }
}

}  // namespace

void ReadTicText(TicRun& run, const std::string& name, TextReader& reader, TicRecord& r) {
  r = TicRecord{};
  // The first line is read from the very start of the file: leading blanks keep it from
  // being recognised, as they always have.
  for (;;) {
    // Of every line the first 255 characters count, except that a File or Replaces line is
    // read on to its whole value (see kFileValueLength).
    std::string whole = reader.ReadLine(kValueLineLength);
    std::string line = whole.substr(0, kLineLength);
    if (StartsWith(line, "Rep")) {
      r.has_replaces = true;
      run.replacements_requested = true;
      // Read on to its whole value as a File value is: a release's long name is replaced under
      // that name, and a value too long for a name is refused as such, never cut to another.
      r.replace = ReplaceRequest{From(whole, 10).substr(0, kFileValueLength), ""};
    } else if (StartsWith(line, "Area") && line.size() > 4 && line[4] == ' ') {
      r.area_seen = true;
      Append(r.area_tag, From(line, 6), kLineLength);
      UpperCase(r.area_tag);
      size_t position;
      if (FindAreaByTag(run.areas, r.area_tag, position)) {
        r.area_found = true;
        r.area = position;
        run.areas[position].used = true;
      } else {
        Report(run, "? " + Shown(name) + " uses undefined area " + Shown(r.area_tag) + " ?");
        r.abandoned = true;
      }
    } else if (StartsWith(line, "Fil")) {
      r.file_seen = true;
      Append(r.file_name, From(whole, 6), kFileValueLength);
    } else if (StartsWith(line, "Des")) {
      r.desc_seen = true;
      Append(r.desc, From(line, 6), kLineLength);
    } else if (StartsWith(line, "Crc ")) {
      // What the sender computed: ProcessTic places the file only when it matches.
      r.crc_seen = true;
      r.crc = From(line, 5);
    } else if (StartsWith(line, "Size ")) {
      r.size_seen = true;
      r.size = From(line, 6);
    } else if (StartsWith(line, "From ")) {
      // The sending system, and the password it gives: checked against the configured links.
      r.from_seen = true;
      r.from = From(line, 6);
    } else if (StartsWith(line, "Pw ")) {
      r.pw_seen = true;
      r.pw = From(line, 4);
    } else if (StartsWith(line, "Origin ")) {
      r.origin = From(line, 8);
    } else if (StartsWith(line, "Path ")) {
      AppendRouteLine(r, r.path, From(line, 6));
    } else if (StartsWith(line, "Seenby ")) {
      AppendRouteLine(r, r.seenby, From(line, 8));
    } else if (IsLdescLine(line)) {
      if (r.ldesc.size() < kLdescLines) r.ldesc.push_back(From(line, 7).substr(0, kLdescLength));
    }
    if (!reader.SkipBlanks() || r.abandoned) break;
  }
  // Some producers write the description only as LDesc lines: the first of them that holds
  // any text is the description then.
  if (!r.desc_seen && !r.ldesc.empty()) {
    for (const auto& l : r.ldesc) {
      if (l.find_first_not_of(" \t") == std::string::npos) continue;
      r.desc = l;
      break;
    }
  }
  r.complete = r.area_seen && r.file_seen && (r.desc_seen || !r.ldesc.empty());
}

bool ReadTic(TicRun& run, const std::string& name, TicRecord& record) {
  os::File file =
      os::File::OpenIfExists(os::JoinPath(run.settings.inbound_dir, name), os::File::Mode::kRead);
  if (!file.is_open()) return false;
  TextReader reader(file);
  ReadTicText(run, name, reader, record);
  record.device = file.device();
  record.inode = file.inode();
  record.changed = file.changed();
  record.text_crc = FileCrc32(file);
  record.text_size = static_cast<uint64_t>(file.OpenedSize());
  file.Close();
  return true;
}
