// What a TIC file, a request from another system, may ask for: which file it may deliver, which
// older files it may have replaced, and whether the file it names is the one it announces.
#ifndef KOBRIM_TIC_TIC_BOUNDS_H_
#define KOBRIM_TIC_TIC_BOUNDS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TicRun;
struct WorkingDirs;
namespace os {
class File;
}

// True when no TIC file may deliver a file named `name` (a plain name) into the area at
// `area_position` of the area table, ignoring
// case: another TIC file (*.TIC); mail (*.PKT, and the day-of-week bundles, whose extension is
// MO, TU, WE, TH, FR, SA or SU and one digit or letter); KoBrim's own files (its log, its
// configuration, Files.$$$, vormid.bat, vormid21.bat, null); the file lists that file-base
// utilities keep in area directories (FILES.BBS, DESCRIPT.ION); and a configured area's list
// file (and its kept-lines file) when the inbound directory or the area's directory is the
// working directory.
bool IsReservedDelivery(const TicRun& run, WorkingDirs& dirs, size_t area_position,
                        std::string_view name);
// What of the above `name` is ("a TIC file", "mail", "a file of KoBrim's", "a file list", "a list
// file of KoBrim's"), or "" when it is none of them. A replacement never reaches such a file
// either, in any area and whatever the pattern.
std::string ReservedKind(const TicRun& run, WorkingDirs& dirs, size_t area_position,
                         std::string_view name);

// The file beside the list file `list_name` in the working directory that keeps the lines
// KoBrim would not hand on (a last line found without its line end): "<list name>.kept-lines",
// longer than any tag, so never another area's list file.
std::string KeptLinesName(std::string_view list_name);

// True when a Replaces value may be acted on: a plain name (DOS wildcards allowed) that does not
// begin with "-", with at least three characters before its first wildcard (NODELIST.*,
// FSX*.ZIP; not *, *.*, ?* or *.ZIP).
bool IsAllowedReplace(std::string_view value);

// A Crc value: one to eight hexadecimal digits (either case), blanks around them ignored.
std::optional<uint32_t> ParseCrc(std::string_view text);
// A Size value: decimal digits, blanks around them ignored, at most 18 digits.
std::optional<int64_t> ParseSize(std::string_view text);

// How a delivered file compares with what its TIC file announced.
enum class Arrival { kAsAnnounced, kSizeDiffers, kCrcDiffers };
// Compares the open file, as it was when opened, with the size and CRC-32 announced (either may
// be absent); the size is compared first, and the file is read only when a CRC is announced,
// without moving its position. Fatal when the file cannot be read.
Arrival CheckArrival(os::File& file, std::optional<int64_t> size, std::optional<uint32_t> crc);

#endif  // KOBRIM_TIC_TIC_BOUNDS_H_
