#include "filebase/file_list.h"

#include <cstddef>
#include <limits>

#include "base/text_reader.h"
#include "os/os.h"

namespace {

constexpr size_t kNameColumn = 12;  // FILES.BBS: names padded to 12, then one blank
constexpr size_t kMinWidth = 20;
constexpr size_t kMaxWidth = 255;
constexpr size_t kMinText = 10;  // the least room a continuation line leaves for text
constexpr size_t kMaxPrefix = 10;
constexpr size_t kMaxLines = 255;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view WithoutTrailing(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A decimal number from `low` to `high`, blanks around it ignored.
bool ParseCount(std::string_view text, size_t low, size_t high, size_t& value) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // The length test keeps v at 9999 or less, so it cannot overflow; leading zeros count too, so
  // 00079 is refused.
  if (text.empty() || text.size() > 4) return false;
  size_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<size_t>(c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string NotANumber(const char* keyword, const std::string& value, size_t low, size_t high) {
  return std::string(keyword) + " is " + Quote(value) + "; it must be a number from " +
         std::to_string(low) + " to " + std::to_string(high);
}

// What FILES.BBS puts before the description on an entry's first line.
std::string Head(std::string_view name, bool counter) {
  std::string head(name);
  if (head.size() < kNameColumn) head.resize(kNameColumn, ' ');
  head += ' ';
  if (counter) head += "[00] ";
  return head;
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

namespace {

// The layout each FILELISTFOR value stands for, in a list of each format, as that reader takes
// the list in full. FILES.BBS: Synchronet's addfiles takes a continuation line only with "|"
// and a blank before its text, Maximus's file-base compiler one that begins, after blanks, with
// "|" or "+"; WWIV takes blank-indented lines but keeps only 55 characters of the entry line's
// description; Mystic's importer takes a line with its "|" in column 14 (set in its mutil.ini)
// and keeps 50 characters of a line; ENiGMA takes no continuation line at all. DESCRIPT.ION:
// ENiGMA reads a list in the multi-line form only, and only its marked entries; the others
// show the multi-line form's "\n" as it stands, so they get every description on one line.
struct Preset {
  const char* name;
  ListLayout files_bbs;
  ListLayout descript_ion;
};

ListLayout Layout(size_t width, size_t column, const char* prefix, size_t lines,
                  DescriptForm form = DescriptForm::kOneLine) {
  ListLayout l;
  l.width = width;
  l.column = column;
  l.prefix = prefix;
  l.max_lines = lines;
  l.descript_form = form;
  return l;
}

const Preset* FindPreset(std::string_view name) {
  static const Preset kPresets[] = {
      {"SYNCHRONET", Layout(79, 16, "| ", 25), Layout(79, 16, "| ", 25)},
      {"MAXIMUS", Layout(79, 16, "| ", 25), Layout(79, 16, "| ", 25)},
      {"WWIV", Layout(68, 14, "", 25), Layout(68, 14, "", 25)},
      {"ENIGMA", Layout(kMaxWidth, 16, "| ", 1),
       Layout(79, 16, "| ", kMaxLines, DescriptForm::kMarked)},
      {"MYSTIC", Layout(63, 16, "| ", 25), Layout(63, 16, "| ", 25)},
      {"PLAIN", Layout(79, 14, "", 25), Layout(79, 14, "", 25)},
  };
  for (const auto& p : kPresets) {
    if (os::SameIgnoringCase(name, p.name)) return &p;
  }
  return nullptr;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string LayoutFromSettings(const Settings::ListLayoutValues& values, ListFormat format,
                               ListLayout& layout) {
  ListLayout l;
  // The preset first, then every value given: the order of the keywords does not matter.
  std::string base = "the default";
  if (values.for_reader) {
    const Preset* preset = FindPreset(Trimmed(*values.for_reader));
    if (preset == nullptr) {
      return "FILELISTFOR is " + Quote(*values.for_reader) +
             "; it must be SYNCHRONET, MAXIMUS, WWIV, ENIGMA, MYSTIC or PLAIN";
    }
    l = format == ListFormat::kDescriptIon ? preset->descript_ion : preset->files_bbs;
    base = std::string("FILELISTFOR ") + preset->name;
  }
  if (values.width && !ParseCount(*values.width, kMinWidth, kMaxWidth, l.width)) {
    return NotANumber("FILELISTWIDTH", *values.width, kMinWidth, kMaxWidth);
  }
  size_t last_column = l.width - kMinText + 1;
  if (values.column && !ParseCount(*values.column, 2, last_column, l.column)) {
    return NotANumber("FILELISTCOLUMN", *values.column, 2, last_column) + " (FILELISTWIDTH " +
           std::to_string(l.width) + " less " + std::to_string(kMinText - 1) + ")";
  }
  if (l.column > last_column) {
    // A narrower width given with a preset's column: the column moves no further than it may.
    l.column = last_column;
  }
  std::string prefix_name = "the prefix " + Quote(l.prefix) + " of " + base;
  if (values.prefix) {
    l.prefix = *values.prefix;
    prefix_name = "FILELISTPREFIX " + Quote(l.prefix);
    for (char ch : l.prefix) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c < 32 || c == 127) return "FILELISTPREFIX holds a control character";
    }
    if (l.prefix.size() > kMaxPrefix) {
      return "FILELISTPREFIX is " + Quote(l.prefix) + "; it may have at most " +
             std::to_string(kMaxPrefix) + " characters";
    }
  }
  // A continuation line must read back as one: it begins with a blank, or with "|" or "+".
  bool marked = !l.prefix.empty() && (l.prefix[0] == '|' || l.prefix[0] == '+');
  size_t room = l.column - 1;
  if (room < l.prefix.size() || (room == l.prefix.size() && !marked)) {
    return prefix_name + " does not fit before column " + std::to_string(l.column) +
           " with a blank before it (only a prefix beginning with \"|\" or \"+\" may begin "
           "the line)";
  }
  if (values.lines && !ParseCount(*values.lines, 1, kMaxLines, l.max_lines)) {
    return NotANumber("FILELISTLINES", *values.lines, 1, kMaxLines);
  }
  l.counter = l.counter || values.counter;
  // A switch only adds to the form the preset gives.
  if (values.multi_line && l.descript_form == DescriptForm::kOneLine) {
    l.descript_form = DescriptForm::kMultiLine;
  }
  if (values.marker) l.descript_form = DescriptForm::kMarked;
  layout = l;
  return {};
}

std::vector<std::string> ReadLines(TextReader& reader) {
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine(std::numeric_limits<size_t>::max()));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

bool ContinuesEntry(ListFormat format, std::string_view line) {
  if (format != ListFormat::kFilesBbs || line.empty()) return false;
  char c = line[0];
  return c == ' ' || c == '\t' || c == '|' || c == '+';
}

std::string EntryName(ListFormat format, std::string_view line) {
  if (line.empty() || ContinuesEntry(format, line)) return {};
  if (line[0] == '"') {
    size_t close = line.find('"', 1);
    if (close != std::string_view::npos) return std::string(line.substr(1, close - 1));
  }
  // Also reached when an opening quote has no partner; the quote is then part of the name. With no
  // blank in the line, the whole line is taken.
  return std::string(line.substr(0, line.find_first_of(" \t")));
}

std::vector<std::string> WrapText(std::string_view text, size_t first, size_t rest,
                                  size_t max_lines) {
  std::vector<std::string> out;
  if (max_lines == 0 || rest == 0) return out;
  std::string cur;
  size_t limit = first;
  // Ends the line being filled; false once there may be no more.
  auto push = [&] {
    out.push_back(std::move(cur));
    cur.clear();
    limit = rest;
    return out.size() < max_lines;
  };
  // Puts `word`, too long for any line, from the current line on in pieces; false when the
  // lines ran out.
  auto break_up = [&](std::string_view word) {
    // Needs cur.size() <= limit on entry, or the unsigned room would wrap round. With 7 characters
    // in a line of 10 and a word of 14, it takes 3, then 10, and leaves 1 in cur for the next
    // words to join.
    while (cur.size() + word.size() > limit) {
      size_t room = limit - cur.size();
      cur += word.substr(0, room);
      word.remove_prefix(room);
      if (!push()) return false;
    }
    cur += word;
    return true;
  };
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  // Blanks found after the previous word. They are added only when more text joins the same line,
  // so they vanish at a line break and at the end of the text.
  size_t gap = 0;
  while (i < n) {
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = n;
    std::string_view word = text.substr(i, end - i);
    size_t next = end;
    while (next < n && text[next] == ' ') ++next;
    // With first 8 and rest 66, a word of 12 leaves the first line empty and starts the second,
    // while one of 70 puts 8 characters on the first and 62 on the second.
    if (cur.empty() && out.empty()) {
      // The first word: on the first line when it fits there or fits no line at all.
      if (word.size() > limit && word.size() <= rest) {
        if (!push()) return out;
      }
      if (!break_up(word)) return out;
    } else if (cur.size() + gap + word.size() <= limit) {
      cur.append(gap, ' ');
      cur += word;
    } else if (word.size() <= rest) {
      if (!push()) return out;
      cur = std::string(word);
    } else {
      // Longer than a line: it fills what is left of this one (after its blanks) and goes on.
      if (cur.size() + gap < limit) {
        cur.append(gap, ' ');
      } else if (!push()) {
        return out;
      }
      if (!break_up(word)) return out;
    }
    gap = next - end;
    i = next;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::vector<std::string> EntryLines(ListFormat format, const ListLayout& layout,
                                    std::string_view name, std::string_view description) {
  std::string_view desc = WithoutTrailing(description);
  std::string head = Head(name, layout.counter && format == ListFormat::kFilesBbs);
  size_t first = layout.width > head.size() ? layout.width - head.size() : 0;
  size_t rest = layout.width - (layout.column - 1);
  if (format == ListFormat::kDescriptIon) {
    std::string line(name);
    DescriptForm form = layout.descript_form;
    if (desc.empty() && form != DescriptForm::kMarked) return {line};
    std::vector<std::string> texts;
    if (form != DescriptForm::kOneLine) texts = WrapText(desc, first, rest, layout.max_lines);
    line += ' ';
    if (texts.size() <= 1) {
      line += desc;
      if (form == DescriptForm::kMarked) line += "\x04\xC2";
      return {line};
    }
    bool any = false;
    for (const auto& t : texts) {
      if (t.empty()) continue;
      if (any) line += "\\n";
      line += t;
      any = true;
    }
    line += "\x04\xC2";
    return {line};
  }
  std::vector<std::string> texts = WrapText(desc, first, rest, layout.max_lines);
  std::vector<std::string> lines;
  if (texts.empty() || texts[0].empty()) {
    lines.emplace_back(WithoutTrailing(head));
  } else {
    lines.push_back(head + texts[0]);
  }
  std::string lead(layout.column - 1 - layout.prefix.size(), ' ');
  lead += layout.prefix;
  for (size_t k = 1; k < texts.size(); ++k) lines.push_back(lead + texts[k]);
  return lines;
}

FileList::FileList(ListFormat format, std::vector<std::string> lines)
    : format_(format), lines_(std::move(lines)) {
  for (size_t i = 0; i < lines_.size(); ++i) {
    // A continuation line joins the block above whatever that is, so one after an empty line
    // belongs to the empty line and not to an entry further up. At the very top there is no block
    // to join, and it starts one without a name.
    if (!blocks_.empty() && ContinuesEntry(format_, lines_[i])) {
      ++blocks_.back().count;
      continue;
    }
    blocks_.push_back(Block{EntryName(format_, lines_[i]), i, 1, false});
    Index(blocks_.size() - 1);
  }
}

void FileList::Index(size_t block) {
  const std::string& name = blocks_[block].name;
  if (!name.empty()) index_[os::UpperCase(name)].push_back(block);
}

bool FileList::Put(std::string_view name, std::vector<std::string> lines) {
  bool replaced = false;
  auto it = index_.find(os::UpperCase(name));
  if (it != index_.end()) {
    for (size_t b : it->second) {
      // Remove leaves the positions of gone blocks in the index, so only a live block counts as
      // replaced.
      if (!blocks_[b].gone) replaced = true;
      blocks_[b].gone = true;
    }
    it->second.clear();
  }
  // The new lines go behind all existing ones, so the ranges of earlier blocks do not shift; the
  // replaced lines stay in lines_ but are no longer given out.
  size_t first = lines_.size();
  for (auto& line : lines) lines_.push_back(std::move(line));
  blocks_.push_back(Block{std::string(name), first, lines_.size() - first, false});
  Index(blocks_.size() - 1);
  return replaced;
}

std::vector<std::string> FileList::Remove(std::string_view pattern,
                                          const std::function<bool(const std::string&)>& take) {
  std::vector<std::string> removed;
  auto consider = [&](Block& b) {
    // The empty name is ruled out before the wildcard match, so that a pattern such as * does not
    // take blocks without a name.
    if (b.gone || b.name.empty() || !os::MatchesWildcard(pattern, b.name)) return;
    if (take && !take(b.name)) return;
    b.gone = true;
    removed.push_back(b.name);
  };
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    // A plain name matches the entries of that name alone: the index has them.
    auto it = index_.find(os::UpperCase(pattern));
    if (it != index_.end()) {
      for (size_t b : it->second) consider(blocks_[b]);
    }
    return removed;
  }
  for (auto& b : blocks_) consider(b);
  return removed;
}

std::vector<std::string> FileList::Lines() const {
  std::vector<std::string> out;
  for (const auto& b : blocks_) {
    if (b.gone) continue;
    for (size_t k = 0; k < b.count; ++k) out.push_back(lines_[b.first + k]);
  }
  return out;
}

// Gives the same text as JoinLines(Lines()) without copying the lines first. Both passes must skip
// the same blocks, or the reserved size would be off.
std::string FileList::Text() const {
  size_t size = 0;
  for (const auto& b : blocks_) {
    if (b.gone) continue;
    for (size_t k = 0; k < b.count; ++k) size += lines_[b.first + k].size() + 2;
  }
  std::string text;
  text.reserve(size);
  for (const auto& b : blocks_) {
    if (b.gone) continue;
    for (size_t k = 0; k < b.count; ++k) {
      text += lines_[b.first + k];
      text += "\r\n";
    }
  }
  return text;
}
