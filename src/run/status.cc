/*
 * Gathers what waits in the inbound, what BADTIC holds and what the history tells of the last
 * week, then prints it as a table or as JSON. RunStatus reads the configuration, which names the
 * directories, before the LookAt functions fill one Status; Table and Json only read it. The whole
 * output is built in memory and written as the last step, so a view that fails on the way leaves
 * no half document on stdout.
 */
#include "run/status.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "base/fatal.h"
#include "config/config_reader.h"
#include "history/history.h"
#include "os/os.h"
#include "run/run_report.h"
#include "run/run_state.h"
#include "tic/tic_pass_state.h"
#include "tic/tic_status.h"

using nlohmann::ordered_json;

namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;
// Files of the inbound that no TIC file names are shown once they are this old: younger ones
// may belong to a TIC file still arriving.
constexpr int64_t kUnannouncedAge = kHour;
// The longest reason read from a reason file of BADTIC.
constexpr size_t kReasonLength = 1000;

// A file of the inbound that no TIC file names.
struct Unannounced {
  std::string name;
  int64_t age = 0;
  int64_t size = 0;
};

// A TIC file set aside in BADTIC, with its reason file.
struct SetAsideTic {
  std::string tic;
  int64_t age = 0;
  std::string reason;
};

// What was placed in one area lately, by the history.
struct Placed {
  size_t day_files = 0;
  size_t week_files = 0;
  int64_t week_bytes = 0;
  std::string newest;
  int64_t newest_time = 0;
};

struct Status {
  std::string config_file;
  std::string inbound;
  std::string bad_tic;
  int64_t now = 0;
  std::vector<std::string> warnings;
  std::vector<TicLook> tics;
  std::vector<Unannounced> unannounced;
  std::vector<SetAsideTic> set_aside;
  // Keyed by area, so both outputs list the areas in the byte order of their names; an area with
  // nothing in the last week has no entry.
  std::map<std::string, Placed> placed;
};

// "45s", "12m", "3h05m", "2d04h", "2549d": at most 8 characters up to 27 years.
std::string Age(int64_t seconds) {
  char text[32];
  // Units are cut, not rounded: 3599 seconds give "59m", and 11100 give 3 hours with 300 seconds
  // over, so "3h05m".
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%llds", static_cast<long long>(seconds));
  } else if (seconds < kHour) {
    std::snprintf(text, sizeof text, "%lldm", static_cast<long long>(seconds / 60));
  } else if (seconds < kDay) {
    std::snprintf(text, sizeof text, "%lldh%02lldm", static_cast<long long>(seconds / kHour),
                  static_cast<long long>(seconds % kHour / 60));
  } else if (seconds < 100 * kDay) {
    std::snprintf(text, sizeof text, "%lldd%02lldh", static_cast<long long>(seconds / kDay),
                  static_cast<long long>(seconds % kDay / kHour));
  } else {
    std::snprintf(text, sizeof text, "%lldd", static_cast<long long>(seconds / kDay));
  }
  return text;
}

// A file whose time cannot be read counts as age 0 and leaves `size` as it was; a time ahead of
// `now` counts as 0 too, not as a negative age.
int64_t AgeOf(const std::string& path, int64_t now, int64_t* size = nullptr) {
  int64_t changed = 0, bytes = 0;
  if (!os::FileTimeAndSize(path, &changed, &bytes)) return 0;
  if (size != nullptr) *size = bytes;
  return now > changed ? now - changed : 0;
}

// The configuration's lines of text as one line each (the reader's warnings).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Goes through one listing twice: a delivered file may be listed before the TIC file that names
// it, so the names from all TIC files are collected before any other file is judged.
void LookAtInbound(RunState& run, Status& status) {
  const std::string& inbound = run.settings.inbound_dir;
  WorkingDirs dirs;
  std::vector<std::string> names = os::FindFiles(os::JoinPath(inbound, "*"), os::Attr::kFile);
  std::vector<std::string> announced;
  for (const auto& name : names) {
    std::string folded = os::UpperCase(name);
    // The length is tested first: for a name under four characters the subtraction would wrap
    // round and compare would throw.
    if (folded.size() < 4 || folded.compare(folded.size() - 4, 4, ".TIC") != 0) continue;
    status.tics.push_back(LookAtTic(run, dirs, name, status.now));
    if (!status.tics.back().file.empty()) {
      announced.push_back(os::UpperCase(status.tics.back().file));
    }
  }
  // binary_search below needs this order. Both sides are in upper case, so file.zip matches a TIC
  // file that says FILE.ZIP.
  std::sort(announced.begin(), announced.end());
  for (const auto& name : names) {
    std::string folded = os::UpperCase(name);
    if (folded.size() >= 4 && folded.compare(folded.size() - 4, 4, ".TIC") == 0) continue;
    if (IsMailerFile(name) || std::binary_search(announced.begin(), announced.end(), folded)) {
      continue;
    }
    Unannounced u;
    u.name = name;
    u.age = AgeOf(os::JoinPath(inbound, name), status.now, &u.size);
    // A file whose time could not be read, such as one gone since the listing, has age 0 and drops
    // out here; one of exactly 3600 seconds is shown.
    if (u.age >= kUnannouncedAge) status.unannounced.push_back(u);
  }
}

// Led by the reason files: a TIC file without one is not listed, and a reason file without its TIC
// file still is. The age shown is the reason file's.
void LookAtBadTic(const RunState& run, Status& status) {
  const std::string& dir = run.settings.bad_tic_dir;
  if (dir.empty()) return;
  for (const auto& why : os::FindFiles(os::JoinPath(dir, "*.why"), os::Attr::kFile)) {
    SetAsideTic s;
    s.tic = why.substr(0, why.size() - 4);
    std::string path = os::JoinPath(dir, why);
    s.age = AgeOf(path, status.now);
    os::File f = os::File::OpenIfExists(path, os::File::Mode::kRead);
    if (f.is_open()) {
      std::string text = f.ReadRest().substr(0, kReasonLength);
      f.Close();
      // Only the first line is kept, so that a reason fits one row; without a line end
      // find_first_of gives npos and the text stays whole.
      text = text.substr(0, text.find_first_of("\r\n"));
      // The reason file begins with the TIC file's name as it was then.
      size_t colon = text.find(": ");
      // Cuts at the first ": " alone: "AB12.TIC: bad area: X" gives "bad area: X".
      s.reason = colon == std::string::npos ? text : text.substr(colon + 2);
    }
    status.set_aside.push_back(s);
  }
}

void LookAtHistory(Status& status) {
  for (const auto& e : ReadHistory(kHistoryFileName)) {
    int64_t age = status.now - e.time;
    // An entry of exactly seven days, 604800 seconds, still counts. Older ones are skipped before
    // the lookup below, which would otherwise make an empty entry for their area.
    if (age > 7 * kDay) continue;
    Placed& p = status.placed[e.area];
    ++p.week_files;
    p.week_bytes += e.size;
    if (age <= kDay) ++p.day_files;
    // On equal times the later entry of the history wins. The first test takes an area's first
    // entry whatever its time.
    if (p.newest.empty() || e.time >= p.newest_time) {
      p.newest = e.name;
      p.newest_time = e.time;
    }
  }
}

// A cell of a table: `text` cut or padded to `width` (the last column is not padded).
std::string Cell(const std::string& text, size_t width) {
  // Widths count bytes: a text of 20 bytes in a cell of 16 becomes its first 15 and "~", one of
  // exactly 16 stays whole. `width` must be at least 1.
  if (text.size() > width) return text.substr(0, width - 1) + "~";
  return text + std::string(width - text.size(), ' ');
}

// Each section prints its summary line even when it is empty, its column heads only when rows
// follow. Text goes out in the bytes it was read in, unlike in Json.
std::string Table(const Status& s) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\n"; };
  line("KoBrim status of " + s.config_file + " at " + UtcTimestamp(s.now) +
       " (nothing was changed)");
  for (const auto& w : s.warnings) line("  " + w);
  line("");
  size_t ready = 0;
  for (const auto& t : s.tics) ready += t.code == "ready" ? 1 : 0;
  line("TIC files in " + s.inbound + ": " + std::to_string(s.tics.size()) + " (" +
       std::to_string(ready) + " ready, " + std::to_string(s.tics.size() - ready) + " waiting)");
  if (!s.tics.empty()) {
    line("  " + Cell("TIC file", 16) + " " + Cell("Age", 8) + " " + Cell("File", 16) + " " +
         Cell("State", 16) + " Why");
    for (const auto& t : s.tics) {
      line("  " + Cell(t.tic, 16) + " " + Cell(Age(t.age), 8) + " " + Cell(t.file, 16) + " " +
           Cell(t.code, 16) + " " + t.reason);
    }
  }
  line("");
  line("Files in " + s.inbound +
       " that no TIC file names, older than an hour: " + std::to_string(s.unannounced.size()));
  if (!s.unannounced.empty()) {
    line("  " + Cell("Name", 33) + " " + Cell("Age", 8) + " Size");
    for (const auto& u : s.unannounced) {
      line("  " + Cell(u.name, 33) + " " + Cell(Age(u.age), 8) + " " + std::to_string(u.size));
    }
  }
  line("");
  if (s.bad_tic.empty()) {
    line("Set aside: no BADTIC directory is configured");
  } else {
    line("Set aside in " + s.bad_tic + ": " + std::to_string(s.set_aside.size()));
    if (!s.set_aside.empty()) {
      line("  " + Cell("TIC file", 16) + " " + Cell("Age", 8) + " Reason");
      for (const auto& b : s.set_aside) {
        line("  " + Cell(b.tic, 16) + " " + Cell(Age(b.age), 8) + " " + b.reason);
      }
    }
  }
  line("");
  line("Placed (from " + std::string(kHistoryFileName) + "): " + std::to_string(s.placed.size()) +
       (s.placed.size() == 1 ? " area" : " areas") + " in the last week");
  if (!s.placed.empty()) {
    line("  " + Cell("Area", 10) + " " + Cell("Last day", 8) + " " + Cell("Last week", 9) + " " +
         Cell("Bytes", 12) + " Newest");
    for (const auto& [area, p] : s.placed) {
      line("  " + Cell(area, 10) + " " + Cell(std::to_string(p.day_files), 8) + " " +
           Cell(std::to_string(p.week_files), 9) + " " + Cell(std::to_string(p.week_bytes), 12) +
           " " + p.newest + " (" + Age(s.now - p.newest_time) + " ago)");
    }
  }
  return out;
}

// dump throws on a string that is not UTF-8, so text from names and files is converted first.
// Reasons are taken as code page 437 throughout, other text only where it is not UTF-8 already.
std::string Json(const Status& s) {
  auto text = [](const std::string& t) { return TextAsUtf8(t); };
  ordered_json doc;
  doc["configuration"] = text(s.config_file);
  doc["time"] = UtcTimestamp(s.now);
  doc["inbound"] = text(s.inbound);
  // Made as an array, not left default: an empty list must print as [], and a default value would
  // print as null.
  ordered_json warnings = ordered_json::array();
  for (const auto& w : s.warnings) warnings.push_back(text(w));
  doc["warnings"] = warnings;
  ordered_json tics = ordered_json::array();
  for (const auto& t : s.tics) {
    tics.push_back({{"tic", text(t.tic)},
                    {"age_seconds", t.age},
                    {"area", text(t.area)},
                    {"file", text(t.file)},
                    {"code", t.code},
                    {"reason", Cp437AsUtf8(t.reason)}});
  }
  doc["tic_files"] = tics;
  ordered_json unannounced = ordered_json::array();
  for (const auto& u : s.unannounced) {
    unannounced.push_back({{"name", text(u.name)}, {"age_seconds", u.age}, {"size", u.size}});
  }
  doc["unannounced"] = unannounced;
  // null tells that no BADTIC is configured, apart from a configured one whose set_aside is empty.
  doc["bad_tic"] = s.bad_tic.empty() ? ordered_json(nullptr) : ordered_json(text(s.bad_tic));
  ordered_json set_aside = ordered_json::array();
  for (const auto& b : s.set_aside) {
    set_aside.push_back(
        {{"tic", text(b.tic)}, {"age_seconds", b.age}, {"reason", Cp437AsUtf8(b.reason)}});
  }
  doc["set_aside"] = set_aside;
  ordered_json placed = ordered_json::array();
  for (const auto& [area, p] : s.placed) {
    placed.push_back({{"area", text(area)},
                      {"last_day", p.day_files},
                      {"last_week", p.week_files},
                      {"last_week_bytes", p.week_bytes},
                      {"newest", text(p.newest)},
                      {"newest_time", UtcTimestamp(p.newest_time)}});
  }
  doc["placed"] = placed;
  return doc.dump(2) + "\n";
}

}  // namespace

// "--json" may stand before or after the configuration file; of several names the first counts and
// the rest are ignored.
int RunStatus(const std::vector<std::string>& args) {
  bool json = false;
  std::string config_file = "KoBrim.cfg";
  bool named = false;
  for (const auto& a : args) {
    if (a == "--json") {
      json = true;
    } else if (!named) {
      config_file = a;
      named = true;
    }
  }
  // What the configuration reader says goes into the status, never to the terminal as it
  // comes: the JSON must stay JSON.
  std::string said;
  Console console(Console::Options{}, [&said](std::string_view t) { said += t; });
  RunState run(console);
  run.config_file_name = config_file;
  Status status;
  status.config_file = config_file;
  status.now = static_cast<int64_t>(std::time(nullptr));
  try {
    ReadConfig(run, config_file, run);
    // The console may still hold text back; without this the warnings could miss their end.
    console.Flush();
    status.warnings = Lines(said);
    status.inbound = run.settings.inbound_dir;
    status.bad_tic = run.settings.bad_tic_dir;
    LookAtInbound(run, status);
    LookAtBadTic(run, status);
    LookAtHistory(status);
    console.Flush();
    os::WriteStdout(json ? Json(status) : Table(status));
  } catch (const RunEnd& end) {
    // The reader's words go to stderr here, since the table or JSON that would have carried them
    // as warnings is not written.
    console.Flush();
    os::WriteStderr(said);
    return end.exit_code;
  } catch (const FatalError& e) {
    console.Flush();
    char code[8];
    std::snprintf(code, sizeof code, "%03d", e.code());
    os::WriteStderr(said + "Runtime error " + code + " at " + e.location() + ".\n");
    return e.code();
  }
  return 0;
}
