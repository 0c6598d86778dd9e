// The per-directory file lists a BBS reads: FILES.BBS (the name, blanks to column 14, the
// description; lines beginning with a blank, a tab, "|" or "+" continue the entry above) and
// DESCRIPT.ION (the name, one blank, the description). Pure text handling: the lines of a list
// in, the changed lines out, every byte of a description kept as it is.
#ifndef KOBRIM_FILEBASE_FILE_LIST_H_
#define KOBRIM_FILEBASE_FILE_LIST_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TextReader;

enum class ListFormat { kFilesBbs, kDescriptIon };

// "FILES.BBS" or "DESCRIPT.ION".
const char* ListFileName(ListFormat format);
// The format a FILELIST value names: "FILES.BBS" (also when empty) or "DESCRIPT.ION", in any
// letter case. False for any other value.
bool ParseListFormat(std::string_view value, ListFormat& format);
// True when `name` is the name of a file list of either format (ignoring case).
bool IsFileListName(std::string_view name);

// The lines of a DOS text (a CR, an LF or CR LF ends a line, a Ctrl-Z ends the data), without
// their line ends.
std::vector<std::string> ReadLines(TextReader& reader);
// The lines joined, each followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// The file name an entry line begins with (without the quotes DESCRIPT.ION puts around a name
// with blanks); "" for a line that is no entry (empty, or continuing the entry above).
std::string EntryName(ListFormat format, std::string_view line);
// The entry line for file `name` with `description`.
std::string EntryLine(ListFormat format, std::string_view name, std::string_view description);

// Removes every entry whose name matches the DOS wildcard `pattern` (ignoring case), with the
// lines continuing it, except the entries for whose name `spare` (when given) is true. Returns
// the names of the removed entries.
std::vector<std::string> RemoveEntries(
    ListFormat format, std::vector<std::string>& lines, std::string_view pattern,
    const std::function<bool(const std::string&)>& spare = nullptr);
// Puts the entry for `name` at the end, in place of any entry of the same name (ignoring case).
// True when such an entry was replaced.
bool PutEntry(ListFormat format, std::vector<std::string>& lines, std::string_view name,
              std::string_view description);

#endif  // KOBRIM_FILEBASE_FILE_LIST_H_
