#include "archive/description.h"

#include "archive/archive_run.h"
#include "archive/archive_type.h"
#include "archive/listing.h"
#include "base/quoted.h"
#include "base/text_reader.h"
#include "os/os.h"
#include "report/report.h"

namespace {

// One row of the ExtractionTable.
struct ExtractionRow {
  ArchiveType type;
  const char* batch_file;
  const char* prefix;
};

const ExtractionRow kExtractionTable[] = {
    {ArchiveType::kZip, kZipBatchFile, "@pkunzip.exe /o "},
    {ArchiveType::kArj, kBatchFile, "@arj e "},
    {ArchiveType::kLzh, kBatchFile, "@lha e "},
    {ArchiveType::kArc, kBatchFile, "@pkunpak "},
};

const ExtractionRow* ExtractionRowFor(ArchiveType type) {
  for (const auto& row : kExtractionTable) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

}  // namespace

bool ExtractDescriptionFile(ArchiveRun& run, const std::string& archive_path,
                            const std::string& member) {
  Console& console = run.console;
  const std::string& dir = WorkDir(run);
  // A file of the member's name left from before must never be taken for this archive's
  // description, also when nothing is extracted below.
  os::DeleteIfExists(InWorkDir(run, member));
  if (!os::Exists(archive_path, os::Attr::kFile)) {
    console.WriteLine("! ERROR " + archive_path + " not found!");
    return false;
  }
  console.WriteLine(" \xAF  Now extracting " + archive_path);
  const ExtractionRow* row = ExtractionRowFor(DetectArchiveType(archive_path));
  if (row == nullptr) {
    console.WriteLine("That file type is not supported by this program.");
    return false;
  }
  std::string batch_file = InWorkDir(run, row->batch_file);
  {
    os::File batch = os::File::Open(batch_file, os::File::Mode::kCreate);
    // The archive's path and the member's name are one word each, whatever they hold.
    batch.WriteAll(std::string(row->prefix) + os::BatchWord(ArchiveArgument(archive_path)) + " " +
                   os::BatchWord(member) + "\r\n");
    batch.Close();
  }
  console.Flush();
  int exit_code = 0;
  os::RunBatch(batch_file, dir, &exit_code);
  os::DeleteFile(batch_file);
  // Refused on purpose only when nothing of that name came out: another archiver may use the
  // same exit code for something else and still have extracted it.
  return exit_code == kMemberTooLarge && os::SearchDirList(member, dir).empty();
}

bool FindDescriptionFile(ArchiveRun& run, const std::string& inbound, const std::string& file_name,
                         std::string& desc_path) {
  if (!run.settings.use_diz) return false;
  // The archivers see the name as it is on disk: they do not look past the case of a name.
  std::string archive_path = os::JoinPath(inbound, file_name);
  std::string on_disk = os::Resolve(archive_path, os::Attr::kFile);
  if (!on_disk.empty()) archive_path = on_disk;

  ListArchive(run, archive_path);
  if (run.desc_file_name.empty()) return false;
  desc_path = run.desc_file_name;
  if (ExtractDescriptionFile(run, archive_path, run.desc_file_name)) {
    // A member too large to be a description is no description file that cannot be found: the
    // file keeps its TIC description, and the archives after it are still looked into.
    Report(run, "! " + Shown(run.desc_file_name) + " in " + Shown(file_name) +
                    " is larger than 64 KiB: the TIC description is used");
    return false;
  }
  const std::string& dir = WorkDir(run);
  std::string found = os::SearchDirList(run.desc_file_name, dir);
  if (!found.empty()) {
    // The bare name, as found (ignoring case) in the private directory.
    desc_path = found.substr(found.rfind(os::Separator()) + 1);
    Report(run, "! Using " + Shown(desc_path) + " for description of " + Shown(file_name));
  }
  return true;
}

void ReadDescriptionLines(ArchiveRun& run, const std::string& name, DescLines& lines) {
  lines.clear();
  os::PathParts parts = os::SplitPath(name);
  std::string bare = parts.name + parts.ext;
  // Where the archiver extracted it: the run's private directory (the current directory while
  // there is none).
  std::string here = run.work_dir.empty() ? "." : run.work_dir;
  std::string found = os::SearchDirList(bare, here);
  if (found.empty() && !parts.dir.empty()) found = os::SearchDirList(bare, parts.dir);
  if (found.empty()) {
    Report(run, "! " + Shown(name) + " not found!");
    run.settings.use_diz = false;
    return;
  }
  os::File file = os::File::Open(found, os::File::Mode::kRead);
  TextReader reader(file);
  lines = ReadDescriptionText(reader);
  file.Close();
  os::DeleteFile(found);
}

DescLines ReadDescriptionText(TextReader& reader) {
  DescLines lines;
  while (lines.size() < kMaxDescLines && reader.SkipBlanks()) {
    lines.push_back(reader.ReadLine(kDescLineLength));
  }
  return lines;
}
