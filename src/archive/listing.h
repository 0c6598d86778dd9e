// Listing a delivered archive with its outside archiver to find the name of its description
// member (FILE_ID.DIZ, *.SDI), and the readers of the archivers' listings.
#ifndef KOBRIM_ARCHIVE_LISTING_H_
#define KOBRIM_ARCHIVE_LISTING_H_

#include <string>
#include <string_view>

#include "archive/archive_type.h"

struct ArchiveRun;
class TextReader;

// The temporary files of the listing and the extraction, in the run's private directory.
constexpr const char kListingFile[] = "Files.$$$";
constexpr const char kBatchFile[] = "vormid.bat";
constexpr const char kZipBatchFile[] = "vormid21.bat";

// The run's private directory, in which the archivers run and the batch files, the listing and
// the extracted description file lie: nothing they write can hit a delivered file, a TIC file
// or anything else of the current directory, whatever it is. Made at the first call (after
// removing those of runs that are gone); removed by the exit procedure.
const std::string& WorkDir(ArchiveRun& run);
// `name` in the run's private directory, or in the current directory while there is none.
std::string InWorkDir(const ArchiveRun& run, const std::string& name);
// The archive's path as written into a batch line: as the archiver, running in the private
// directory, reaches it.
std::string ArchiveArgument(const std::string& archive_path);

// Which reader a listing is read with.
enum class ListingReader { kLastWord, kColumn };

// One row of the ListingTable: how the archiver of one archive type is found, run and read.
struct ListingRow {
  ArchiveType type;
  const char* program;       // the program file looked for on PATH
  const char* missing_line;  // the console line when it is not found
  const char* prefix;        // the batch line up to the archive path
  bool line_end;             // the batch line ends with CR LF
  bool keep_batch;           // vormid.bat stays after the run
  ListingReader reader;
  const char* header;  // separators of the column reader (12 characters each)
  const char* footer;
};

// The ListingTable row of `type`, or nullptr for TypeFE, Zoo and Unknown.
const ListingRow* ListingRowFor(ArchiveType type);

// Empties run.desc_file_name, lists the archive at `archive_path` and leaves the name of its
// last description member there. Console only; nothing is logged.
void ListArchive(ArchiveRun& run, const std::string& archive_path);

// Runs the row's archiver through vormid.bat with its listing sent to Files.$$$ (any older
// Files.$$$ removed first), both in the run's private directory. False, after the 880 Hz line, when
// the archiver is not found.
bool ProduceListing(ArchiveRun& run, const ListingRow& row, const std::string& archive_path);

// The ARJ, LHA and PKUNPAK reader: the 12-character name fields of the lines between the first
// line whose field is `header` and the next whose field is `footer` (or the end of the data).
void ScanColumnListing(TextReader& reader, std::string_view header, std::string_view footer,
                       std::string& desc_file_name);
// The PKUNZIP reader: the last word of every non-blank line (its first 79 characters after its
// leading blanks).
void ScanLastWordListing(TextReader& reader, std::string& desc_file_name);

// Sets `desc_file_name` to the 8.3 name of `text` without its directory part (which ends at the
// last "/", "\" or ":") when its extension is exactly ".DIZ" or ".SDI" and the name is plain.
void NoteDescriptionName(std::string_view text, std::string& desc_file_name);

#endif  // KOBRIM_ARCHIVE_LISTING_H_
