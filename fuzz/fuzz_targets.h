// The bodies of the fuzz targets, shared by the libFuzzer entry points beside this file and by
// the unit test that replays the kept inputs (tests/reliability/fuzz_regressions_test.cc). Each
// target feeds raw bytes to one reader of outside input, from memory, and checks what must hold
// for any input; it returns "" when all of it held, else what broke. The ZIP adapter's reader
// (zip_target.h) is among them where KOBRIM_FUZZ_ZIP is defined. Crashes, hangs and
// sanitizer reports are what running the targets finds beyond that.
#ifndef KOBRIM_FUZZ_FUZZ_TARGETS_H_
#define KOBRIM_FUZZ_FUZZ_TARGETS_H_

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_type.h"
#include "archive/description.h"
#include "archive/listing.h"
#include "base/fatal.h"
#include "base/plain_name.h"
#include "base/text_reader.h"
#include "config/config_reader.h"
#include "filebase/file_list.h"
#include "os/os.h"
#include "report/console.h"
#include "run/run_state.h"
#include "tic/tic_reader.h"

#ifdef KOBRIM_FUZZ_ZIP
#include "zip_target.h"
#endif

namespace fuzz_targets {

// A console whose output goes nowhere: no terminal, no colours, nothing written.
inline Console& QuietConsole() {
  static Console console(Console::Options{}, [](std::string_view) {});
  return console;
}

// True when `text` holds a character that would end or split a line of a list file or the log.
inline bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n\x1a") != std::string_view::npos;
}

// The configuration reader. Malformed area numbers are the only fatal errors it may raise. AREA
// entries look their directories up (read only), so inputs naming real directories add areas.
inline std::string Config(std::string_view data) {
  RunState run(QuietConsole());
  TextReader reader(data);
  try {
    ReportedConfigMessages messages(run, run.config_file_name);
    ParseConfig(reader, run, messages);
  } catch (const FatalError& e) {
    if (e.code() == os::kInvalidNumber || e.code() == os::kRangeError) return "";
    return "unexpected runtime error " + std::to_string(e.code()) + " at " + e.location();
  }
  if (run.areas.size() > kMaxAreas) return "more than 255 areas";
  if (run.settings.inbound_dir.size() > 255) return "INBOUND value longer than a line";
  if (HasLineBreak(run.settings.inbound_dir)) return "line break in the INBOUND value";
  for (const auto& area : run.areas) {
    if (area.tag.size() > kTagLength) return "tag longer than 10: " + area.tag;
    if (area.title.size() > kTitleLength) return "title longer than 35: " + area.title;
    if (area.path.size() > 255) return "area directory longer than a line";
    if (HasLineBreak(area.tag) || HasLineBreak(area.title) || HasLineBreak(area.path)) {
      return "line break in an area field";
    }
    for (char c : area.tag) {
      if (c >= 'a' && c <= 'z') return "tag not upper-cased: " + area.tag;
    }
  }
  return "";
}

// The TIC reader, against a small fixed area table with both kinds of wildcard tag.
inline std::string Tic(std::string_view data) {
  RunState run(QuietConsole());
  for (const char* tag : {"FILES", "FOO*", "BAR$", "X"}) {
    AreaRecord area = AreaRecord::FromTagLine(tag);
    area.path = "areas";
    run.areas.push_back(area);
  }
  TextReader reader(data);
  TicRecord r;
  ReadTicText(run, "FUZZ.TIC", reader, r);
  // A File value is kept whole up to kMaxFileValue, so that a name too long to place is refused
  // as such instead of being cut into another name.
  if (r.area_tag.size() > 255 || r.desc.size() > 255 || r.file_name.size() > kMaxFileValue) {
    return "a field longer than a line";
  }
  if (HasLineBreak(r.area_tag) || HasLineBreak(r.desc) || HasLineBreak(r.file_name)) {
    return "line break in a field";
  }
  // A TIC file without a Desc line is described by its LDesc lines.
  if (r.complete != (r.area_seen && r.file_seen && (r.desc_seen || !r.ldesc.empty()))) {
    return "Complete disagrees";
  }
  if (r.area_found && (r.area >= run.areas.size() || !run.areas[r.area].used)) {
    return "found area not marked used";
  }
  if ((r.area_found || r.abandoned) && !r.area_seen) return "area flags without an Area line";
  if (r.has_replaces != r.replace.has_value()) return "Replaces flag disagrees";
  if (r.has_replaces) {
    const std::string& old = r.replace->file_name;
    if (!run.replacements_requested) return "Replaces not noted for the pass";
    if (old.size() > kMaxFileValue) return "Replaces value longer than a File value";
    if (HasLineBreak(old)) return "line break in the Replaces value";
    if (IsPlainName(old, true) && old.find_first_of("/\\: ") != std::string::npos) {
      return "unsafe Replaces value counted as plain: " + old;
    }
  }
  if (IsPlainName(r.file_name) &&
      (r.file_name == "." || r.file_name == ".." ||
       r.file_name.find_first_of("/\\:*? \t<>|\"") != std::string::npos)) {
    return "unsafe File value counted as plain: " + r.file_name;
  }
  return "";
}

// The archive type of the first five bytes.
inline std::string ArchiveTypeOfFirstBytes(std::string_view data) {
  if (data.size() < 5) return "";
  unsigned char bytes[5];
  std::memcpy(bytes, data.data(), 5);
  ArchiveType type = ArchiveTypeOfBytes(bytes);
  if (type > ArchiveType::kUnknown) return "type out of range";
  if (std::memcmp(bytes, "PK\x03\x04", 4) == 0 && type != ArchiveType::kZip) return "ZIP missed";
  std::string ext = ArchiveExtension(type);
  if (!ext.empty() && ext.size() != 4) return "extension not four characters";
  return "";
}

// The description-file reader.
inline std::string Description(std::string_view data) {
  TextReader reader(data);
  DescLines lines = ReadDescriptionText(reader);
  if (lines.size() > kMaxDescLines) return "more than 25 description lines";
  for (const auto& line : lines) {
    if (line.size() > kDescLineLength) return "description line longer than 80";
    if (HasLineBreak(line)) return "line break in a description line";
    if (line.empty() || static_cast<unsigned char>(line[0]) <= 32) {
      return "description line starting with a blank";
    }
  }
  return "";
}

// What a description member name noted from a listing must be: empty, or a plain 8.3 name
// ending in ".DIZ" or ".SDI", with a base name and no directory part.
inline std::string CheckDescriptionName(const std::string& name) {
  if (name.empty()) return "";
  if (name.size() < 5 || name.size() > 12) return "description name of odd length: " + name;
  std::string ext = name.substr(name.size() - 4);
  if (ext != ".DIZ" && ext != ".SDI") return "not a description name: " + name;
  if (name.find('.') != name.size() - 4) return "description name with two dots: " + name;
  if (!IsPlainName(name)) return "unsafe description name: " + name;
  return "";
}

// The column reader, with the separators of ARJ and LHA (first byte even) or of PKUNPAK.
inline std::string ColumnListing(std::string_view data) {
  if (data.empty()) return "";
  const ListingRow* row = ListingRowFor(data[0] % 2 == 0 ? ArchiveType::kArj : ArchiveType::kArc);
  TextReader reader(data.substr(1));
  std::string name;
  ScanColumnListing(reader, row->header, row->footer, name);
  return CheckDescriptionName(name);
}

// The PKUNZIP reader.
inline std::string LastWordListing(std::string_view data) {
  TextReader reader(data);
  std::string name;
  ScanLastWordListing(reader, name);
  return CheckDescriptionName(name);
}

// The choice of a description member from one listed name; an unusable name keeps the one
// noted before.
inline std::string DescriptionName(std::string_view data) {
  std::string name;
  NoteDescriptionName(data, name);
  if (std::string broken = CheckDescriptionName(name); !broken.empty()) return broken;
  std::string kept = "KEPT.DIZ";
  NoteDescriptionName(data, kept);
  if (name.empty() ? kept != "KEPT.DIZ" : kept != name) return "earlier name not kept: " + kept;
  return "";
}

// The file lists of the file-base utility. The first line is the description of a new entry
// (a list file line's description, from outside), the first byte picks a layout, the rest is
// an existing FILES.BBS or DESCRIPT.ION. What the entry is written as must keep to its layout
// and read back as one entry; putting it into the list must keep every other line as it was.
inline std::string FileListEntry(std::string_view data) {
  if (data.empty()) return "";
  unsigned char pick = static_cast<unsigned char>(data[0]);
  data.remove_prefix(1);
  ListLayout layout;
  layout.width = 20 + pick % 64;
  layout.column = 2 + (pick / 4) % (layout.width - 10);
  layout.prefix = (pick & 0x40) ? "|" : (pick & 0x04) ? "| " : "";
  if (layout.column - 1 < layout.prefix.size() + 1) layout.prefix.clear();
  layout.max_lines = 1 + pick % 30;
  layout.counter = (pick & 0x80) != 0;
  layout.descript_form = !(pick & 0x20)  ? DescriptForm::kOneLine
                         : (pick & 0x02) ? DescriptForm::kMarked
                                         : DescriptForm::kMultiLine;
  ListFormat format = (pick & 0x10) ? ListFormat::kDescriptIon : ListFormat::kFilesBbs;
  TextReader reader(data);
  std::vector<std::string> lines = ReadLines(reader);
  std::string description = lines.empty() ? std::string() : lines[0];
  std::vector<std::string> existing(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
  const std::string name = (pick & 8) ? "A-NAME-LONGER-THAN-TWELVE.ZIP" : "FUZZ.ZIP";
  std::vector<std::string> entry = EntryLines(format, layout, name, description);
  if (entry.empty()) return "no entry line";
  if (format == ListFormat::kDescriptIon && entry.size() != 1) {
    return "DESCRIPT.ION entry of several lines";
  }
  if (format == ListFormat::kDescriptIon && layout.descript_form == DescriptForm::kMarked &&
      entry[0].substr(entry[0].size() < 2 ? 0 : entry[0].size() - 2) != "\x04\xC2") {
    return "a DESCRIPT.ION entry without the multi-line marker";
  }
  if (entry.size() > layout.max_lines) return "more lines than FILELISTLINES";
  for (size_t i = 0; i < entry.size(); ++i) {
    const std::string& l = entry[i];
    if (HasLineBreak(l)) return "line break in an entry line";
    if (format == ListFormat::kFilesBbs) {
      if (l.size() > layout.width && !(i == 0 && l.size() <= name.size() + 6)) {
        return "entry line longer than FILELISTWIDTH: " + l;
      }
      if (!l.empty() && l.back() == ' ') return "trailing blank";
      if ((i == 0) == ContinuesEntry(format, l)) return "continuation lines misplaced";
    }
  }
  if (EntryName(format, entry[0]) != name) return "entry does not name its file";
  FileList list(format, existing);
  if (list.Text() != JoinLines(existing)) return "an unchanged list is not written as read";
  // The entry goes in; the lines that are no entry of that name stay, in their order.
  list.Put(name, entry);
  std::vector<std::string> after = list.Lines();
  if (after.size() < entry.size() ||
      !std::equal(entry.begin(), entry.end(), after.end() - static_cast<long>(entry.size()))) {
    return "the new entry is not at the end";
  }
  size_t k = 0;
  for (const auto& l : existing) {
    if (k < after.size() && after[k] == l) ++k;
  }
  if (k + entry.size() < after.size()) return "lines appeared that were not there";
  if (list.Remove(name) != std::vector<std::string>{name}) return "the new entry is not found";
  return "";
}

struct Target {
  const char* name;  // the directory name under fuzz/corpus/ and fuzz/regressions/
  std::string (*run)(std::string_view data);
};

// Every target, by the name of its corpus directory.
inline const Target kTargets[] = {
    {"config", Config},
    {"tic", Tic},
    {"archive_type", ArchiveTypeOfFirstBytes},
    {"description", Description},
    {"column_listing", ColumnListing},
    {"last_word_listing", LastWordListing},
    {"description_name", DescriptionName},
    {"file_list", FileListEntry},
#ifdef KOBRIM_FUZZ_ZIP
    {"zip_archive", ZipArchive},
#endif
};

}  // namespace fuzz_targets

#endif  // KOBRIM_FUZZ_FUZZ_TARGETS_H_
