#include "tic/process_tic.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "archive/archive_type.h"
#include "archive/description.h"
#include "base/fatal.h"
#include "base/plain_name.h"
#include "base/quoted.h"
#include "history/duplicates.h"
#include "history/history.h"
#include "os/os.h"
#include "report/report.h"
#include "tic/file_crc32.h"
#include "tic/forwarding.h"
#include "tic/hooks.h"
#include "tic/list_owner.h"
#include "tic/set_aside.h"
#include "tic/tic_bounds.h"
#include "tic/tic_pass_state.h"
#include "tic/tic_reader.h"
#include "tic/tic_run.h"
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
                     const DescLines& lines, bool use_ldesc) {
  std::string line = stored_name + " ";
  if (use_ldesc && !tic.ldesc.empty() && lines.empty()) {
    // USELDESC, and no line came from the archive: the long description, carried as the lines
    // of a description file are.
    for (const auto& l : tic.ldesc) line += l + " ";
    line += " ";
  } else if (desc_from_file) {
    for (const auto& l : lines) line += l + " ";
    line += " ";
  } else {
    line += tic.desc;
  }
  return line;
}

// The lines of a list file's text; a last line without its line end is left out, and `whole`
// is the length of the text before it.
std::set<std::string> LinesOf(const std::string& text, size_t& whole) {
  std::set<std::string> lines;
  size_t start = 0;
  whole = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.insert(text.substr(start, stop - start));
    whole = end + 1;
  }
  return lines;
}

// Appends `line` to the list file `list_name`, unless that file already held the very line when
// this run first used it: a run that ended after its list line and before deleting the source
// and the TIC file handles the TIC file again at the next run, and its line must not be doubled.
// A line the disk cannot take whole is cut off again (fatal 101).
// A last line without its line end, found where the next line is to be appended: it cannot be
// told from one that a power cut tore in the middle of KoBrim's own write, so it is not handed
// on as it stands (a torn line would be an entry cut short, beside the whole one written again
// for its TIC file); nor is it dropped: it is appended, ended, to the list file's kept-lines
// file, which is put on the disk before the list file is cut back to its whole lines.
void KeepAside(TicRun& run, const std::string& list_name, const std::string& tail) {
  std::string kept = KeptLinesName(list_name);
  os::File file = os::File::OpenExact(kept, os::File::Mode::kAppend);
  // A line torn between its CR and its LF gets its line end once.
  bool cr = !tail.empty() && tail.back() == '\r';
  file.AppendWhole(tail.substr(0, tail.size() - (cr ? 1 : 0)) + "\r\n");
  file.Close();
  os::SyncFileSystems({""});
  Report(run, "! " + list_name + " ended in a line without its line end: kept aside in " + kept +
                  ", not handed on");
}

void AppendListLine(TicRun& run, ListFiles& lists, const std::string& list_name,
                    const std::string& line) {
  auto open = lists.open.find(list_name);
  if (open == lists.open.end()) {
    // Kept open for the rest of the pass, a few at most: every line is still written through
    // at once, but the file is looked up and opened once instead of for every line.
    if (lists.open.size() >= lists.keep_open) {
      CloseListFiles(lists);
    }
    // Exactly the tag's name, which the file-base utility is given: a case twin left by
    // something else is not this area's list file.
    open = lists.open.emplace(list_name, os::File::OpenExact(list_name, os::File::Mode::kAppend))
               .first;
  }
  os::File& list = open->second;
  auto earlier = lists.earlier_lines.find(list_name);
  if (earlier == lists.earlier_lines.end()) {
    std::set<std::string> lines;
    if (list.Size() > 0) {
      os::File reader = os::File::OpenExact(list.path(), os::File::Mode::kRead);
      std::string text = reader.ReadRest();
      reader.Close();
      size_t whole;
      lines = LinesOf(text, whole);
      // A line torn by a power cut (its TIC file is still there, and is handled again), or one
      // that something else left without its line end.
      if (whole < text.size()) {
        KeepAside(run, list_name, text.substr(whole));
        list.CutTo(static_cast<int64_t>(whole));
      }
    }
    earlier = lists.earlier_lines.emplace(list_name, std::move(lines)).first;
  }
  if (earlier->second.count(line) == 0) list.AppendWhole(line + "\r\n");
}

// A TIC file that can never be processed, after the message that says why (an error alert):
// set aside with the file at `file_path` (alone when "") where BADTIC is configured, with
// `reason` for the reason file; else it waits. The summary counts it either way; the run's
// record keeps the reason with `code`, a stable word for it.
void RefuseAfterAlert(TicRun& run, RunSummary& summary, const std::string& name,
                      const std::string& reason, const std::string& file_path,
                      const char* code = "refused") {
  if (run.record.keep) {
    run.record.refusal_code = code;
    run.record.refusal = reason;
  }
  if (SetAside(run, name, file_path, reason)) {
    ++summary.set_aside;
  } else {
    summary.Wait(Waits::kRefused);
  }
}

// As RefuseAfterAlert, with the message "? <name> <reason> ?" first.
void Refuse(TicRun& run, RunSummary& summary, const std::string& name, const std::string& reason,
            const std::string& file_path = {}, const char* code = "refused") {
  Report(run, "? " + Shown(name) + " " + reason + " ?");
  RefuseAfterAlert(run, summary, name, reason, file_path, code);
}

// Why a TIC file is not taken from its sender, told twice: `message` follows the TIC file's
// name in "? <TIC> <message> ?", `reason` is the sentence a set-aside TIC file is kept with.
struct SenderRefusal {
  std::string message;
  std::string reason;
  bool refused() const { return !message.empty(); }
};

// True when a Pw value gives a password: a Pw line with nothing but blanks after the keyword
// gives none.
bool GivesPassword(const TicRecord& tic) {
  return tic.pw_seen && tic.pw.find_first_not_of(" \t") != std::string::npos;
}

// Why the TIC file is not taken from its sender, or nothing when it is: only with LINK entries
// configured, a TIC file must come (From) from one of them and give its password (Pw).
SenderRefusal SenderProblem(const TicRun& run, const TicRecord& tic) {
  const auto& links = run.settings.links;
  if (links.empty() || run.trusted_inbound) return {};
  const std::string only_links = ", and TIC files are taken only from the configured links";
  std::optional<FtnAddress> from = tic.from_seen ? AddressOfFrom(tic.from) : std::nullopt;
  if (!from) {
    if (tic.from_seen) {
      std::string why = "its From line " + Quoted(tic.from) + " names no address" + only_links;
      return {"is refused: " + why, why};
    }
    return {"is refused: it has no From line" + only_links, "it has no From line" + only_links};
  }
  std::string address = AddressText(*from);
  std::string who = "from " + address + " is refused: ";
  for (const auto& link : links) {
    if (!link.address || !(*link.address == *from)) continue;
    bool gives = GivesPassword(tic);
    if (SamePassword(link.password, gives ? tic.pw : std::string())) return {};
    // The passwords themselves are never shown or logged.
    if (!gives)
      return {who + "it gives no password", "it comes from " + address + " without a password"};
    return {who + "its password is wrong", "it comes from " + address + " with a wrong password"};
  }
  return {who + address + " is not a configured link",
          "it comes from " + address + ", which is not a configured link"};
}

// What an incomplete TIC file lacks, in words: "a File line", "an Area line and a
// description (a Desc or LDesc line)".
std::string WhatIsLacking(const TicRecord& tic) {
  std::vector<std::string> lacks;
  if (!tic.area_seen) lacks.emplace_back("an Area line");
  if (!tic.file_seen) lacks.emplace_back("a File line");
  if (!tic.desc_seen && tic.ldesc.empty())
    lacks.emplace_back("a description (a Desc or LDesc line)");
  std::string text;
  for (size_t i = 0; i < lacks.size(); ++i) {
    if (i > 0) text += i + 1 == lacks.size() ? " and " : ", ";
    text += lacks[i];
  }
  return text;
}

// Why a Replaces value that IsAllowedReplace refuses is refused, in an operator's words.
std::string ReplaceProblem(const std::string& value) {
  std::string problem = NameProblem(value, true);
  if (!problem.empty()) return problem;
  if (value.front() == '-')
    return "begins with \"-\", which the file-base utility reads as a switch";
  return "has fewer than three characters before its first wildcard, which would reach too many "
         "files";
}

// Why no TIC file may deliver `file_name` into the area, or "" when it may.
std::string DeliveryProblem(const TicRun& run, WorkingDirs& dirs, size_t area,
                            const std::string& file_name) {
  std::string problem = NameProblem(file_name);
  if (!problem.empty()) return problem;
  if (file_name.size() > os::kMaxNameLength) return "is longer than 255 characters";
  if (IsReservedDelivery(run, dirs, area, file_name)) {
    std::string folded = os::UpperCase(file_name);
    if (folded.size() > 4 && folded.compare(folded.size() - 4, 4, ".TIC") == 0) {
      return "is a TIC file, which no TIC file may deliver";
    }
    return "is mail, one of KoBrim's own files or a file list, which no TIC file may deliver";
  }
  return {};
}

}  // namespace

namespace {

// True when `source`, a delivered file with two names, has its second one in `area` under the
// name it is stored as: placed there by a hard link in an earlier run that ended before it deleted
// the inbound name.
bool PlacedByHardLinkEarlier(TicRun& run, const AreaRecord& area, const std::string& file_name,
                             os::File& source) {
  if (source.hard_links() != 2) return false;
  std::vector<std::string> names{file_name};
  if (run.settings.rename_to_arc_type) {
    names.push_back(NameWithExtension(file_name, ArchiveExtension(DetectArchiveType(source))));
  }
  for (const auto& n : names) {
    if (os::FindEntry(os::JoinPath(area.path, n)).IsSameFileAs(source)) return true;
  }
  return false;
}

// True when a temporary file kept in its area because its process id is in use is a second
// name of `source`, and is removed now: a run hard-linked the delivered file there and ended before
// its rename (a power cut, say); the program that has that process id by now is another one.
bool DroppedHardLinkLeftUnderATemporaryName(TicPassState& pass, const os::File& source) {
  auto& kept = pass.kept_temporaries;
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    os::FileId left;
    if (!os::RegularFileId(*it, &left) || left.device != source.device() ||
        left.inode != source.inode()) {
      continue;
    }
    // Only while it is still that very file.
    os::DeleteHeld({{*it, left}});
    kept.erase(it);
    return true;
  }
  return false;
}

// One TIC file on its way through ProcessTic: what each step leaves for the next.
struct TicInHand {
  std::string name;      // as queued
  std::string tic_path;  // in the inbound directory
  TicRecord tic;
  std::optional<int64_t> size;  // the Size announced, when there is one
  std::optional<uint32_t> crc;  // the Crc announced, when there is one
  // The delivered file goes along when the TIC file is set aside (see AcceptTic).
  bool file_goes_along = false;
  bool replace_ok = false;  // its Replaces value may be acted on
  os::File source;          // the delivered file, once opened (OpenDelivered)
  bool desc_from_file = false;
  DescLines lines;          // from the archive's description file, when desc_from_file
  std::string stored_name;  // the name in the area (ChooseStoredName)
};

// Reads the TIC file and decides whether it is acted on: true when it is, with its name, area,
// Size, Crc and Replaces checked and shown; false when it was reported, refused or left to wait.
bool AcceptTic(TicRun& run, TicPassState& pass, TicInHand& in) {
  const Settings& s = run.settings;
  const std::string& name = in.name;
  TicRecord& tic = in.tic;
  // A queued TIC file can be gone by its turn: another program (a second run, the tosser) may
  // have removed it. That is doubtful input, not a reason to stop every later TIC file of the
  // run.
  in.tic_path = os::JoinPath(s.inbound_dir, name);
  if (!ReadTic(run, name, tic)) {
    Report(run, "? " + Shown(name) + " is no longer in " + s.inbound_dir + " ?");
    return false;
  }
  if (!tic.complete || !tic.area_found) {
    // It may be completed, or its area configured: it waits. An undefined area has been
    // reported by the reader; what a TIC file lacks is said at every run, as a missing file is,
    // so that one that is never completed does not wait unseen.
    if (tic.area_seen && !tic.area_found) {
      pass.summary.Wait(Waits::kUndefinedArea);
    } else {
      ErrorAlert(run, 440, "! " + Shown(name) + " lacks " + WhatIsLacking(tic) + "; it waits !");
      pass.summary.Wait(Waits::kIncomplete);
    }
    return false;
  }
  // The last Area line named an undefined area (the value grew into one by appending): the
  // TIC file is not acted on at all, and its file stays with it.
  if (tic.abandoned) {
    pass.summary.Wait(Waits::kUndefinedArea);
    return false;
  }

  // A File value is used only as a plain name: it must never reach outside the inbound and
  // area directories or into a command line. Trailing blanks are no part of a DOS name.
  tic.file_name = WithoutTrailingBlanks(tic.file_name);
  if (tic.has_replaces) tic.replace->file_name = WithoutTrailingBlanks(tic.replace->file_name);
  // A TIC file asks for a file to be published; it must not claim what else lies in the inbound
  // (other TIC files, mail) or overwrite KoBrim's files and the areas' file lists.
  std::string name_problem = DeliveryProblem(run, pass.working_dirs, tic.area, tic.file_name);
  // The file goes along when it is set aside only when its name is one a TIC file may deliver
  // and a configured link sent the TIC file: a TIC file from anywhere else cannot take away a
  // file that another TIC file announces.
  SenderRefusal sender = SenderProblem(run, tic);
  in.file_goes_along = name_problem.empty() && !sender.refused();
  auto delivered = [&]() -> std::string {
    if (!in.file_goes_along) return {};
    bool special = false;
    os::File f = os::File::OpenIfExists(os::JoinPath(s.inbound_dir, tic.file_name),
                                        os::File::Mode::kRead, &special);
    // A second name of the file (a hard link from elsewhere) is never moved along.
    if (!f.is_open() || f.hard_links() > 1) return {};
    std::string path = f.path();
    f.Close();
    return path;
  };
  if (sender.refused()) {
    Report(run, "? " + Shown(name) + " " + sender.message + " ?");
    RefuseAfterAlert(run, pass.summary, name, sender.reason, {}, "sender-refused");
    return false;
  }
  if (!name_problem.empty()) {
    Refuse(run, pass.summary, name,
           "names unsafe file " + Shown(tic.file_name) + ": " + name_problem, {}, "unsafe-name");
    return false;
  }
  // A file echo's TIC file that has passed this system before goes round in a loop.
  std::string loop_problem = LoopProblem(run, tic);
  if (!loop_problem.empty()) {
    Refuse(run, pass.summary, name, loop_problem, delivered());
    return false;
  }
  if (tic.size_seen && !(in.size = ParseSize(tic.size))) {
    Refuse(run, pass.summary, name, "has unreadable Size " + tic.size, delivered(),
           "unreadable-size");
    return false;
  }
  if (tic.crc_seen && !(in.crc = ParseCrc(tic.crc))) {
    Refuse(run, pass.summary, name, "has unreadable Crc " + tic.crc, delivered(), "unreadable-crc");
    return false;
  }

  Console& console = run.console;
  console.WriteLine(Shown(name) + " uses area " + Shown(tic.area_tag));
  console.WriteLine("FileName: " + os::JoinPath(s.inbound_dir, tic.file_name));
  console.WriteLine("Description: " + tic.desc);

  if (tic.has_replaces) {
    in.replace_ok = IsAllowedReplace(tic.replace->file_name);
    if (!in.replace_ok) {
      Report(run, "? " + Shown(name) + " replaces unsafe name " + Shown(tic.replace->file_name) +
                      ": " + ReplaceProblem(tic.replace->file_name) + " ?");
    }
  }
  return true;
}

// A delivered file unlike what its TIC file announced (CheckArrival): it waits with its TIC
// file while it may still be arriving, else the TIC file is refused (reported either way).
void RefuseArrival(TicRun& run, TicPassState& pass, TicInHand& in, Arrival arrival) {
  const std::string& name = in.name;
  TicRecord& tic = in.tic;
  os::File& source = in.source;
  tic.abandoned = true;
  // Shorter than its Size, or unlike its Crc with no Size to tell: it may still be arriving.
  // Larger than its Size, or unlike its Crc at its full Size: waiting cannot mend it.
  bool final =
      arrival == Arrival::kSizeDiffers ? source.OpenedSize() > *in.size : in.size.has_value();
  if (!final) {
    std::string what = arrival == Arrival::kSizeDiffers ? "Size" : "Crc";
    ErrorAlert(run, 440,
               "! " + tic.file_name + " does not match the " + what + " of " + Shown(name) +
                   ": still arriving or damaged !");
    pass.summary.Wait(Waits::kArriving);
    return;
  }
  std::string reason =
      arrival == Arrival::kSizeDiffers
          ? "its file " + tic.file_name + " is larger than its Size"
          : "its file " + tic.file_name + " has its full Size but does not match its Crc: damaged";
  ErrorAlert(run, 440, "! " + Shown(name) + ": " + reason + " !");
  std::string path = in.file_goes_along && source.hard_links() == 1 ? source.path() : std::string();
  source.Close();
  RefuseAfterAlert(run, pass.summary, name, reason, path,
                   arrival == Arrival::kSizeDiffers ? "larger-than-size" : "damaged");
}

// A delivered file that the disk of its area could not take (its partial copy is gone already):
// a problem of this TIC file alone, reported with the room there is. It waits with its file for
// room to be made; with BADTIC, a file larger than the whole file system of its area, which no
// room made there can take, is set aside with its TIC file instead.
void RefuseNoRoom(TicRun& run, TicPassState& pass, TicInHand& in) {
  const std::string& file_name = in.tic.file_name;
  const std::string& dir = run.areas[in.tic.area].path;
  os::File& source = in.source;
  in.tic.abandoned = true;
  ++pass.summary.not_fitting;
  uint64_t size = static_cast<uint64_t>(source.OpenedSize());
  uint64_t free = 0, total = 0;
  bool known = os::DiskSpace(dir, &free, &total);
  std::string stop = os::WriteStopReason();
  ErrorAlert(run, 440,
             "! " + file_name + " does not fit in " + dir + ": " + std::to_string(size) +
                 " bytes, " + (known ? std::to_string(free) + " bytes free" : "free room unknown") +
                 (stop.empty() ? "" : " (" + stop + ")") + " !");
  std::string path = in.file_goes_along && source.hard_links() == 1 ? source.path() : std::string();
  source.Close();
  std::string too_large = "its file " + file_name + " of " + std::to_string(size) +
                          " bytes is larger than the whole disk of " + dir + " (" +
                          std::to_string(total) + " bytes)";
  if (known && size > total && !path.empty() && SetAside(run, in.name, path, too_large)) {
    ++pass.summary.set_aside;
    if (run.record.keep) {
      run.record.refusal_code = WaitCode(Waits::kNoRoom);
      run.record.refusal = too_large;
    }
    return;
  }
  pass.summary.Wait(Waits::kNoRoom);
}

// True when the file of a TIC file, missing from the inbound, was placed by an earlier run that
// ended (a kill, a failed delete) after deleting it and before deleting the TIC file: the file
// is in its area under its name with the Size and Crc announced, and its line is in the list
// file which that run left to be handed on (every run that gets so far hands its list files
// on, and they are gone then).
bool PlacedByEarlierRun(TicRun& run, TicPassState& pass, TicInHand& in) {
  const AreaRecord& area = run.areas[in.tic.area];
  std::string list = area.ListName();
  // The lines as the list file held them before this run wrote any.
  std::set<std::string> lines;
  auto earlier = pass.lists.earlier_lines.find(list);
  if (earlier != pass.lists.earlier_lines.end()) {
    lines = earlier->second;
  } else if (os::ExistsExactly(list)) {
    os::File reader = os::File::OpenExact(list, os::File::Mode::kRead);
    size_t whole;
    lines = LinesOf(reader.ReadRest(), whole);
    reader.Close();
  }
  std::string listed = in.tic.file_name + " ";
  if (std::none_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.compare(0, listed.size(), listed) == 0;
      })) {
    return false;
  }
  os::File placed =
      os::File::OpenIfExists(os::JoinPath(area.path, in.tic.file_name), os::File::Mode::kRead);
  return placed.is_open() && CheckArrival(placed, in.size, in.crc) == Arrival::kAsAnnounced;
}

// Opens the delivered file, once, and compares it with what the TIC file announced: true with
// in.source open when it may be placed; false when it was refused or left to wait (reported).
bool OpenDelivered(TicRun& run, TicPassState& pass, TicInHand& in) {
  const Settings& s = run.settings;
  const std::string& name = in.name;
  TicRecord& tic = in.tic;
  const AreaRecord& area = run.areas[tic.area];
  // Copies and hard links left by a killed run are removed before the first file of this run goes
  // there, and before a delivered file's names are counted: a hard link left under a temporary name
  // is no name of the delivered file any more.
  if (pass.areas_cleaned.insert(area.path).second) {
    std::vector<std::string> kept;
    os::RemoveStaleTemporaries(area.path, &kept);
    for (const auto& name : kept) pass.kept_temporaries.push_back(os::JoinPath(area.path, name));
  }

  // The delivered file is opened once, here, and everything after reads it through this
  // descriptor: a symlink or special file under its name is refused like an unsafe name and
  // stays, and nothing can be swapped in later.
  bool not_a_file = false;
  os::File& source = in.source;
  source = os::File::OpenIfExists(os::JoinPath(s.inbound_dir, tic.file_name),
                                  os::File::Mode::kReadWithWriteAccess, &not_a_file);
  // A mailer never makes a second name for a file it receives: a hard link in the inbound
  // reaches a file from elsewhere (a private one, say) and is refused like a symlink.
  // The one exception is the hard link that placed it in its area, left by a run that ended before
  // it deleted the inbound name: that placement is finished by PlaceAndRecord; one left under
  // a temporary name goes, and the file is looked at again.
  // So is a pass-through file whose forwards an earlier run made (its other names are theirs):
  // only its inbound name goes now.
  bool passed_earlier = run.hub.IsPassThrough(tic.area_tag) &&
                        pass.forwarder.AlreadyForwarded(IdentityOf(run, in.name, tic));
  if (!not_a_file && source.is_open() && source.hard_links() > 1 && !passed_earlier &&
      !PlacedByHardLinkEarlier(run, area, tic.file_name, source)) {
    if (DroppedHardLinkLeftUnderATemporaryName(pass, source)) {
      source = os::File::OpenIfExists(os::JoinPath(s.inbound_dir, tic.file_name),
                                      os::File::Mode::kReadWithWriteAccess, &not_a_file);
    }
    if (!not_a_file && source.is_open() && source.hard_links() > 1 &&
        !PlacedByHardLinkEarlier(run, area, tic.file_name, source)) {
      not_a_file = true;
    }
  }
  if (not_a_file) {
    Refuse(run, pass.summary, name,
           "names unsafe file " + Shown(tic.file_name) +
               ": a link or special file stands under that name",
           {}, "unsafe-name");
    return false;
  }
  if (!source.is_open()) {
    if (s.kill_tic && PlacedByEarlierRun(run, pass, in)) {
      Report(run, "+ " + Shown(name) + ": " + tic.file_name + " was placed in " + tic.area_tag +
                      " by an earlier run; the TIC file is deleted");
      pass.batch.Delete(in.tic_path, {tic.device, tic.inode}, DeleteBatch::Kind::kTic, tic.changed);
      return false;
    }
    // The file may still be arriving: the TIC file stays for the next run, and nothing it
    // replaces is removed.
    tic.abandoned = true;
    ErrorAlert(run, 440, "! Cannot find file " + tic.file_name + " in " + s.inbound_dir + " !");
    pass.summary.Wait(Waits::kFileMissing);
    return false;
  }

  // A file still being written by the mailer, a damaged one, or another file of that name: it
  // stays with its TIC file, and the next run looks again.
  Arrival arrival = CheckArrival(source, in.size, in.crc);
  if (arrival == Arrival::kAsAnnounced) return true;
  RefuseArrival(run, pass, in, arrival);
  return false;
}

// The file placed in its area and the tic file reported as not matching its Crc: it waits.
void RefuseChangedBytes(TicRun& run, TicInHand& in) {
  in.tic.abandoned = true;
  ErrorAlert(run, 440,
             "! " + in.tic.file_name + " does not match the Crc of " + Shown(in.name) +
                 ": still arriving or damaged !");
}

// With USEDIZ, the lines of the description file in the delivered archive, when it has one:
// true when the file may be placed; false when it was reported (the archivers ran on it, and
// it no longer has the Crc it had on arrival: a file changed in place is not placed).
bool ReadArchiveDescription(TicRun& run, TicInHand& in) {
  std::string desc_path;
  if (FindDescriptionFile(run, run.settings.inbound_dir, in.tic.file_name, desc_path)) {
    in.desc_from_file = true;
    ReadDescriptionLines(run, desc_path, in.lines);
  }
  if (in.crc && CheckArrival(in.source, std::nullopt, in.crc) != Arrival::kAsAnnounced) {
    RefuseChangedBytes(run, in);
    return false;
  }
  return true;
}

// Sets in.stored_name, the name the file gets in its area (with RENTOARCTYPE the extension of
// its archive type): true when that name may be delivered; false when the TIC file was refused.
bool ChooseStoredName(TicRun& run, TicPassState& pass, TicInHand& in) {
  const TicRecord& tic = in.tic;
  in.stored_name = tic.file_name;
  if (run.settings.rename_to_arc_type) {
    in.stored_name =
        NameWithExtension(tic.file_name, ArchiveExtension(DetectArchiveType(in.source)));
  }
  // A name that the new extension made longer than a directory entry may be would fail the
  // same way at every run; and the new extension must not make it a name no TIC file may
  // deliver (an area list file named with a dot, say).
  if (in.stored_name == tic.file_name) return true;
  std::string problem = DeliveryProblem(run, pass.working_dirs, tic.area, in.stored_name);
  if (problem.empty()) return true;
  std::string path = in.source.path();
  in.source.Close();
  Refuse(run, pass.summary, in.name, "names unsafe file " + in.stored_name + ": " + problem, path,
         "unsafe-name");
  return false;
}

// Keeps the file placed for the run's report (`list_line`: its line in the list file).
void RecordPlaced(TicRun& run, const TicInHand& in, uint32_t crc, const std::string& list_line) {
  RunRecord::Placed p;
  p.tic = in.name;
  p.area = run.areas[in.tic.area].tag;
  p.name = in.stored_name;
  p.size = in.source.OpenedSize();
  p.crc = crc;
  p.from = in.tic.from;
  p.desc = list_line.substr(in.stored_name.size() + 1);
  while (!p.desc.empty() && p.desc.back() == ' ') p.desc.pop_back();
  run.record.placed.push_back(std::move(p));
}

// The BEFORE hooks of the file: true when they all let it be placed and it is still there as
// it was; false when the TIC file was refused (reported).
bool RunBeforeHooks(TicRun& run, TicPassState& pass, TicInHand& in) {
  const TicRecord& tic = in.tic;
  if (!AnyHookFor(run.settings, true, tic.area_tag, in.stored_name)) return true;
  const AreaRecord& area = run.areas[tic.area];
  std::string path = in.source.path();
  // Closed while the hooks run, so that a hook may remove the file (a scanner that found
  // something) on Windows too; opened again afterwards, and only the very file that was checked,
  // of the size it was checked at, is placed.
  uint64_t device = in.source.device();
  uint64_t inode = in.source.inode();
  int64_t size = in.source.OpenedSize();
  in.source.Close();
  std::string reason =
      RunHooks(run, true, in.name, {path, in.stored_name, tic.area_tag, area.path, in.tic_path});
  bool not_a_file = false;
  in.source = os::File::OpenIfExists(path, os::File::Mode::kReadWithWriteAccess, &not_a_file);
  // A hard link places the file without reading it again: the Crc checked on arrival is
  // checked once more on what the hooks left.
  bool there = in.source.is_open() && in.source.device() == device && in.source.inode() == inode &&
               in.source.OpenedSize() == size &&
               (!in.crc || CheckArrival(in.source, std::nullopt, in.crc) == Arrival::kAsAnnounced);
  if (reason.empty() && there) return true;
  if (reason.empty()) {
    reason =
        "is refused: its file " + tic.file_name + " is gone or was changed by the BEFORE hooks";
  }
  bool goes_along = there && in.file_goes_along && in.source.hard_links() == 1;
  in.source.Close();
  Refuse(run, pass.summary, in.name, reason, goes_along ? path : std::string(), "hook-refused");
  return false;
}

// DUPES: true when the delivery in hand is a file placed in its area within the days and still
// there, and was refused for it (reported): set aside with the reason where BADTIC is set (or
// left to wait when that fails), else removed with its TIC file (the file itself stays under
// COPYONLY, which never removes a delivered file).
bool RefuseDuplicate(TicRun& run, TicPassState& pass, TicInHand& in) {
  if (pass.rules.dupes_days == 0) return false;
  const Settings& s = run.settings;
  const AreaRecord& area = run.areas[in.tic.area];
  os::File& source = in.source;
  HistoryEntry delivery;
  delivery.area = area.ListName();
  delivery.name = in.stored_name;
  delivery.size = source.OpenedSize();
  delivery.tic = in.name;
  delivery.tic_crc = in.tic.text_crc;
  // The Crc announced, which the file was checked with; otherwise the bytes themselves.
  std::function<uint32_t()> crc = [&]() { return in.crc ? *in.crc : FileCrc32(source); };
  const HistoryEntry* original =
      FindOriginal(pass.history, delivery, area.path, pass.rules.dupes_days, HistoryNow(), crc);
  if (original == nullptr) return false;
  // A file placed there by a hard link in a run that ended before its deletes is that placement
  // itself, not a duplicate of it.
  if (os::FindEntry(os::JoinPath(area.path, in.stored_name)).IsSameFileAs(source)) return false;
  std::string reason = DuplicateReason(*original);
  std::string path = source.path();
  os::FileId id{source.device(), source.inode()};
  bool own_name = source.hard_links() == 1;
  source.Close();
  Report(run, "? " + in.name + ": " + in.tic.file_name + " is a " + reason + " ?");
  if (!s.bad_tic_dir.empty()) {
    RefuseAfterAlert(run, pass.summary, in.name, reason, own_name ? path : std::string(),
                     "duplicate");
    return true;
  }
  if (!s.copy_only && own_name) pass.batch.Delete(path, id, DeleteBatch::Kind::kDelivered);
  pass.batch.Delete(in.tic_path, {in.tic.device, in.tic.inode}, DeleteBatch::Kind::kTic,
                    in.tic.changed);
  Report(run, "- Removed duplicate " + in.tic.file_name + " with " + in.name);
  ++pass.summary.duplicates_removed;
  if (run.record.keep) {
    run.record.refusal_code = "duplicate";
    run.record.refusal = reason;
  }
  if (pass.batch.Full()) pass.batch.Flush();
  return true;
}

// The history's entry for the file `source` placed for `in` into `area` (its description is
// filled in with the list line). The CRC is the one announced, which the placement checked on
// the bytes placed; a file announced without one is read for it only where `need_crc` (the
// duplicate check and the run report use it).
HistoryEntry HistoryRecord(const TicInHand& in, const AreaRecord& area, os::File& source,
                           bool need_crc) {
  HistoryEntry e;
  e.time = HistoryNow();
  e.area = area.ListName();
  e.name = in.stored_name;
  e.size = source.OpenedSize();
  e.crc_known = in.crc || need_crc;
  if (e.crc_known) e.crc = in.crc ? *in.crc : FileCrc32(source);
  e.from = in.tic.from;
  e.tic = in.name;
  e.tic_crc = in.tic.text_crc;
  return e;
}

// Places the delivered file as `dest`. The Crc announced is checked once more on the bytes
// copied: a file changed in place since the check on arrival is not copied with other bytes.
// Nothing when the delivery was refused for want of room or for changed bytes (said here).
std::optional<Placement> PlaceDelivery(TicRun& run, TicPassState& pass, TicInHand& in,
                                       const std::string& dest, uint64_t* copied) {
  PlaceOptions options;
  options.method = DefaultCopyMethod();
  options.keep_source = run.settings.copy_only;
  options.crc = in.crc;
  Placement placed = PlaceFile(in.source, dest, options, copied);
  if (placed == Placement::kNoRoom) {
    RefuseNoRoom(run, pass, in);
    return std::nullopt;
  }
  if (placed == Placement::kCrcDiffers) {
    RefuseChangedBytes(run, in);
    return std::nullopt;
  }
  return placed;
}

// A file of a pass-through area: sent on to the downlinks that do not have it yet, through a
// name of its own for each in KoBrim's directory (binkd deletes each once sent), and kept
// nowhere else: no list line, no import. Its source and TIC file go as a placed file's do.
void PassThrough(TicRun& run, TicPassState& pass, TicInHand& in) {
  const Settings& s = run.settings;
  TicRecord& tic = in.tic;
  os::File& source = in.source;
  Forwarder& forwarder = pass.forwarder;
  if (!forwarder.started()) {
    tic.abandoned = true;
    ErrorAlert(run, 440,
               "! " + in.name + ": area " + tic.area_tag +
                   " passes files through, but nothing can be sent on (ADDRESS, OUTBOUND, "
                   "DOWNLINK); it waits !");
    pass.summary.Wait(Waits::kRefused);
    return;
  }
  std::optional<TicIdentity> id = IdentityOf(run, in.name, tic);
  std::vector<const Downlink*> targets;
  Delivery d = DeliveryOf(tic, in.stored_name, source.OpenedSize(), 0, in.replace_ok);
  if (!forwarder.AlreadyForwarded(id)) targets = forwarder.Targets(d);
  Placement placed = Placement::kCopied;
  if (!targets.empty()) {
    uint32_t first = forwarder.Reserve(targets.size());
    std::string dest = forwarder.PassThroughPath(first, in.stored_name);
    uint64_t copied = 0;
    std::optional<Placement> done = PlaceDelivery(run, pass, in, dest, &copied);
    if (!done) return;
    placed = *done;
    if (!SourceMayGo(placed)) {
      std::string path = source.path();
      source.Close();
      Refuse(run, pass.summary, in.name,
             "names unsafe file " + in.stored_name + ": it cannot be passed through", path);
      return;
    }
    std::vector<std::string> lines{"^" + dest};
    for (size_t i = 1; i < targets.size(); ++i) {
      std::string more =
          forwarder.PassThroughPath(first + static_cast<uint32_t>(i), in.stored_name);
      if (os::HardLinkFile(dest, more) != os::HardLinked::kLinked) {
        // No hard links here: a copy of its own for each downlink.
        os::File placed_file = os::File::OpenExact(dest, os::File::Mode::kReadWithWriteAccess);
        PlaceOptions copy;
        copy.keep_source = true;
        if (PlaceFile(placed_file, more, copy) != Placement::kCopied) {
          Fatal(os::kDiskWrite, "copy", more);
        }
        placed_file.Close();
      }
      lines.push_back("^" + more);
    }
    if (in.crc) {
      d.crc = *in.crc;
    } else {
      os::File f = os::File::OpenExact(dest, os::File::Mode::kRead);
      d.crc = FileCrc32(f);
      f.Close();
    }
    forwarder.Add(run, d, id, targets, first, lines);
    pass.batch.Wrote(DirectoryOf(dest), copied);
  } else {
    Report(run, "+ " + in.stored_name + " of pass-through area " + tic.area_tag +
                    ": every downlink has it; not kept");
  }
  source.Close();
  if (SourceMayGo(placed) && !s.copy_only) {
    pass.batch.Delete(source.path(), {source.device(), source.inode()},
                      DeleteBatch::Kind::kDelivered);
  }
  if (s.kill_tic) {
    pass.batch.Delete(in.tic_path, {tic.device, tic.inode}, DeleteBatch::Kind::kTic, tic.changed);
  }
  if (pass.batch.Full()) FlushBatch(run, pass);
}

// Places the file in its area, writes its list line and reports it, then queues the deletes of
// its source and TIC file and its replace request; a TIC file whose list file or placement
// fails is refused or left to wait (reported).
void PlaceAndRecord(TicRun& run, TicPassState& pass, TicInHand& in) {
  if (run.hub.IsPassThrough(in.tic.area_tag)) {
    PassThrough(run, pass, in);
    return;
  }
  const Settings& s = run.settings;
  const std::string& name = in.name;
  TicRecord& tic = in.tic;
  const AreaRecord& area = run.areas[tic.area];
  os::File& source = in.source;
  const std::string& stored_name = in.stored_name;
  // What the console has taken goes out before the file is moved: a console that cannot be
  // written ends the run before that.
  run.console.Flush();
  // Where the inbound is the working directory, the list file must be one KoBrim wrote; the
  // TIC file waits while another file stands under its name.
  if (!PrepareListFile(run, pass.list_proof, area.ListName())) {
    tic.abandoned = true;
    pass.summary.Wait(Waits::kRefused);
    return;
  }
  std::string dest = os::JoinPath(area.path, stored_name);
  uint64_t copied = 0;
  std::optional<Placement> done = PlaceDelivery(run, pass, in, dest, &copied);
  if (!done) return;
  Placement placed = *done;
  // A name longer than this file system takes would fail the same way at every run.
  if (placed == Placement::kNotAFile || placed == Placement::kNameTooLong) {
    std::string path = source.path();
    source.Close();
    Refuse(run, pass.summary, name,
           "names unsafe file " + stored_name + ": " +
               (placed == Placement::kNotAFile
                    ? "a link or special file stands under that name in " + area.path
                    : std::string("the file system of ") + area.path + " takes no name that long"),
           path, "unsafe-name");
    return;
  }
  HistoryEntry record =
      HistoryRecord(in, area, source, pass.rules.dupes_days > 0 || run.record.keep);
  source.Close();
  pass.batch.Wrote(DirectoryOf(dest), copied);

  // The list line and the history's line, then the deletes: a run that ends in between leaves
  // the file in its area with its line and the TIC file in the inbound, and the next run finds
  // the line written and the placement recorded as its TIC file's own.
  std::string list_line = ListLine(stored_name, tic, in.desc_from_file, in.lines, s.use_ldesc);
  AppendListLine(run, pass.lists, area.ListName(), list_line);
  record.desc = WithoutTrailingBlanks(list_line.substr(stored_name.size() + 1));
  if (pass.history.Add(record)) pass.history_file.Append(record);
  size_t placed_as = pass.placed.Add(tic.area, stored_name);
  pass.batch.Wrote("", 0);
  Report(run, "+ Import " + stored_name + " " + tic.desc);
  if (run.record.keep) RecordPlaced(run, in, record.crc, list_line);
  if (AnyHookFor(s, false, tic.area_tag, stored_name)) {
    RunHooks(run, false, name, {dest, stored_name, tic.area_tag, area.path, in.tic_path});
  }
  ++pass.summary.placed;
  pass.summary.areas.insert(tic.area);
  if (in.replace_ok) Report(run, "- Replaces: " + tic.replace->file_name);
  // Before the deletes below: the forward is made durable with the batch that deletes them.
  ForwardPlaced(run, pass, name, tic, dest, source.OpenedSize(), in.crc, in.replace_ok);

  // Only now, with the file and its line in place, may the TIC file go and the old file be
  // replaced. A TIC file that is the stored file itself (an area that is the inbound
  // directory) is left alone.
  if (SourceMayGo(placed) && !s.copy_only) {
    pass.batch.Delete(source.path(), {source.device(), source.inode()},
                      DeleteBatch::Kind::kDelivered);
  }
  if (s.kill_tic && !(SameNameIgnoringCase(name, stored_name) && os::SameFile(in.tic_path, dest))) {
    pass.batch.Delete(in.tic_path, {tic.device, tic.inode}, DeleteBatch::Kind::kTic, tic.changed);
  }
  // A file that replaces an older one of its own name has already done so in the area by
  // being copied over it; only with REPLACEALL is there more to do, in the other areas. The
  // request names the area the file was placed in (a tag cut to ten characters may find
  // another) and the file itself, which it never replaces.
  if (in.replace_ok &&
      (s.replace_all || !SameNameIgnoringCase(tic.replace->file_name, stored_name))) {
    ReplaceRequest request = *tic.replace;
    request.area_tag = tic.area_tag.substr(0, kTagLength);
    request.area = tic.area;
    request.placed = placed_as;
    run.replace_list.push_back(std::move(request));
  }
  if (pass.batch.Full()) {
    run.console.Flush();
    FlushBatch(run, pass);
  }
}

}  // namespace

void CloseListFiles(ListFiles& lists) {
  // Taken out of the table first: a failed close is fatal, and no file is closed twice.
  std::map<std::string, os::File> files;
  files.swap(lists.open);
  for (auto& entry : files) entry.second.Close();
}

namespace {

// The steps of ProcessTic, each leaving `in` for the next.
void ProcessTicSteps(TicRun& run, TicPassState& pass, TicInHand& in) {
  if (!AcceptTic(run, pass, in)) return;
  if (!OpenDelivered(run, pass, in)) return;
  if (run.settings.use_diz && !ReadArchiveDescription(run, in)) return;
  if (!ChooseStoredName(run, pass, in)) return;
  if (RefuseDuplicate(run, pass, in)) return;
  if (!RunBeforeHooks(run, pass, in)) return;
  PlaceAndRecord(run, pass, in);
}

// The stable word and the words for a TIC file that waits for one of these reasons, unless a
// refusal said more.
void WaitReason(Waits why, const TicInHand& in, const std::string& inbound, std::string* code,
                std::string* reason) {
  const TicRecord& tic = in.tic;
  switch (why) {
    case Waits::kFileMissing:
      *code = WaitCode(why);
      *reason = "its file " + tic.file_name + " is not in " + inbound;
      break;
    case Waits::kArriving:
      *code = WaitCode(why);
      *reason = "its file " + tic.file_name +
                " does not match its Size or Crc yet: still arriving or damaged";
      break;
    case Waits::kUndefinedArea:
      *code = WaitCode(why);
      *reason = "its area " + tic.area_tag + " is not configured";
      break;
    case Waits::kIncomplete:
      *code = WaitCode(why);
      *reason = "it lacks an Area, File or Desc line";
      break;
    case Waits::kRefused:
      // Refused without words only where another file stands under its area's list file.
      *code = "list-file-foreign";
      *reason = "another program's file stands under the list file name of its area";
      break;
    case Waits::kNoRoom:
      *code = WaitCode(why);
      *reason = "its file " + tic.file_name + " does not fit on the disk of its area";
      break;
  }
}

// The summary's counts of the TIC files not placed.
struct HeldCounts {
  size_t waiting[kWaitKinds] = {};
  size_t set_aside = 0;
  size_t duplicates_removed = 0;
};

// Keeps for the run's report what became of the TIC file in hand when it was not placed: the
// summary's counts before it was handled (`before`) tell whether it waits (and why), was set
// aside or was removed as a duplicate.
void RecordHeld(TicRun& run, const TicPassState& pass, const TicInHand& in,
                const HeldCounts& before) {
  using State = RunRecord::Held::State;
  RunRecord& record = run.record;
  RunRecord::Held held;
  held.tic = in.name;
  if (pass.summary.set_aside > before.set_aside) held.state = State::kSetAside;
  if (pass.summary.duplicates_removed > before.duplicates_removed) held.state = State::kRemoved;
  for (size_t k = 0; k < kWaitKinds && held.state == State::kWaiting; ++k) {
    if (pass.summary.waiting[k] > before.waiting[k]) {
      WaitReason(static_cast<Waits>(k), in, run.settings.inbound_dir, &held.code, &held.reason);
    }
  }
  if (!record.refusal_code.empty()) {
    held.code = record.refusal_code;
    held.reason = record.refusal;
  }
  record.refusal_code.clear();
  record.refusal.clear();
  if (held.code.empty()) return;  // gone, or placed
  record.held.push_back(std::move(held));
}

}  // namespace

void ProcessTic(TicRun& run, TicPassState& pass, const std::string& name) {
  run.console.EmptyLine();
  TicInHand in;
  in.name = name;
  if (!run.record.keep) {
    ProcessTicSteps(run, pass, in);
    return;
  }
  // The counts only: the summary's set of areas would be copied for every TIC file.
  HeldCounts before;
  std::copy(std::begin(pass.summary.waiting), std::end(pass.summary.waiting), before.waiting);
  before.set_aside = pass.summary.set_aside;
  before.duplicates_removed = pass.summary.duplicates_removed;
  size_t placed = pass.summary.placed;
  ProcessTicSteps(run, pass, in);
  if (pass.summary.placed == placed) RecordHeld(run, pass, in, before);
}

std::string TicRefusal(const TicRun& run, WorkingDirs& dirs, TicRecord& tic, std::string* code) {
  tic.file_name = WithoutTrailingBlanks(tic.file_name);
  SenderRefusal sender = SenderProblem(run, tic);
  if (sender.refused()) {
    *code = "sender-refused";
    return sender.reason;
  }
  std::string problem = DeliveryProblem(run, dirs, tic.area, tic.file_name);
  if (!problem.empty()) {
    *code = "unsafe-name";
    return "names unsafe file " + tic.file_name + ": " + problem;
  }
  return {};
}
