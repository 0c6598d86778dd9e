// Descriptions taken from a description member (FILE_ID.DIZ, *.SDI) inside a delivered archive.
#ifndef KOBRIM_ARCHIVE_DESCRIPTION_H_
#define KOBRIM_ARCHIVE_DESCRIPTION_H_

#include <string>
#include <vector>

struct ArchiveRun;
class TextReader;

constexpr size_t kMaxDescLines = 25;
constexpr size_t kDescLineLength = 80;

using DescLines = std::vector<std::string>;

// With use_diz on: lists the archive "<inbound>/<file_name>", and when it names a description
// member extracts it into the current directory, sets `desc_path` to its name (as found, when
// found) and reports its use. True when the listing named one (extracted or not), except that a
// member the archiver refused as too large is reported and gives false: the TIC file's
// description is used, and use_diz stays on. With use_diz off: false at once, nothing touched.
bool FindDescriptionFile(ArchiveRun& run, const std::string& inbound, const std::string& file_name,
                         std::string& desc_path);
// Has the archiver of the archive's type extract `member` into the current directory, through
// vormid21.bat for ZIP and vormid.bat for the others (deleted afterwards). Any file of the
// member's name there is deleted first. Console only. True when the archiver refused the
// member on purpose as too large to be a description (the adapters' exit code 4: larger than
// 64 KiB) and nothing of it was extracted; the archiver's outcome is looked at for nothing else.
bool ExtractDescriptionFile(ArchiveRun& run, const std::string& archive_path,
                            const std::string& member);

// The exit code with which the archiver adapters refuse a member larger than 64 KiB.
constexpr int kMemberTooLarge = 4;
// Reads up to 25 lines of the description file `name` into `lines` and deletes the file. When
// the file is missing: reports it and switches use_diz off; `lines` is left empty.
void ReadDescriptionLines(ArchiveRun& run, const std::string& name, DescLines& lines);
// The description lines of the text of `reader`: its first 25 non-blank lines without their
// leading blanks, each cut to 80 characters.
DescLines ReadDescriptionText(TextReader& reader);

#endif  // KOBRIM_ARCHIVE_DESCRIPTION_H_
