#include "config/config_reader.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/fatal.h"
#include "base/quoted.h"
#include "base/text_reader.h"
#include "os/os.h"
#include "report/report.h"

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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EndsInBlank(const std::string& s) { return !s.empty() && IsBlank(s.back()); }

constexpr const char* kKeywords[] = {"KOBRIMDIR",
                                     "KILLTIC",
                                     "REPLACEALL",
                                     "COPYONLY",
                                     "ULBYAREA",
                                     "USEDIZ",
                                     "RENTOARCTYPE",
                                     "NOLOG",
                                     "INBOUND",
                                     "FILELIST",
                                     "AREA",
                                     "ULNAME",
                                     "FILELISTWIDTH",
                                     "FILELISTCOLUMN",
                                     "FILELISTPREFIX",
                                     "FILELISTLINES",
                                     "FILELISTCOUNTER",
                                     "FILELISTMULTILINE",
                                     "USELDESC",
                                     "LINK",
                                     "BADTIC",
                                     "FILELISTFOR",
                                     "FILELISTMARKER",
                                     "HOOK",
                                     "HOOKTIMEOUT",
                                     "REPORT",
                                     "QUIETIDLE",
                                     "DUPES",
                                     "KEEP",
                                     "NEWFILES",
                                     "NEWFILESDAYS",
                                     "ADDRESS",
                                     "OUTBOUND",
                                     "DOWNLINK",
                                     "PASSTHROUGH"};

// A line that is no keyword, but would be one if it were in upper case or had no trailing
// blanks, is still ignored; the operator is told, because it was surely meant as the keyword.
void WarnNearKeyword(ConfigMessages& messages, size_t line_number, const std::string& line) {
  size_t end = line.size();
  while (end > 0 && IsBlank(line[end - 1])) --end;
  std::string bare = line.substr(0, end);
  std::string word = UpperCase(bare);
  for (const char* keyword : kKeywords) {
    if (word != keyword) continue;
    bool blanks = end < line.size();
    bool cased = word != bare;
    const char* why = blanks && cased ? "letter case and trailing blanks"
                      : cased         ? "letter case"
                                      : "trailing blanks";
    messages.Warning(line_number, Quoted(line) + " is not the keyword " + keyword + " (" + why +
                                      ") and is ignored");
    return;
  }
}

// Why an area with this tag cannot be served, or "" when it can. The tag names the area's list
// file in the working directory and is one word of the file-base utility's command line.
std::string TagProblem(const std::string& tag) {
  if (tag.empty()) return "it is empty";
  if (tag[0] == '.') return "it begins with \".\", which would hide its list file";
  for (char ch : tag) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '\t') return "it holds a blank";
    if (c < 32 || c == 127) return "it holds a control character";
    if (c == '/' || c == '\\') return std::string("it holds \"") + ch + "\"";
    if (c == '?') return "it holds the wildcard \"?\" (tags take only \"*\" and \"$\")";
  }
  // Only the first wildcard is written as "$" in the list file's name: a "*" after it would be
  // a wildcard in a file name, which no list file can have (and Windows no file at all).
  size_t first = tag.find_first_of("*$");
  if (first != std::string::npos && tag.find('*', first + 1) != std::string::npos) {
    return "it holds \"*\" after its first wildcard, which its list file's name cannot hold";
  }
  return {};
}

// The areas a reader needs (see ParseConfig with WantedAreas), and what it took unseen.
struct Wanted {
  const WantedAreas* areas = nullptr;
  bool keep_others = true;  // the areas taken without a look are kept in the table
  // The tags of the areas taken without a look (as the table would hold them): whether a later
  // entry of one of these tags is a duplicate depends on that area's directory.
  std::unordered_set<std::string> unseen_tags;
  size_t left_out = 0;  // areas taken without a look and not kept
  bool exact = true;
};

void ReadAreaEntry(Configuration& config, ConfigMessages& messages, TextReader& reader,
                   size_t& last_added, bool& any_added, Wanted& wanted) {
  size_t tag_line_number = reader.line_number();
  std::string tag_line = UpperCase(reader.ReadLine(kLineLength));
  if (config.areas.HasTag(tag_line) || wanted.unseen_tags.count(tag_line) != 0) {
    // Whether it is a duplicate depends on the earlier entry's directory.
    if (wanted.unseen_tags.count(tag_line) != 0) wanted.exact = false;
    messages.AreaLeftOut("? Found Duplicate Area: " + tag_line + " ... Ignoring duplicate. ?");
    return;
  }
  uint16_t number = ReadAreaNumber(reader);
  size_t dir_line_number = reader.line_number();
  std::string dir_line = reader.ReadLine(kLineLength);
  if (EndsInBlank(dir_line)) {
    messages.Warning(dir_line_number,
                     "directory " + Quoted(dir_line) + " of area " + tag_line + " ends in a blank");
  }
  // A directory search would take the oldest directory that a wildcard matches: a different
  // one once another is made. An area directory must be named.
  bool wildcard = dir_line.find_first_of("*?") != std::string::npos;
  if (wildcard) {
    messages.Warning(dir_line_number, "directory " + Quoted(dir_line) + " of area " + tag_line +
                                          " holds a wildcard; only a named directory is taken");
  }
  bool look = wanted.areas == nullptr || (*wanted.areas)(tag_line, number);
  if (wildcard || (look && !os::Exists(dir_line, os::Attr::kDirectory))) {
    messages.AreaLeftOut("! " + tag_line + " uses nonexistant directory " + dir_line);
    return;
  }
  AreaRecord area = AreaRecord::FromTagLine(tag_line);
  std::string problem = TagProblem(area.tag);
  if (!problem.empty()) {
    messages.Warning(tag_line_number, "area tag " + Quoted(tag_line) + " is left out: " + problem);
    return;
  }
  if (tag_line.size() > kTagLength && area.tag.find_first_of("*$") == std::string::npos) {
    messages.Warning(tag_line_number, "area tag " + tag_line + " is cut to " + area.tag +
                                          "; TIC files for " + tag_line +
                                          " reach it only through a wildcard tag such as " +
                                          tag_line.substr(0, kTagLength - 1) + "*");
  }
  if (config.areas.size() + wanted.left_out >= kMaxAreas) {
    wanted.exact = wanted.exact && wanted.unseen_tags.empty();
    messages.AreaLeftOut("! " + tag_line + " left out: no more than " + std::to_string(kMaxAreas) +
                         " areas can be configured !");
    return;
  }
  if (!look && !wanted.keep_others) {
    // Taken, but of no use to the reader: it counts for the duplicates and the table's bound.
    wanted.unseen_tags.insert(area.tag);
    ++wanted.left_out;
    last_added = SIZE_MAX;  // a ULNAME after it names it, not a kept area
    any_added = true;
    return;
  }
  // Areas whose list files share one name: the first of them takes every TIC file that the
  // later one would match, and only its list file is ever written or imported.
  size_t earlier = config.areas.FirstWithListName(area.ListName());
  if (earlier != std::string::npos) {
    messages.Warning(tag_line_number, "area tag " + tag_line + " has the list file " +
                                          area.ListName() + " of area " +
                                          config.areas[earlier].tag +
                                          ", which takes all its TIC files; it never receives a "
                                          "file");
  }
  area.number = number;
  // The directory as it exists: a configuration written for a case-blind system may spell
  // it in another case, and every later path is built on it.
  area.path = look ? os::Resolve(dir_line, os::Attr::kDirectory) : dir_line;
  if (!look) wanted.unseen_tags.insert(area.tag);
  config.areas.push_back(std::move(area));
  last_added = config.areas.size() - 1;
  any_added = true;
}

// The keywords that set the layout of the file list the bundled file-base utility keeps (it
// checks their values; ListFormText writes them for it again); false when `line` is none of
// them.
bool ReadListLayoutKeyword(Settings& s, TextReader& reader, const std::string& line) {
  Settings::ListLayoutValues& l = s.list_layout;
  if (line == "FILELISTWIDTH") {
    l.width = reader.ReadLine(kLineLength);
  } else if (line == "FILELISTCOLUMN") {
    l.column = reader.ReadLine(kLineLength);
  } else if (line == "FILELISTPREFIX") {
    l.prefix = reader.ReadLine(kLineLength);
  } else if (line == "FILELISTLINES") {
    l.lines = reader.ReadLine(kLineLength);
  } else if (line == "FILELISTCOUNTER") {
    l.counter = true;
  } else if (line == "FILELISTMULTILINE") {
    l.multi_line = true;
  } else if (line == "FILELISTFOR") {
    l.for_reader = reader.ReadLine(kLineLength);
  } else if (line == "FILELISTMARKER") {
    l.marker = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string ListFormText(const Settings& s) {
  std::string text;
  auto put = [&](const char* keyword, const std::optional<std::string>& value) {
    if (value) text += std::string(keyword) + "\r\n" + *value + "\r\n";
  };
  put("FILELIST", s.file_list.empty() ? std::nullopt : std::optional<std::string>(s.file_list));
  const Settings::ListLayoutValues& l = s.list_layout;
  put("FILELISTWIDTH", l.width);
  put("FILELISTCOLUMN", l.column);
  put("FILELISTPREFIX", l.prefix);
  put("FILELISTLINES", l.lines);
  if (l.counter) text += "FILELISTCOUNTER\r\n";
  if (l.multi_line) text += "FILELISTMULTILINE\r\n";
  put("FILELISTFOR", l.for_reader);
  if (l.marker) text += "FILELISTMARKER\r\n";
  return text;
}

namespace {

// The file-echo node's keywords, stored as they stand (the hub reads them); false when `line`
// is none of them.
bool ReadHubKeyword(Settings& s, TextReader& reader, const std::string& line) {
  Settings::HubValues& h = s.hub;
  auto value = [&reader]() {
    Settings::HubValues::Value v;
    v.line = reader.line_number();
    v.text = reader.ReadLine(kLineLength);
    return v;
  };
  if (line == "ADDRESS") {
    h.addresses.push_back(value());
  } else if (line == "OUTBOUND") {
    h.outbound = value();
  } else if (line == "DOWNLINK") {
    Settings::HubValues::Downlink d;
    d.tag = value();
    d.address = value();
    h.downlinks.push_back(std::move(d));
  } else if (line == "PASSTHROUGH") {
    h.pass_through.push_back(value());
  } else {
    return false;
  }
  return true;
}

// The keywords of the history (DUPES, KEEP, NEWFILES, NEWFILESDAYS), whose values the history
// checks; false when `line` is none of them.
bool ReadHistoryKeyword(Settings& s, TextReader& reader, const std::string& line) {
  Settings::HistoryValues& h = s.history;
  auto value = [&reader]() {
    Settings::HistoryValues::Value v;
    v.line = reader.line_number();
    v.text = reader.ReadLine(kLineLength);
    return v;
  };
  if (line == "DUPES") {
    h.dupes = value();
  } else if (line == "KEEP") {
    Settings::HistoryValues::Keep keep;
    keep.area = value();
    keep.mask = value();
    keep.limit = value();
    h.keep.push_back(std::move(keep));
  } else if (line == "NEWFILES") {
    h.new_files = value();
  } else if (line == "NEWFILESDAYS") {
    h.new_files_days = value();
  } else {
    return false;
  }
  return true;
}

// The inbound directory as it exists (found ignoring case like the area directories), with a
// warning when it does not: the scan would then report it as empty, like an idle inbound.
void CheckInbound(Settings& s, ConfigMessages& messages) {
  size_t line_number = s.inbound_line;
  if (!s.inbound_set || s.inbound_dir.empty()) return;
  if (EndsInBlank(s.inbound_dir)) {
    messages.Warning(line_number,
                     "INBOUND directory " + Quoted(s.inbound_dir) + " ends in a blank");
  }
  std::string found = os::Resolve(s.inbound_dir, os::Attr::kDirectory);
  if (found.empty()) {
    messages.Warning(line_number, "INBOUND directory " + Quoted(s.inbound_dir) + " does not exist");
    return;
  }
  s.inbound_dir = found;
}

// LINK: the address line, then the password line. An address that cannot be read still counts
// as a configured link (which no TIC file then comes from): a typing error must never switch
// the sender check off.
void ReadLinkEntry(Settings& s, ConfigMessages& messages, TextReader& reader) {
  size_t line_number = reader.line_number();
  std::string address_line = reader.ReadLine(kLineLength);
  Link link;
  link.address = ParseAddress(address_line);
  link.password = reader.ReadLine(kLineLength);
  if (!link.address) {
    messages.Warning(
        line_number,
        "LINK address " + Quoted(address_line) +
            " is not of the form zone:net/node or zone:net/node.point; no TIC file is taken "
            "from it");
  }
  s.links.push_back(std::move(link));
}

// The BADTIC directory as it exists; without one, or when it is the inbound directory itself,
// nothing is set aside and the operator is told.
void CheckBadTic(Settings& s, ConfigMessages& messages) {
  if (s.bad_tic_dir.empty()) return;
  std::string configured = s.bad_tic_dir;
  std::string found = os::Resolve(configured, os::Attr::kDirectory);
  if (found.empty()) {
    messages.Warning(s.bad_tic_line,
                     "BADTIC directory " + Quoted(configured) +
                         " does not exist; TIC files that cannot be processed wait in the inbound");
    s.bad_tic_dir.clear();
    return;
  }
  if (os::SameDirectory(found, s.inbound_dir)) {
    messages.Warning(
        s.bad_tic_line,
        "BADTIC directory " + Quoted(configured) +
            " is the inbound directory; TIC files that cannot be processed wait there");
    s.bad_tic_dir.clear();
    return;
  }
  s.bad_tic_dir = found;
}

// HOOK: BEFORE or AFTER, the area tag, the file mask, the command line. An entry that cannot
// be taken is left out with a warning; its four value lines are taken all the same.
void ReadHookEntry(Settings& s, ConfigMessages& messages, TextReader& reader) {
  HookEntry hook;
  hook.line = reader.line_number();
  std::string when = UpperCase(reader.ReadLine(kLineLength));
  size_t tag_line = reader.line_number();
  hook.area_tag = UpperCase(reader.ReadLine(kLineLength));
  size_t mask_line = reader.line_number();
  hook.file_mask = reader.ReadLine(kLineLength);
  size_t command_line = reader.line_number();
  hook.command = reader.ReadLine(kLineLength);
  if (when != "BEFORE" && when != "AFTER") {
    messages.Warning(hook.line,
                     "HOOK " + Quoted(when) + " is neither BEFORE nor AFTER; the hook is left out");
    return;
  }
  hook.before = when == "BEFORE";
  if (hook.area_tag.empty() || hook.area_tag.find_first_of(" \t") != std::string::npos) {
    messages.Warning(tag_line, "HOOK area tag " + Quoted(hook.area_tag) +
                                   " is empty or holds a blank; the hook is left out");
    return;
  }
  if (hook.file_mask.empty() || hook.file_mask.find_first_of(" \t") != std::string::npos) {
    messages.Warning(mask_line, "HOOK file mask " + Quoted(hook.file_mask) +
                                    " is empty or holds a blank; the hook is left out");
    return;
  }
  std::vector<std::string> words = os::CommandWords(hook.command);
  if (words.empty() || words[0].empty()) {
    messages.Warning(command_line, "HOOK command line names no program; the hook is left out");
    return;
  }
  s.hooks.push_back(std::move(hook));
}

// HOOKTIMEOUT: whole seconds from 1 to a day; anything else keeps the timeout as it was.
void ReadHookTimeout(Settings& s, ConfigMessages& messages, TextReader& reader) {
  size_t line_number = reader.line_number();
  std::string value = reader.ReadLine(kLineLength);
  int64_t seconds = 0;
  bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || !ParseInteger(value, seconds) || seconds < 1 || seconds > 86400) {
    messages.Warning(line_number, "HOOKTIMEOUT " + Quoted(value) +
                                      " is not a number of seconds from 1 to 86400; it stays " +
                                      std::to_string(s.hook_timeout));
    return;
  }
  s.hook_timeout = static_cast<int>(seconds);
}

void ParseConfigText(TextReader& reader, Configuration& config, ConfigMessages& messages,
                     Wanted& wanted) {
  Settings& s = config.settings;
  size_t last_added = 0;
  bool any_added = false;
  while (reader.SkipBlanks()) {
    size_t line_number = reader.line_number();
    std::string line = reader.ReadLine(kLineLength);
    // The keywords are told apart by their whole line, so their order here is only speed: the
    // area entries, by far the most lines of a large configuration, come first.
    if (line == "AREA") {
      ReadAreaEntry(config, messages, reader, last_added, any_added, wanted);
    } else if (line == "ULNAME") {
      std::string title = reader.ReadLine(kLineLength);
      // A ULNAME before the first area names nothing; its value line is still taken.
      if (any_added && last_added != SIZE_MAX) {
        config.areas[last_added].title = title.substr(0, kTitleLength);
      }
    } else if (line == "KOBRIMDIR") {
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
      s.inbound_line = reader.line_number();
      s.inbound_dir = reader.ReadLine(kLineLength);
      s.inbound_set = true;
    } else if (line == "FILELIST") {
      s.file_list = reader.ReadLine(kLineLength);
    } else if (ReadListLayoutKeyword(s, reader, line)) {
      // the layout of the file list, for the file-base utility
    } else if (line == "USELDESC") {
      s.use_ldesc = true;
    } else if (line == "LINK") {
      ReadLinkEntry(s, messages, reader);
    } else if (line == "BADTIC") {
      s.bad_tic_line = reader.line_number();
      s.bad_tic_dir = reader.ReadLine(kLineLength);
    } else if (line == "HOOK") {
      ReadHookEntry(s, messages, reader);
    } else if (line == "HOOKTIMEOUT") {
      ReadHookTimeout(s, messages, reader);
    } else if (line == "REPORT") {
      s.report_file = reader.ReadLine(kLineLength);
    } else if (line == "QUIETIDLE") {
      s.quiet_idle = true;
    } else if (!ReadHistoryKeyword(s, reader, line) && !ReadHubKeyword(s, reader, line)) {
      WarnNearKeyword(messages, line_number, line);
    }
  }
}

}  // namespace

void ParseConfig(TextReader& reader, Configuration& config, ConfigMessages& messages) {
  Wanted all;
  ParseConfigText(reader, config, messages, all);
}

Configuration ParseConfig(TextReader& reader) {
  Configuration config;
  ConfigMessages silent;
  ParseConfig(reader, config, silent);
  return config;
}

bool ParseConfig(TextReader& reader, const WantedAreas& areas, Configuration& config,
                 bool keep_others) {
  ConfigMessages silent;
  Wanted wanted;
  wanted.areas = &areas;
  wanted.keep_others = keep_others;
  ParseConfigText(reader, config, silent, wanted);
  return wanted.exact;
}

void ReportedConfigMessages::Warning(size_t line_number, const std::string& text) {
  Warn(reporter_, file_name_ + " line " + std::to_string(line_number) + ": " + text);
}

void ReportedConfigMessages::AreaLeftOut(const std::string& message) {
  ErrorAlert(reporter_, 440, message);
}

void ReadConfig(Reporter& reporter, const std::string& file_name, Configuration& config) {
  reporter.console.SetColour(kLightGrey);
  // The operator's own file: it may be a symlink to where the configuration is kept.
  os::File file = os::File::OpenThroughSymlink(file_name, os::File::Mode::kRead);
  if (!file.is_open()) {
    reporter.console.StartTone(400);
    Report(reporter, "! Cannot find KOBRIM.CFG. Please read the DOCS !",
           "  (looked for " + os::AbsolutePath(file_name) + ")");
    reporter.console.StopTone();
    throw RunEnd{1};
  }
  ReportedConfigMessages messages(reporter, file_name);
  TextReader reader(file);
  ParseConfig(reader, config, messages);
  file.Close();
  CheckInbound(config.settings, messages);
  CheckBadTic(config.settings, messages);
  reporter.console.SetColour(kLightGrey);
  if (!config.settings.log_enabled && reporter.log.is_open()) {
    reporter.log.Close();
    os::DeleteFile(kLogFileName);
  }
  if (!config.settings.inbound_set || config.settings.inbound_dir.empty()) {
    // Without an inbound directory there is nothing sensible to scan: say so and stop rather
    // than look for TIC files in some directory the operator never named (an empty value
    // would mean the root directory).
    ErrorAlert(reporter, 440, "! No INBOUND directory in KOBRIM.CFG. Please read the DOCS !");
    throw RunEnd{1};
  }
}
