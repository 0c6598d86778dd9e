/*
 * Turns the record of a run and its ending into one JSON document and writes that to a file.
 * RunReportJson builds the document section by section, in the order a reader sees it, because
 * ordered_json keeps keys as inserted. Strings of uncertain encoding are first made UTF-8, since
 * the JSON writer throws on anything else. WriteRunReport has the complete text in hand before it
 * goes to the disk. No state is kept between calls.
 */
#include "run/run_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "os/os.h"
#include "report/console.h"

using nlohmann::ordered_json;

namespace {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(const std::string& text) {
  size_t i = 0;
  size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t more = 0;
    uint32_t cp = 0;
    // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so none of
    // them may lead. Two-byte forms therefore need no range check further down.
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence takes more + 1 bytes; a text cut off in the middle of one fails here, before
    // the loop could read past its end.
    if (n - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Six bits come from each continuation byte: E2 82 AC gives 2, then 0x82, then 0x20AC.
      cp = (cp << 6) | (next & 0x3F);
    }
    // E0 80 80 would decode to 0, an overlong form; F4 90 80 80 would give 0x110000, beyond the
    // last code point.
    if (more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += more + 1;
  }
  return true;
}

// The total is summed from the same counters that are listed by reason, so counts of 2 and 3 give
// "waiting": 5. WaitCode must return a different key for each kind, or a later count replaces an
// earlier one while the total still has both.
ordered_json Summary(const RunSummary& s) {
  ordered_json waiting = ordered_json::object();
  size_t total = 0;
  for (size_t k = 0; k < kWaitKinds; ++k) {
    waiting[WaitCode(static_cast<Waits>(k))] = s.waiting[k];
    total += s.waiting[k];
  }
  return {{"placed", s.placed},
          {"areas", s.areas.size()},
          {"waiting", total},
          {"waiting_by_reason", waiting},
          {"set_aside", s.set_aside},
          {"duplicates_removed", s.duplicates_removed},
          {"forwards_made", s.forwards_made},
          {"forwards_waiting", s.forwards_waiting}};
}

const char* HeldState(RunRecord::Held::State state) {
  switch (state) {
    case RunRecord::Held::State::kWaiting:
      return "waiting";
    case RunRecord::Held::State::kSetAside:
      return "set-aside";
    case RunRecord::Held::State::kRemoved:
      return "removed";
  }
  return "waiting";
}

std::string Hex8(uint32_t crc) {
  // Eight digits and the closing zero; small values keep their leading zeros, so 0x1A becomes
  // 0000001A.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", crc);
  return text;
}

}  // namespace

// The choice is made for the whole string: a single malformed sequence sends all of it through the
// CP437 table. CP437 bytes that happen to form valid UTF-8, such as C3 A9, stay as they are.
std::string TextAsUtf8(const std::string& text) { return IsUtf8(text) ? text : Cp437AsUtf8(text); }

// Converts without looking for UTF-8 first, so text that already is UTF-8 would come out doubly
// encoded: C3 A9 becomes two characters.
std::string Cp437AsUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Below 128 the byte itself: the JSON writer escapes control bytes.
    if (c < 0x80) {
      out += ch;
    } else {
      out += Cp437ToUtf8(c);
    }
  }
  return out;
}

std::string UtcTimestamp(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  // The Windows function takes its two arguments in the opposite order from gmtime_r.
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string RunReportJson(const RunRecord& record, const RunEnding& ending) {
  auto text = [](const std::string& s) { return TextAsUtf8(s); };
  // An object is a vector of its fields here, and growing it copies the values already in it: a
  // list of ten thousand files placed would be copied whole by the fields after it. Room for
  // all of them is made first.
  ordered_json doc = ordered_json::object();
  // The twelve fields set below fit into this room; with more than 16 the vector would grow again.
  doc.get_ref<ordered_json::object_t&>().reserve(16);
  doc["program"] = "KoBrim 2.2";
  doc["configuration"] = text(ending.config_file);
  doc["started"] = UtcTimestamp(ending.started);
  doc["ended"] = UtcTimestamp(ending.ended);
  doc["exit_code"] = ending.exit_code;
  doc["fatal_error"] =
      ending.fatal_error.empty() ? ordered_json(nullptr) : ordered_json(text(ending.fatal_error));
  // Each object filled in field by field: made from a list of pairs, it would first be built as
  // an array of arrays, which costs twice as much for the thousands of files of a run.
  ordered_json placed = ordered_json::array();
  for (const auto& p : record.placed) {
    ordered_json entry;
    entry["tic"] = text(p.tic);
    entry["area"] = text(p.area);
    entry["name"] = text(p.name);
    entry["size"] = p.size;
    entry["crc"] = Hex8(p.crc);
    entry["from"] = text(p.from);
    // Descriptions, like the held reasons below, are always read as CP437, without the UTF-8 test
    // the names get.
    entry["description"] = Cp437AsUtf8(p.desc);
    placed.push_back(std::move(entry));
  }
  doc["placed"] = std::move(placed);
  ordered_json held = ordered_json::array();
  for (const auto& h : record.held) {
    ordered_json entry;
    entry["tic"] = text(h.tic);
    entry["state"] = HeldState(h.state);
    entry["code"] = h.code;
    entry["reason"] = Cp437AsUtf8(h.reason);
    held.push_back(std::move(entry));
  }
  doc["held"] = std::move(held);
  ordered_json kills = ordered_json::array();
  for (const auto& k : record.kills) {
    kills.push_back({{"name", text(k.name)},
                     {"area", k.area.empty() ? ordered_json(nullptr) : ordered_json(text(k.area))},
                     {"why", k.why},
                     {"done", k.done}});
  }
  doc["kills"] = std::move(kills);
  ordered_json utilities = ordered_json::array();
  for (const auto& u : record.utilities) {
    ordered_json entry = {{"command", text(u.command)}, {"started", u.started}};
    // A command that never started has no exit code, so its entry carries the reason instead;
    // readers must look at "started" first. Hooks follow the same pattern.
    if (u.started) {
      entry["exit_code"] = u.exit_code;
      entry["signal"] = u.signal;
    } else {
      entry["reason"] = text(u.reason);
    }
    utilities.push_back(std::move(entry));
  }
  doc["utility_runs"] = std::move(utilities);
  ordered_json hooks = ordered_json::array();
  for (const auto& h : record.hooks) {
    ordered_json entry = {{"when", h.before ? "BEFORE" : "AFTER"},
                          {"command", text(h.command)},
                          {"tic", text(h.tic)},
                          {"file", text(h.file)},
                          {"started", h.started}};
    if (h.started) {
      entry["timed_out"] = h.timed_out;
      entry["exit_code"] = h.exit_code;
      entry["last_line"] = text(h.last_line);
    } else {
      entry["reason"] = text(h.reason);
    }
    hooks.push_back(std::move(entry));
  }
  doc["hooks"] = std::move(hooks);
  doc["summary"] = Summary(record.summary);
  return doc.dump(2) + "\n";
}

// A failure while building the text leaves the file at `path` untouched. A FatalError from the
// write goes to RunKoBrim, which takes it as the run's error if there was none before.
void WriteRunReport(const std::string& path, const RunRecord& record, const RunEnding& ending) {
  os::ReplaceFileContents(path, RunReportJson(record, ending));
}
