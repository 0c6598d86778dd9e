#include "tic/process_tic.h"

#include "archive/archive_type.h"
#include "archive/description.h"
#include "os/os.h"
#include "run/plain_name.h"
#include "run/report.h"
#include "run/run_state.h"
#include "tic/tic_reader.h"
#include "tic/transfer.h"

std::string NameWithExtension(const std::string& file_name, const std::string& extension) {
  if (extension.empty()) return file_name;
  size_t dot = file_name.rfind('.');
  return (dot == std::string::npos ? file_name : file_name.substr(0, dot)) + extension;
}

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string ListLine(const std::string& stored_name, const TicRecord& tic, bool desc_from_file,
                     const DescLines& lines) {
  std::string line = stored_name + " ";
  if (desc_from_file) {
    for (const auto& l : lines) line += l + " ";
    line += " ";
  } else {
    line += tic.desc;
  }
  return line + "\r\n";
}

}  // namespace

void ProcessTic(RunState& run, const std::string& name) {
  Console& console = run.console;
  const Settings& s = run.settings;
  console.EmptyLine();
  // A queued TIC file can be gone by its turn: an earlier TIC file of this run may have
  // delivered it as its own file and moved it into an area. That is doubtful input, not a
  // reason to stop every later TIC file of the run.
  TicRecord tic;
  if (!ReadTic(run, name, tic)) {
    Report(run, "? " + name + " is no longer in " + s.inbound_dir + " ?");
    return;
  }
  bool desc_from_file = false;
  if (!tic.complete || !tic.area_found) return;

  // A File value is used only as a plain name: it must never reach outside the inbound and
  // area directories or into a command line. Trailing blanks are no part of a DOS name.
  tic.file_name = WithoutTrailingBlanks(tic.file_name);
  if (tic.has_replaces) tic.replace->file_name = WithoutTrailingBlanks(tic.replace->file_name);
  if (!IsPlainName(tic.file_name)) {
    Report(run, "? " + name + " names unsafe file " + tic.file_name + " ?");
    return;
  }
  AreaRecord& area = run.areas[tic.area];

  console.WriteLine(name + " uses area " + tic.area_tag);
  console.WriteLine("FileName: " + os::JoinPath(s.inbound_dir, tic.file_name));
  console.WriteLine("Description: " + tic.desc);

  bool replace_ok = false;
  if (tic.has_replaces) {
    replace_ok = IsPlainName(tic.replace->file_name, true);
    if (!replace_ok) {
      Report(run, "? " + name + " replaces unsafe name " + tic.replace->file_name + " ?");
    }
  }

  std::string source = os::Resolve(os::JoinPath(s.inbound_dir, tic.file_name), os::Attr::kArchive);
  if (source.empty()) {
    // The file may still be arriving: the TIC file stays for the next run, and nothing it
    // replaces is removed.
    tic.abandoned = true;
    ErrorAlert(run, 440, "! Cannot find file " + tic.file_name + " in " + s.inbound_dir + " !");
    return;
  }

  std::string desc_path;
  DescLines lines;
  if (FindDescriptionFile(run, s.inbound_dir, tic.file_name, desc_path)) {
    desc_from_file = true;
    ReadDescriptionLines(run, desc_path, lines);
  }

  std::string stored_name = tic.file_name;
  if (s.rename_to_arc_type) {
    stored_name = NameWithExtension(tic.file_name, ArchiveExtension(DetectArchiveType(source)));
  }

  std::string dest = os::JoinPath(area.path, stored_name);
  TransferFile(run, source, dest);
  // Only now, with the file in its area, may the TIC file go and the old file be replaced. A
  // TIC file that announced itself as the delivered file has already been moved (or is the
  // stored file itself, when the area is the inbound directory) and is left alone.
  std::string tic_path = os::JoinPath(s.inbound_dir, name);
  if (s.kill_tic && !os::SameFile(tic_path, dest)) os::DeleteIfExists(tic_path);
  // A file that replaces an older one of its own name has already done so in the area by
  // being copied over it. Asking the file-base utility to kill that name now would take the
  // new file with it, just before it is imported.
  if (replace_ok && !SameNameIgnoringCase(tic.replace->file_name, stored_name)) {
    ReplaceRequest request = *tic.replace;
    request.area_tag = tic.area_tag.substr(0, kTagLength);
    run.replace_list.push_back(std::move(request));
  }
  if (tic.abandoned) return;

  // Exactly the tag's name, which the file-base utility is given: a case twin left by
  // something else is not this area's list file.
  os::File list = os::File::OpenExact(area.tag, os::File::Mode::kAppend);
  list.WriteAll(ListLine(stored_name, tic, desc_from_file, lines));
  Report(run, "+ Import " + stored_name + " " + tic.desc);
  if (replace_ok) Report(run, "- Replaces: " + tic.replace->file_name);
  list.Close();
}
