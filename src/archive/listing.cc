#include "archive/listing.h"

#include "archive/archive_run.h"
#include "base/plain_name.h"
#include "base/text_reader.h"
#include "os/os.h"

namespace {

constexpr size_t kNameField = 12;
constexpr size_t kLastWordLine = 79;

const ListingRow kListingTable[] = {
    {ArchiveType::kZip, "pkunzip.exe", "Unable to find Pkunzip.exe in the PATH.", "@pkunzip -v ",
     true, false, ListingReader::kLastWord, "", ""},
    {ArchiveType::kArj, "Arj.exe", "Unable to find Arj.exe in the PATH.", "@arj l ", true, false,
     ListingReader::kColumn, "------------", "------------"},
    {ArchiveType::kLzh, "lha.exe", "Unable to find Lha.exe in the PATH.", "@lha v ", true, true,
     ListingReader::kColumn, "------------", "------------"},
    {ArchiveType::kArc, "pkunpak.exe", "Unable to find PkunPak.exe in the PATH.", "@PkunPak -v ",
     false, true, ListingReader::kColumn, "--------    ", "----        "},
};

void ReadListing(ArchiveRun& run, const ListingRow& row, std::string& desc_file_name) {
  std::string listing = InWorkDir(run, kListingFile);
  os::File file = os::File::Open(listing, os::File::Mode::kRead);
  TextReader reader(file);
  if (row.reader == ListingReader::kLastWord) {
    ScanLastWordListing(reader, desc_file_name);
  } else {
    ScanColumnListing(reader, row.header, row.footer, desc_file_name);
  }
  file.Close();
  os::DeleteFile(listing);
}

}  // namespace

const std::string& WorkDir(ArchiveRun& run) {
  if (run.work_dir.empty()) {
    // Private directories and temporary files of runs that were killed go first.
    os::RemoveStaleTemporaries("");
    run.work_dir = os::MakeWorkDirectory();
  }
  return run.work_dir;
}

std::string InWorkDir(const ArchiveRun& run, const std::string& name) {
  return run.work_dir.empty() ? name : os::JoinPath(run.work_dir, name);
}

std::string ArchiveArgument(const std::string& archive_path) {
  return os::PathFromWorkDirectory(archive_path);
}

const ListingRow* ListingRowFor(ArchiveType type) {
  for (const auto& row : kListingTable) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

void ListArchive(ArchiveRun& run, const std::string& archive_path) {
  run.desc_file_name.clear();
  run.console.WriteLine(" \xAF Now processing " + archive_path);
  ArchiveType type = DetectArchiveType(archive_path);
  const ListingRow* row = ListingRowFor(type);
  if (row == nullptr) {
    run.console.WriteLine(type == ArchiveType::kUnknown
                              ? "Unknown Compression Type or TEXT file."
                              : "This compression Type is not supported by this program.");
    return;
  }
  // No listing from a missing archiver, and none at all when the archiver left no file: an
  // archive without a readable listing keeps its TIC description, and the run goes on.
  if (!ProduceListing(run, *row, archive_path)) return;
  if (!os::Exists(InWorkDir(run, kListingFile), os::Attr::kFile)) return;
  ReadListing(run, *row, run.desc_file_name);
}

bool ProduceListing(ArchiveRun& run, const ListingRow& row, const std::string& archive_path) {
  Console& console = run.console;
  if (!os::ProgramOnPath(row.program)) {
    console.StartTone(880);
    console.WriteLine(row.missing_line);
    console.StopTone();
    return false;
  }
  const std::string& dir = WorkDir(run);
  // A listing left from before must never be read as this archive's.
  os::DeleteIfExists(InWorkDir(run, kListingFile));
  if (row.type == ArchiveType::kZip) console.WriteLine("Now Running Pkunzip");
  std::string batch_file = InWorkDir(run, kBatchFile);
  {
    os::File batch = os::File::Open(batch_file, os::File::Mode::kCreate);
    // The archive's path is one word of the line, whatever its name holds.
    batch.WriteAll(std::string(row.prefix) + os::BatchWord(ArchiveArgument(archive_path)) + " >" +
                   kListingFile + (row.line_end ? "\r\n" : ""));
    batch.Close();
  }
  console.Flush();
  os::RunBatch(batch_file, dir);
  if (!row.keep_batch) os::DeleteFile(batch_file);
  return true;
}

void ScanColumnListing(TextReader& reader, std::string_view header, std::string_view footer,
                       std::string& desc_file_name) {
  bool found_header = false;
  while (!found_header && !reader.AtEnd()) found_header = reader.ReadLine(kNameField) == header;
  if (!found_header) return;
  while (!reader.AtEnd()) {
    std::string field = reader.ReadLine(kNameField);
    if (field == footer) return;
    NoteDescriptionName(field, desc_file_name);
  }
}

void ScanLastWordListing(TextReader& reader, std::string& desc_file_name) {
  while (reader.SkipBlanks()) {
    std::string line = reader.ReadLine(kLastWordLine);
    // A line without a space is a word of its own.
    size_t space = line.rfind(' ');
    NoteDescriptionName(space == std::string::npos ? line : line.substr(space + 1), desc_file_name);
  }
}

void NoteDescriptionName(std::string_view text, std::string& desc_file_name) {
  // The directory part ends at any of "/", "\" and ":" whatever the platform, and the rest must
  // be a plain name: a listing can never make KoBrim open or delete a file outside the current
  // directory, or put a command into a batch line.
  os::PathParts parts = os::SplitPath(text, true);
  if (parts.ext != ".DIZ" && parts.ext != ".SDI") return;
  std::string name = parts.name + parts.ext;
  // A member named only ".DIZ" would be extracted as a hidden file that no search finds.
  if (!parts.name.empty() && IsPlainName(name)) desc_file_name = name;
}
