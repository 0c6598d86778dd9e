#include "config/config_reader.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "run/fatal.h"
#include "os/os.h"
#include "run/report.h"
#include "run/run_state.h"
#include "run/text_reader.h"

namespace {

constexpr size_t kLineLength = 255;

std::string UpperCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An integer token: optional sign, then decimal digits or "$" and hexadecimal digits. False
// when it is malformed or does not fit in 32 bits.
bool ParseInteger(const std::string& token, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  int base = 10;
  if (i < token.size() && token[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= token.size()) return false;
  uint64_t v = 0;
  for (; i < token.size(); ++i) {
    int d = base == 16 ? HexDigit(token[i])
                       : (token[i] >= '0' && token[i] <= '9' ? token[i] - '0' : -1);
    if (d < 0) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull) return false;
  }
  if (base == 16) {
    // Hexadecimal numbers are the 32-bit pattern they spell.
    int64_t s = static_cast<int32_t>(static_cast<uint32_t>(v));
    value = negative ? -s : s;
    return true;
  }
  if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return false;
  value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

uint16_t ReadAreaNumber(TextReader& reader) {
  if (!reader.SkipBlanks()) return 0;
  std::string token = reader.ReadToken(kLineLength);
  reader.ReadLine(0);  // the rest of the number's line
  int64_t value;
  if (!ParseInteger(token, value)) Fatal(os::kInvalidNumber, "read area number", token);
  if (value < 0 || value > 65535) Fatal(os::kRangeError, "area number", token);
  return static_cast<uint16_t>(value);
}

void ReadAreaEntry(RunState& run, TextReader& reader, size_t& last_added, bool& any_added) {
  std::string tag_line = UpperCase(reader.ReadLine(kLineLength));
  for (const auto& area : run.areas) {
    if (area.tag == tag_line) {
      ErrorAlert(run, 440, "? Found Duplicate Area: " + tag_line + " ... Ignoring duplicate. ?");
      return;
    }
  }
  uint16_t number = ReadAreaNumber(reader);
  std::string dir_line = reader.ReadLine(kLineLength);
  if (!os::Exists(dir_line, os::Attr::kDirectory)) {
    ErrorAlert(run, 440, "! " + tag_line + " uses nonexistant directory " + dir_line);
    return;
  }
  if (run.areas.size() >= kMaxAreas) {
    ErrorAlert(run, 440,
               "! " + tag_line + " left out: no more than " + std::to_string(kMaxAreas) +
                   " areas can be configured !");
    return;
  }
  AreaRecord area = AreaRecord::FromTagLine(tag_line);
  area.number = number;
  // The directory as it exists: a configuration written for a case-blind system may spell
  // it in another case, and every later path is built on it.
  area.path = os::Resolve(dir_line, os::Attr::kDirectory);
  run.areas.push_back(std::move(area));
  last_added = run.areas.size() - 1;
  any_added = true;
}

}  // namespace

void ReadConfigText(RunState& run, TextReader& reader) {
  Settings& s = run.settings;
  size_t last_added = 0;
  bool any_added = false;
  while (reader.SkipBlanks()) {
    std::string line = reader.ReadLine(kLineLength);
    if (line == "KOBRIMDIR") {
      reader.ReadLine(kLineLength);
    } else if (line == "KILLTIC") {
      s.kill_tic = true;
    } else if (line == "REPLACEALL") {
      s.replace_all = true;
    } else if (line == "COPYONLY") {
      s.copy_only = true;
    } else if (line == "ULBYAREA") {
      s.uploader_by_area = true;
    } else if (line == "USEDIZ") {
      s.use_diz = true;
    } else if (line == "RENTOARCTYPE") {
      s.rename_to_arc_type = true;
    } else if (line == "NOLOG") {
      s.log_enabled = false;
    } else if (line == "INBOUND") {
      s.inbound_dir = reader.ReadLine(kLineLength);
      s.inbound_set = true;
    } else if (line == "FILELIST") {
      s.file_list = reader.ReadLine(kLineLength);
    } else if (line == "AREA") {
      ReadAreaEntry(run, reader, last_added, any_added);
    } else if (line == "ULNAME") {
      std::string title = reader.ReadLine(kLineLength);
      // A ULNAME before the first area names nothing; its value line is still taken.
      if (any_added) run.areas[last_added].title = title.substr(0, kTitleLength);
    }
  }
}

void ReadConfig(RunState& run) {
  run.console.SetColour(kLightGrey);
  std::string path = os::Resolve(run.config_file_name, os::Attr::kArchive);
  if (path.empty()) {
    run.console.StartTone(400);
    Report(run, "! Cannot find KOBRIM.CFG. Please read the DOCS !");
    run.console.StopTone();
    throw RunEnd{1};
  }
  os::File file = os::File::Open(path, os::File::Mode::kRead);
  TextReader reader(file);
  ReadConfigText(run, reader);
  file.Close();
  run.console.SetColour(kLightGrey);
  if (!run.settings.log_enabled && run.log.is_open()) {
    run.log.Close();
    os::DeleteFile(kLogFileName);
  }
  if (!run.settings.inbound_set || run.settings.inbound_dir.empty()) {
    // Without an inbound directory there is nothing sensible to scan: say so and stop rather
    // than look for TIC files in some directory the operator never named (an empty value
    // would mean the root directory).
    ErrorAlert(run, 440, "! No INBOUND directory in KOBRIM.CFG. Please read the DOCS !");
    throw RunEnd{1};
  }
}
