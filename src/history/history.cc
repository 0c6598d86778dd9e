/*
 * Turns placement entries into lines of tab-separated text and back, and reads, extends and
 * replaces the file that holds them. HistoryLine and ParseHistoryLine are a pair: the order of
 * fields and the escaping in one must match the other. ReadHistory loads the whole file and keeps
 * the lines that parse, while HistoryWriter::Append and RewriteHistory both write HistoryLine's
 * text with a CR LF, so either one's output reads back the same way.
 */
#include "history/history.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

constexpr char kFieldEnd = '\t';
// The time and the eight fields HistoryLine puts after it; a field added there changes this count
// and the indexes in ParseHistoryLine.
constexpr size_t kFields = 9;

// The percent sign is escaped too, or a description holding "%41" would come back as "A".
bool NeedsEscape(unsigned char c) { return c < 32 || c == 127 || c == '%'; }

void AppendEscaped(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (!NeedsEscape(c)) {
      out.push_back(ch);
      continue;
    }
    out.push_back('%');
    // High four bits first: a tab, byte 9, becomes "%09".
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text of an escaped field; false when an escape is malformed.
bool Unescape(std::string_view field, std::string& out) {
  out.clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out.push_back(field[i]);
      continue;
    }
    // Both digits must be there: for "%4", i + 2 equals the size, and the field is refused before
    // anything past its end is read.
    if (i + 2 >= field.size()) return false;
    int high = HexValue(field[i + 1]);
    int low = HexValue(field[i + 2]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

// A decimal number that fits in 64 bits; false for anything else.
bool ParseDecimal(std::string_view text, uint64_t& value) {
  // Twenty digits is the length of the largest 64-bit value, 18446744073709551615.
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since an unsigned overflow would wrap around unnoticed.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool ParseCrcField(std::string_view text, uint32_t& crc) {
  if (text.size() != 8) return false;
  crc = 0;
  for (char c : text) {
    int d = HexValue(c);
    if (d < 0) return false;
    crc = crc * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// Where the last whole line of `file` ends (just after its LF); 0 when it has none.
int64_t EndOfLastWholeLine(os::File& file) {
  int64_t end = file.Size();
  char buffer[4096];
  while (end > 0) {
    // Searches backwards in blocks, so a short torn tail costs one read: a file of 10000 bytes is
    // read from 5904 first, then from 1808, then from 0.
    int64_t start = end > static_cast<int64_t>(sizeof buffer) ? end - sizeof buffer : 0;
    size_t got = file.ReadAt(buffer, static_cast<size_t>(end - start), start);
    for (size_t i = got; i > 0; --i) {
      if (buffer[i - 1] == '\n') return start + static_cast<int64_t>(i);
    }
    end = start;
  }
  return 0;
}

}  // namespace

std::string HistoryLine(const HistoryEntry& e) {
  // Stays empty for an unknown CRC; the empty field is what ParseHistoryLine reads back as
  // crc_known false, distinct from a real CRC of 00000000.
  char crc[9] = "";
  if (e.crc_known) std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(e.crc));
  char tic_crc[9];
  std::snprintf(tic_crc, sizeof tic_crc, "%08X", static_cast<unsigned>(e.tic_crc));
  std::string line = std::to_string(e.time);
  auto field = [&](std::string_view text) {
    line.push_back(kFieldEnd);
    AppendEscaped(line, text);
  };
  field(e.area);
  field(e.name);
  field(std::to_string(e.size));
  field(crc);
  field(e.from);
  field(e.desc);
  field(e.tic);
  field(tic_crc);
  return line;
}

bool ParseHistoryLine(std::string_view line, HistoryEntry& e) {
  std::string_view fields[kFields];
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(kFieldEnd, start);
    // Checked before storing, so that a tenth field is never written past the array.
    if (count == kFields) return false;  // one field too many
    fields[count++] = line.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (count != kFields) return false;
  uint64_t time, size;
  // The limits keep the casts to signed below from turning a huge number negative. On failure `e`
  // may already be partly changed.
  if (!ParseDecimal(fields[0], time) || time > INT64_MAX || !ParseDecimal(fields[3], size) ||
      size > INT64_MAX || (!fields[4].empty() && !ParseCrcField(fields[4], e.crc)) ||
      !ParseCrcField(fields[8], e.tic_crc)) {
    return false;
  }
  if (!Unescape(fields[1], e.area) || !Unescape(fields[2], e.name) ||
      !Unescape(fields[5], e.from) || !Unescape(fields[6], e.desc) || !Unescape(fields[7], e.tic)) {
    return false;
  }
  if (e.area.empty() || e.name.empty()) return false;
  e.crc_known = !fields[4].empty();
  // ReadHistory reuses one entry for all lines, so the CRC of an earlier line must not stay
  // behind.
  if (!e.crc_known) e.crc = 0;
  e.time = static_cast<int64_t>(time);
  e.size = static_cast<int64_t>(size);
  return true;
}

std::vector<HistoryEntry> ReadHistory(const std::string& path) {
  std::vector<HistoryEntry> entries;
  os::File file = os::File::OpenIfExists(path, os::File::Mode::kRead);
  if (!file.is_open()) return entries;
  std::string text = file.ReadRest();
  file.Close();
  size_t start = 0;
  HistoryEntry entry;
  // Only lines with their line end: a last line without one was torn by a crash.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    // Drops the CR of a CR LF; a line ended by LF alone is read as well.
    size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    if (ParseHistoryLine(std::string_view(text).substr(start, stop - start), entry)) {
      entries.push_back(entry);
    }
  }
  return entries;
}

std::string LocalDate(int64_t time, bool with_time) {
  auto t = static_cast<std::time_t>(time);
  std::tm local{};
  // The reentrant form: the C library's localtime looks at the system's time zone file again at
  // every call, and the bulletin asks for a date per file.
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char text[64];
  if (with_time) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
  }
  return text;
}

int64_t HistoryNow() { return static_cast<int64_t>(std::time(nullptr)); }

void HistoryWriter::Append(const HistoryEntry& entry) {
  if (!file_.is_open()) {
    file_ = os::File::OpenExact(path_, os::File::Mode::kAppend);
    // Done only when the file is opened: without the cut, the new entry would be joined to the
    // torn line and both would be lost to ParseHistoryLine. If the last LF is byte 100 of 120, the
    // file is cut to 100.
    if (file_.Size() > 0) {
      os::File reader = os::File::OpenExact(path_, os::File::Mode::kRead);
      int64_t whole = EndOfLastWholeLine(reader);
      reader.Close();
      if (whole < file_.Size()) file_.CutTo(whole);
    }
  }
  // The line end goes out together with the line, as its presence is what marks the entry as
  // whole.
  file_.AppendWhole(HistoryLine(entry) + "\r\n");
}

void HistoryWriter::Close() {
  if (file_.is_open()) file_.Close();
}

void RewriteHistory(const std::string& path, const std::vector<HistoryEntry>& entries) {
  std::string text;
  for (const auto& e : entries) text += HistoryLine(e) + "\r\n";
  os::ReplaceFileContents(path, text);
}
