#include "tic/set_aside.h"

#include <vector>

#include "base/fatal.h"
#include "base/quoted.h"
#include "os/os.h"
#include "report/report.h"
#include "tic/tic_run.h"

namespace {

// Numbers tried before giving up on free names: a directory with that many set-aside copies of
// one name needs the operator more than another copy.
constexpr unsigned kMaxNumber = 9999;

// The record of the set-aside under way, in the inbound directory beside its lock: hidden, so
// the scan never takes it, and written only while the lock is held.
constexpr const char kRecordName[] = ".kobrim-aside";

std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of(std::string("/") + os::Separator());
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A set-aside: what goes from the inbound directory to which name in BADTIC, and why. Written
// down, on the disk, before anything is moved, so that a run killed half way through leaves
// the next one all it needs to finish it.
struct AsideRecord {
  std::string bad_dir;
  std::string tic_name;  // in the inbound directory
  os::FileId tic_id;
  std::string file_name;  // the delivered file in the inbound directory; "" when the TIC goes alone
  os::FileId file_id;
  std::string file_to;  // their names in BADTIC
  std::string tic_to;
  std::string reason;                    // as shown: no control character in it
  std::vector<std::string> temporaries;  // the hidden names of the run's temporary files there

  std::string WhyPath() const { return os::JoinPath(bad_dir, tic_to) + ".why"; }
  std::string ReasonText() const {
    std::string text = Shown(tic_name) + ": " + reason;
    if (!file_name.empty()) text += "; its file " + Shown(file_name) + " is " + Shown(file_to);
    return text + "\r\n";
  }
};

// The fields one after the other, each ended by a NUL: no name and no reason holds one.
std::string Encode(const AsideRecord& r) {
  std::vector<std::string> fields{r.bad_dir,
                                  r.tic_name,
                                  std::to_string(r.tic_id.device),
                                  std::to_string(r.tic_id.inode),
                                  r.file_name,
                                  std::to_string(r.file_id.device),
                                  std::to_string(r.file_id.inode),
                                  r.file_to,
                                  r.tic_to,
                                  r.reason};
  fields.insert(fields.end(), r.temporaries.begin(), r.temporaries.end());
  std::string out;
  for (const auto& f : fields) out += f + '\0';
  return out;
}

// A name that stays in its directory.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\") + '\0') == std::string::npos;
}

bool ParseNumber(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

// The record written by Encode; false for anything else.
bool Decode(const std::string& data, AsideRecord* r) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(data.substr(start, end - start));
  }
  if (start != data.size() || fields.size() < 10) return false;
  r->bad_dir = fields[0];
  r->tic_name = fields[1];
  r->file_name = fields[4];
  r->file_to = fields[7];
  r->tic_to = fields[8];
  r->reason = fields[9];
  r->temporaries.assign(fields.begin() + 10, fields.end());
  if (r->bad_dir.empty() || !PlainName(r->tic_name) || !PlainName(r->tic_to)) return false;
  if (r->file_name.empty() != r->file_to.empty()) return false;
  if (!r->file_name.empty() && (!PlainName(r->file_name) || !PlainName(r->file_to))) return false;
  for (const auto& t : r->temporaries) {
    if (!PlainName(t) || t.rfind(".kobrim-", 0) != 0) return false;
  }
  return ParseNumber(fields[2], &r->tic_id.device) && ParseNumber(fields[3], &r->tic_id.inode) &&
         ParseNumber(fields[5], &r->file_id.device) && ParseNumber(fields[6], &r->file_id.inode);
}

// True when exactly `path` is the regular file `id`.
bool IsFile(const std::string& path, const os::FileId& id) {
  os::FileId now;
  return os::RegularFileId(path, &now) && now.device == id.device && now.inode == id.inode;
}

// Deletes exactly `path` while it is the file `id`.
void DeleteIfStill(const std::string& path, const os::FileId& id) { os::DeleteHeld({{path, id}}); }

// Deletes the regular file under exactly `path` (a hidden name too), when there is one.
void DeleteExactly(const std::string& path) {
  os::FileId id;
  if (os::RegularFileId(path, &id)) DeleteIfStill(path, id);
}

// Moves the file `id` at `from` to `to` unless that is done: where `to` stands already, the
// move was cut short after the file got its name there (a copy is named only once it is whole),
// and only the old name is left to go. False, with `*why`, when it cannot be done.
bool MoveOnce(const std::string& from, const os::FileId& id, const std::string& to,
              std::string* why) {
  if (!IsFile(from, id)) return true;
  if (os::FindEntry(to).kind == os::Entry::kNone) {
    os::Aside a = os::MoveAside(from, to, why);
    if (a == os::Aside::kTaken) *why = "something came under the name " + BaseName(to);
    return a == os::Aside::kDone;
  }
  DeleteIfStill(from, id);
  return true;
}

// Does what is left of the set-aside `r`, in its order: the delivered file, the reason beside
// it, then the TIC file. Each step first looks whether it is done already. False, with `*why`,
// when a step cannot be done; the steps before it stay done.
bool Carry(const std::string& inbound, const AsideRecord& r, std::string* why) {
  if (!r.file_name.empty() && !MoveOnce(os::JoinPath(inbound, r.file_name), r.file_id,
                                        os::JoinPath(r.bad_dir, r.file_to), why)) {
    return false;
  }
  std::string tic_path = os::JoinPath(inbound, r.tic_name);
  if (os::FindEntry(r.WhyPath()).kind == os::Entry::kNone) {
    // As private as the TIC file it speaks for, which may hold a password.
    os::Aside a = os::WriteNewFile(r.WhyPath(), r.ReasonText(), why, tic_path);
    if (a == os::Aside::kFailed) return false;
  }
  return MoveOnce(tic_path, r.tic_id, os::JoinPath(r.bad_dir, r.tic_to), why);
}

// Undoes a set-aside whose TIC file has not gone: the delivered file back to its name, the
// reason file removed. Never throws.
void PutBack(const std::string& inbound, const AsideRecord& r) {
  std::string ignored;
  if (!r.file_name.empty()) {
    std::string home = os::JoinPath(inbound, r.file_name);
    std::string moved = os::JoinPath(r.bad_dir, r.file_to);
    if (os::FindEntry(home).kind == os::Entry::kNone) os::MoveAside(moved, home, &ignored);
  }
  try {
    os::DeleteIfExists(r.WhyPath());
  } catch (const FatalError&) {
    // A reason file left without its TIC file says no more than the report that follows.
  }
}

// Removes the record and whatever temporary files of its run are left in BADTIC. What was
// moved or written is put on the disk first: a power cut must not keep the record's removal
// and lose a move it speaks of.
void Drop(const std::string& inbound, const std::string& record_path, const AsideRecord& r) {
  os::SyncFileSystems({r.bad_dir, inbound});
  for (const auto& t : r.temporaries) {
    try {
      DeleteExactly(os::JoinPath(r.bad_dir, t));
    } catch (const FatalError&) {
    }
  }
  DeleteExactly(record_path);
}

void ReportDone(Reporter& run, const AsideRecord& r) {
  Report(run, "! " + Shown(r.tic_name) + " set aside in " + r.bad_dir + " as " + Shown(r.tic_to) +
                  (r.file_name.empty() ? "" : ", its file as " + Shown(r.file_to)) + ": " +
                  r.reason);
}

}  // namespace

std::string NumberedName(const std::string& name, unsigned n) {
  if (n == 0) return name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool SetAside(TicRun& run, const std::string& tic_name, const std::string& file_path,
              const std::string& reason) {
  const std::string& dir = run.settings.bad_tic_dir;
  if (dir.empty()) return false;
  const std::string& inbound = run.settings.inbound_dir;
  std::string why;
  auto cannot = [&](const std::string& what) {
    ErrorAlert(run, 440,
               "! Cannot set aside " + Shown(tic_name) + " in " + dir + ": " + what +
                   "; it stays in " + inbound + " !");
    return false;
  };

  // A console that cannot be written ends the run before anything is moved.
  run.console.Flush();
  AsideRecord r;
  r.bad_dir = dir;
  r.tic_name = tic_name;
  // Whatever the reason quotes from the TIC file, it starts no line of its own in the reason
  // file or the log.
  r.reason = Shown(reason);
  r.temporaries = os::AsideTemporaryNames();
  if (!os::RegularFileId(os::JoinPath(inbound, tic_name), &r.tic_id)) {
    return cannot(Shown(tic_name) + " is no longer there");
  }
  // Free names in BADTIC, chosen before anything is moved; nothing there is ever written over.
  if (!file_path.empty()) {
    r.file_name = BaseName(file_path);
    if (!os::RegularFileId(file_path, &r.file_id)) return cannot(Shown(r.file_name) + " is gone");
    for (unsigned n = 0;; ++n) {
      if (n > kMaxNumber) return cannot("no free name for " + Shown(r.file_name));
      r.file_to = NumberedName(r.file_name, n);
      if (os::FindEntry(os::JoinPath(dir, r.file_to)).kind == os::Entry::kNone) break;
    }
  }
  for (unsigned n = 0;; ++n) {
    if (n > kMaxNumber) return cannot("no free name for " + Shown(tic_name));
    r.tic_to = NumberedName(tic_name, n);
    std::string to = os::JoinPath(dir, r.tic_to);
    if (os::FindEntry(to).kind == os::Entry::kNone &&
        os::FindEntry(to + ".why").kind == os::Entry::kNone && r.tic_to != r.file_to) {
      break;
    }
  }

  // The record first, then the delivered file, the reason and the TIC file: until the TIC file
  // has gone, everything can still be put back, and a TIC file never leaves without its file
  // and reason; a run killed on the way leaves the record, and the next one finishes the work.
  std::string record_path = os::JoinPath(inbound, kRecordName);
  try {
    os::ReplaceFileContents(record_path, Encode(r));
  } catch (const FatalError& e) {
    os::RemoveTemporaryOf(record_path);
    return cannot(e.reason().empty() ? "its record cannot be written in " + inbound : e.reason());
  }
  if (!Carry(inbound, r, &why)) {
    PutBack(inbound, r);
    Drop(inbound, record_path, r);
    return cannot(why);
  }
  Drop(inbound, record_path, r);
  ReportDone(run, r);
  return true;
}

void FinishSetAside(TicRun& run) {
  const std::string& inbound = run.settings.inbound_dir;
  std::string record_path = os::JoinPath(inbound, kRecordName);
  os::RemoveTemporaryOf(record_path);
  os::FileId id;
  if (!os::RegularFileId(record_path, &id)) return;
  os::File f = os::File::OpenExact(record_path, os::File::Mode::kRead);
  std::string data = f.ReadRest();
  f.Close();
  AsideRecord r;
  if (!Decode(data, &r)) {
    // Not one KoBrim wrote (a record is written whole or not at all): nothing is done by it.
    DeleteExactly(record_path);
    return;
  }
  run.console.Flush();
  std::string why;
  // Where the TIC file is still in the inbound directory, or already in BADTIC, the set-aside
  // is carried to its end; one that cannot be is undone, and its TIC file is seen again now.
  // One whose TIC file has gone elsewhere meanwhile is undone: its file goes home.
  bool tic_here = IsFile(os::JoinPath(inbound, r.tic_name), r.tic_id);
  bool tic_there = os::FindEntry(os::JoinPath(r.bad_dir, r.tic_to)).kind != os::Entry::kNone;
  if (!tic_here && !tic_there) {
    PutBack(inbound, r);
    Drop(inbound, record_path, r);
    return;
  }
  if (Carry(inbound, r, &why)) {
    Drop(inbound, record_path, r);
    ReportDone(run, r);
    return;
  }
  PutBack(inbound, r);
  Drop(inbound, record_path, r);
  ErrorAlert(run, 440,
             "! Cannot set aside " + Shown(r.tic_name) + " in " + r.bad_dir + ": " + why +
                 "; it stays in " + inbound + " !");
}
