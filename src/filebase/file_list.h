// The per-directory file lists a BBS reads: FILES.BBS (the name, blanks to column 14, the
// description, word-wrapped onto continuation lines; a line beginning with a blank, a tab, "|"
// or "+" continues the entry above, whatever follows) and DESCRIPT.ION (the name, one blank, the
// description, one line per file). Pure text handling: the lines of a list in, the changed lines
// out, every byte of a description and every line the utility does not change kept as it is.
#ifndef KOBRIM_FILEBASE_FILE_LIST_H_
#define KOBRIM_FILEBASE_FILE_LIST_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/settings.h"

class TextReader;

enum class ListFormat { kFilesBbs, kDescriptIon };

// "FILES.BBS" or "DESCRIPT.ION".
const char* ListFileName(ListFormat format);
// The format a FILELIST value names: "FILES.BBS" (also when empty) or "DESCRIPT.ION", in any
// letter case. False for any other value.
bool ParseListFormat(std::string_view value, ListFormat& format);
// True when `name` is the name of a file list of either format (ignoring case).
bool IsFileListName(std::string_view name);

// The forms of a DESCRIPT.ION entry: the description on one line; a description that wraps
// onto more than one line (as FILES.BBS wraps it) with its lines joined by the two characters
// "\n" and the bytes 0x04 0xC2 at the end of the line, the multi-line form file managers write;
// or that form for every entry, also one of a single line, for readers that take no other.
enum class DescriptForm { kOneLine, kMultiLine, kMarked };

// How new entries are written. FILES.BBS: the name padded with blanks to 12 characters (a
// longer name is followed by one blank), one blank, "[00] " with `counter`, then the
// description word-wrapped so that no line is longer than `width`; each further line holds
// blanks, `prefix` and the text from `column` on (columns count from 1). At most `max_lines`
// lines; the rest of a longer description is dropped. DESCRIPT.ION: the name, one blank and the
// description, in `descript_form`. The defaults are the layout that most readers take in full:
// continuation lines with a "|" and a blank before their text, and no more of a line than the
// reader that keeps the least of one keeps (55 characters of text).
struct ListLayout {
  size_t width = 68;
  size_t column = 16;
  std::string prefix = "| ";
  size_t max_lines = 25;
  bool counter = false;
  DescriptForm descript_form = DescriptForm::kOneLine;
};

// The layout the configuration's values ask for in a list of `format`: the preset FILELISTFOR
// names (the defaults without it), refined by each separate value given, wherever it stands;
// "" when they are all usable, else what is wrong, naming the keyword and the allowed values.
std::string LayoutFromSettings(const Settings::ListLayoutValues& values, ListFormat format,
                               ListLayout& layout);

// The lines of a DOS text (a CR, an LF or CR LF ends a line, a Ctrl-Z ends the data), without
// their line ends.
std::vector<std::string> ReadLines(TextReader& reader);
// The lines joined, each followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// True when `line` continues the entry above it (FILES.BBS only).
bool ContinuesEntry(ListFormat format, std::string_view line);
// The file name an entry line begins with (without the quotes DESCRIPT.ION puts around a name
// with blanks); "" for a line that is no entry (empty, or continuing the entry above).
std::string EntryName(ListFormat format, std::string_view line);

// `text` (blanks separate its words; runs of blanks between two words on one line are kept)
// cut into lines of at most `first` characters for the first line and `rest` for the others,
// at most `max_lines` of them. A word longer than `rest` is broken; nothing else is. No line
// begins or ends with a blank; the first is "" when no word fits on it.
std::vector<std::string> WrapText(std::string_view text, size_t first, size_t rest,
                                  size_t max_lines);

// The lines of the entry for file `name` with `description` (trailing blanks dropped).
std::vector<std::string> EntryLines(ListFormat format, const ListLayout& layout,
                                    std::string_view name, std::string_view description);

// A file list read once, with its entries indexed by name (ignoring case), changed in memory
// and written once. An entry is a line naming a file with the lines continuing it; every other
// line (a header, a separator, an empty line, a comment) stays where it is, byte for byte, and
// so do the entries that are not changed.
class FileList {
 public:
  FileList(ListFormat format, std::vector<std::string> lines);

  // Puts the entry `lines` for `name` at the end, in place of every entry of the same name
  // (ignoring case), which goes with its continuation lines. True when one was replaced.
  bool Put(std::string_view name, std::vector<std::string> lines);
  // Removes every entry whose name matches the DOS wildcard `pattern` (ignoring case) and for
  // whose name `take` (when given) is true, with the lines continuing it. Returns the names of
  // the removed entries, in list order.
  std::vector<std::string> Remove(std::string_view pattern,
                                  const std::function<bool(const std::string&)>& take = nullptr);
  // The lines as they now stand.
  std::vector<std::string> Lines() const;
  // The text to write: every line followed by CR LF.
  std::string Text() const;

 private:
  // Lines [first, first + count) of lines_; `name` is "" for a line that is no entry.
  struct Block {
    std::string name;
    size_t first;
    size_t count;
    bool gone;
  };
  void Index(size_t block);

  ListFormat format_;
  std::vector<std::string> lines_;
  std::vector<Block> blocks_;
  // The blocks of each entry name, upper-cased; a block that is gone is passed over.
  std::unordered_map<std::string, std::vector<size_t>> index_;
};

#endif  // KOBRIM_FILEBASE_FILE_LIST_H_
