/*
 * Carries placed deliveries to the downlinks in steps that a run can die between, with a journal
 * on the disk as the link. Start comes first: it sets hub_, takes the lock and finds the next free
 * number in next_. For each forward, Targets chooses the downlinks, Reserve gives their numbers
 * and Add hands the TIC texts to writer_ while it gathers lines in journal_. Seal turns the
 * gathered batch into a journal file and only then moves the counter; Settle reads that file back
 * and appends its lines to the flow files. Start settles the journals of earlier runs through the
 * same SettleJournal.
 */
#include "hub/forwarder.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "base/crc32.h"
#include "base/fatal.h"
#include "hub/outbound.h"
#include "hub/tic_writer.h"
#include "report/report.h"

namespace {

// Padded to eight digits, so that names sort as their numbers do, which Start needs to settle
// journals oldest first: 255 gives "000000FF".
std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// The number that eight hexadecimal digits (and an extension after them) spell; false for any
// other name.
bool NumberOf(const std::string& name, uint32_t& number) {
  // Eight digits fill 32 bits exactly, so the sum cannot overflow. "0000001F.TIC" gives 1 * 16 +
  // 15 = 31; "0000001FA" is refused for its ninth character. After a false return `number` may
  // hold a part of the value.
  if (name.size() < 8) return false;
  number = 0;
  for (size_t i = 0; i < 8; ++i) {
    char c = name[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0) return false;
    number = number * 16 + static_cast<uint32_t>(d);
  }
  return name.size() == 8 || name[8] == '.';
}

// In hex a path may hold tabs or newlines without breaking the journal's fields and lines: "A" and
// a tab become "4109". The bytes are taken as unsigned, since a negative one would index outside
// kDigits.
std::string HexBytes(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// std::stoi throws where a pair does not begin as a number; ParseTicLine catches that.
std::string FromHexBytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Empty parts are kept and there is at least one part, even for an empty text. The newline that
// closes a journal thus gives an empty last line, which ParseJournal passes over.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string ReadWhole(const std::string& path) {
  os::File f = os::File::OpenExact(path, os::File::Mode::kRead);
  std::string text = f.ReadRest();
  f.Close();
  return text;
}

// A journal as written: its first line "N\t<next number>", then "T\t<TIC name in hex>\t<device>
// \t<inode>" for each TIC file it forwards and "F\t<address>\t<flow file>\t<number>\t<line>" for
// each forward.
struct Journal {
  uint32_t next = 0;
  std::vector<std::string> tics;      // the T lines as they stand
  std::vector<std::string> forwards;  // the F lines as they stand
  bool readable = false;
};

Journal ParseJournal(const std::string& text) {
  Journal j;
  std::vector<std::string> lines = Split(text, '\n');
  // Ten characters are "N", the tab and eight digits, so nothing can follow the number. Any other
  // first line leaves `readable` false, and the callers then leave the journal file as it is.
  if (lines.empty() || lines[0].size() != 10 || lines[0].compare(0, 2, "N\t") != 0 ||
      !NumberOf(lines[0].substr(2), j.next)) {
    return j;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.compare(0, 2, "T\t") == 0) j.tics.push_back(l);
    if (l.compare(0, 2, "F\t") == 0) j.forwards.push_back(l);
  }
  j.readable = true;
  return j;
}

// The inverse of TicLine: "T", the path in hex, then size and CRC in decimal. When it returns
// false, `tic` may be partly filled and must not be used.
bool ParseTicLine(const std::string& line, TicIdentity& tic) {
  std::vector<std::string> f = Split(line, '\t');
  if (f.size() != 4) return false;
  try {
    tic.path = FromHexBytes(f[1]);
    tic.size = std::stoull(f[2]);
    tic.crc = static_cast<uint32_t>(std::stoul(f[3]));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::string TicLine(const TicIdentity& tic) {
  return "T\t" + HexBytes(tic.path) + "\t" + std::to_string(tic.size) + "\t" +
         std::to_string(tic.crc);
}

}  // namespace

std::optional<TicIdentity> TicFileIdentity(const std::string& path) {
  os::File f = os::File::OpenIfExists(path, os::File::Mode::kRead);
  if (!f.is_open()) return std::nullopt;
  std::string text = f.ReadRest();
  f.Close();
  return TicIdentity{path, text.size(), Crc32(text)};
}

std::string Forwarder::Path(const std::string& rel) const { return os::JoinPath(hub_->dir, rel); }

std::string Forwarder::OutTicPath(uint32_t number) const {
  return os::JoinPath(Path("out"), Hex8(number) + ".TIC");
}

void Forwarder::Start(Reporter& reporter, const HubConfig& hub, int64_t unix_time) {
  // hub_ stays null then, so started() is false and Targets finds no one.
  if (!hub.forwarding()) return;
  hub_ = &hub;
  unix_time_ = unix_time;
  // The empty name stands for KoBrim's directory itself and comes first, as the others are made
  // inside it.
  for (const char* d : {"", "out", "pass", "queue"}) {
    std::string dir = *d == '\0' ? hub.dir : Path(d);
    if (!os::EnsurePrivateDirectory(dir)) {
      Fatal(os::kAccessDenied, "create", dir, "not a private directory of this user");
    }
  }
  // What a run that died left half written: a journal or the counter under its temporary name.
  os::RemoveStaleTemporaries(Path("queue"));
  os::RemoveTemporaryOf(Path("counter"));
  std::string lock_path = Path("lock");
  if (!lock_.TryAcquire(lock_path)) {
    reporter.console.WriteLine("! Waiting for another KoBrim run to finish its forwards");
    reporter.console.Flush();
    lock_.Acquire();
  }
  // Read only with the lock held: the run waited for may have moved the counter meanwhile.
  next_ = 0;
  os::File counter = os::File::OpenIfExists(Path("counter"), os::File::Mode::kRead);
  if (counter.is_open()) {
    std::string text = counter.ReadRest();
    counter.Close();
    // The newline after the digits is cut off first. A failed read may leave part of a number in
    // next_, hence the reset.
    if (!NumberOf(text.substr(0, 8), next_)) next_ = 0;
  }
  std::vector<std::string> journals =
      os::FindFiles(os::JoinPath(Path("queue"), "*.jnl"), os::Attr::kFile);
  std::vector<std::string> paths;
  for (const auto& name : journals) {
    std::string path = os::JoinPath(Path("queue"), name);
    Journal j = ParseJournal(ReadWhole(path));
    if (!j.readable) continue;
    // A journal written before the counter was: its numbers are given.
    if (j.next > next_) next_ = j.next;
    // The entry is made even when no TIC file is left: SettleJournal takes an empty list to mean
    // that no T line is kept, but a missing entry to mean that all are.
    std::vector<std::string>& left = tics_left_[path];
    for (const auto& t : j.tics) {
      TicIdentity tic;
      if (!ParseTicLine(t, tic)) continue;
      std::optional<TicIdentity> now = TicFileIdentity(tic.path);
      if (!now || now->size != tic.size || now->crc != tic.crc) continue;
      forwarded_.insert(tic);
      left.push_back(t);
    }
    paths.push_back(path);
  }
  // Oldest first, by the number each begins with.
  std::sort(paths.begin(), paths.end());
  // Only after the journals have raised next_: with the counter alone, the TIC files of a journal
  // sealed just before a crash would look like left-overs and be deleted.
  RemoveLeftOvers();
  batch_first_ = next_;
  for (const auto& path : paths) SettleJournal(reporter, path, false);
}

void Forwarder::RemoveLeftOvers() {
  // TIC files past the counter were written by a run that ended before their journal: no flow
  // file names them, and their TIC files in the inbound are processed again.
  for (const auto& name : os::FindFiles(os::JoinPath(Path("out"), "*"), os::Attr::kFile)) {
    uint32_t number;
    // With next_ at 18, 00000011.TIC (17) stays and 00000012.TIC (18) goes. Names that are no
    // number are left alone.
    if (NumberOf(name, number) && number >= next_) {
      os::DeleteIfExists(os::JoinPath(Path("out"), name));
    }
  }
  // A pass-through directory goes with its forward's left-over, or once binkd has sent (and
  // deleted) what it held.
  for (const auto& name : os::FindFiles(os::JoinPath(Path("pass"), "*"), os::Attr::kDirectory)) {
    uint32_t number;
    std::string dir = os::JoinPath(Path("pass"), name);
    if (!NumberOf(name, number) || os::Exists(dir, os::Attr::kFile)) continue;
    if (number >= next_ || os::FindFiles(os::JoinPath(dir, "*"), os::Attr::kDirectory).empty()) {
      os::RemoveWorkDirectory(dir);
    }
  }
}

// hub_->dir must end in kHubDirName. Its sizeof includes the closing NUL, which accounts for the
// separator before the name: for a name of six letters seven characters go, and "/ftn/sample"
// leaves "/ftn".
std::string Forwarder::Absolute(const std::string& path) const {
  bool absolute =
      !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
  if (absolute) return path;
  // KoBrim's directory is in the working directory.
  return os::JoinPath(hub_->dir.substr(0, hub_->dir.size() - sizeof kHubDirName), path);
}

std::vector<const Downlink*> Forwarder::Targets(const Delivery& delivery) const {
  std::vector<const Downlink*> targets;
  if (hub_ == nullptr) return targets;
  std::vector<FtnAddress> have;
  for (const auto& s : delivery.seenby) {
    // Only what stands before the first blank is read as the address; a value that does not parse
    // excludes no one.
    std::string value = s.substr(0, s.find_first_of(" \t"));
    if (auto a = ParseAddress(value)) have.push_back(*a);
  }
  for (const Downlink* d : hub_->DownlinksOf(delivery.area_tag)) {
    bool skip = hub_->IsOurs(d->address) || (delivery.from && *delivery.from == d->address);
    for (const auto& a : have) skip = skip || a == d->address;
    if (!skip) targets.push_back(d);
  }
  return targets;
}

// With next_ at 18, a count of 3 returns 18 and leaves 21. Nothing reaches the disk before Seal,
// so a run that dies earlier has its numbers given again, once RemoveLeftOvers has cleared their
// files.
uint32_t Forwarder::Reserve(size_t count) {
  uint32_t first = next_;
  next_ += static_cast<uint32_t>(count);
  return first;
}

std::string Forwarder::PassThroughPath(uint32_t number, const std::string& name) {
  std::string dir = os::JoinPath(Path("pass"), Hex8(number));
  if (!os::EnsurePrivateDirectory(dir)) {
    Fatal(os::kAccessDenied, "create", dir, "not a private directory of this user");
  }
  return os::JoinPath(dir, name);
}

// Needs a started Forwarder, `targets.size()` numbers reserved from `first`, and one entry in
// `file_lines` for each target, in the same order. A line must hold no tab or newline, which
// separate the journal's fields and lines.
void Forwarder::Add(Reporter& reporter, const Delivery& delivery,
                    const std::optional<TicIdentity>& tic,
                    const std::vector<const Downlink*>& targets, uint32_t first,
                    const std::vector<std::string>& file_lines) {
  const FtnAddress& us = hub_->addresses.front();
  OutgoingTic out;
  out.area = delivery.area_tag;
  out.origin = !delivery.origin.empty() ? delivery.origin
               : delivery.from          ? AddressText(*delivery.from)
                                        : AddressText(us);
  out.from = us;
  out.file = delivery.file;
  out.size = delivery.size;
  out.crc = delivery.crc;
  out.desc = delivery.desc;
  out.ldesc = delivery.ldesc;
  out.replaces = delivery.replaces;
  out.path = delivery.path;
  out.path.push_back(PathValue(us, unix_time_));
  out.seenby = delivery.seenby;
  // This system and all targets go into the Seenby lines of every copy, so that a downlink that
  // heeds them does not send the file to another that gets it from here.
  std::vector<FtnAddress> added{us};
  for (const Downlink* d : targets) added.push_back(d->address);
  for (const auto& a : added) {
    bool listed = false;
    for (const auto& s : out.seenby) {
      // Compared as addresses, not as text, so that a value with more text after the address still
      // counts as listed.
      auto have = ParseAddress(s.substr(0, s.find_first_of(" \t")));
      listed = listed || (have && *have == a);
    }
    if (!listed) out.seenby.push_back(AddressText(a));
  }
  if (journal_.empty()) journal_ = "N\t";  // the counter goes in when the batch is sealed
  if (tic) journal_ += "\n" + TicLine(*tic);
  std::string to_whom;
  for (size_t i = 0; i < targets.size(); ++i) {
    const Downlink& d = *targets[i];
    uint32_t number = first + static_cast<uint32_t>(i);
    // Only the addressee and password differ between the copies. The text is complete before it is
    // queued, so `out` can be reused while the thread writes.
    out.to = d.address;
    out.pw = d.password;
    writer_.Write(OutTicPath(number), TicText(out));
    std::string flow = FlowPath(hub_->outbound, us.zone, d.address, d.flavour);
    journal_ +=
        "\nF\t" + AddressText(d.address) + "\t" + flow + "\t" + Hex8(number) + "\t" + file_lines[i];
    to_whom += " " + AddressText(d.address);
  }
  batch_has_forwards_ = true;
  Report(reporter, "+ Forward " + delivery.file + " to" + to_whom);
}

void Forwarder::Seal() {
  if (!batch_has_forwards_) return;
  // The TIC files and pass-through files first: a journal names only what is on the disk.
  writer_.Finish();
  os::SyncFileSystems({hub_->dir});
  std::string name = Hex8(batch_first_) + ".jnl";
  std::string path = os::JoinPath(Path("queue"), name);
  // next_ is already past the batch, and substr(2) drops the "N" and tab that Add put in front. A
  // batch of three from number 16 gives 00000010.jnl, beginning with N and 00000013.
  std::string text = "N\t" + Hex8(next_) + journal_.substr(2) + "\n";
  std::string why;
  if (os::WriteNewFile(path, text, &why) != os::Aside::kDone) {
    Fatal(os::kDiskWrite, "write", path, why.empty() ? "the name is taken" : why);
  }
  // After the journal, never before: if the run dies between the two, Start takes the number from
  // the journal. The other way round, TIC files would lie below the counter with no journal to
  // name them, and RemoveLeftOvers would keep them.
  os::ReplaceFileContents(Path("counter"), Hex8(next_) + "\n");
  sealed_.push_back(path);
  journal_.clear();
  batch_has_forwards_ = false;
  batch_first_ = next_;
}

void Forwarder::Settle(Reporter& reporter) {
  std::vector<std::string> sealed;
  // Emptied before the work, so that a later call does not settle the same journals again.
  sealed.swap(sealed_);
  // Their TIC files were written in this run and no flow file names them yet: all are there.
  for (const auto& path : sealed) SettleJournal(reporter, path, true);
}

void Forwarder::SettleJournal(Reporter& reporter, const std::string& path, bool fresh) {
  Journal j = ParseJournal(ReadWhole(path));
  if (!j.readable) return;
  // The forwards by flow file, in the order made.
  std::vector<std::string> flows;
  // The map sorts by file name, so `flows` keeps the order in which the flow files first appear.
  std::map<std::string, std::vector<std::vector<std::string>>> by_flow;
  for (const auto& line : j.forwards) {
    std::vector<std::string> f = Split(line, '\t');
    if (f.size() != 5) continue;
    if (by_flow.count(f[2]) == 0) flows.push_back(f[2]);
    by_flow[f[2]].push_back(f);
  }
  std::vector<std::string> kept;
  std::vector<std::string> appended_to;
  for (const auto& flow : flows) {
    const auto& forwards = by_flow[flow];
    std::vector<std::string> lines;
    for (const auto& f : forwards) {
      uint32_t number;
      if (!NumberOf(f[3], number)) continue;
      std::string tic = OutTicPath(number);
      // Gone: binkd has sent it.
      if (!fresh && !os::ExistsExactly(tic)) continue;
      // Two lines for each forward, which is why the counts below halve lines.size().
      lines.push_back("^" + tic);
      lines.push_back(f[4]);
    }
    // Everything for this flow file has been sent: nothing is appended and nothing kept.
    if (lines.empty()) continue;
    const std::string& address = forwards.front()[1];
    std::string why;
    // The lock names KoBrim's directory: one left by a run that died is known by it.
    FlowAppend appended = AppendToFlow(flow, lines, "KoBrim " + hub_->dir + "\n", &why);
    if (appended == FlowAppend::kDone) {
      appended_to.push_back(flow.substr(0, flow.find_last_of("/\\")));
      made_ += lines.size() / 2;
      Report(reporter, "+ Sent on to " + address + ": " + std::to_string(lines.size() / 2) +
                           " file(s) through " + flow);
      continue;
    }
    ErrorAlert(reporter, 440,
               "! Cannot write to " + flow + " (" +
                   (appended == FlowAppend::kBusy ? BusyPath(flow) + " is another's lock" : why) +
                   "): " + std::to_string(lines.size() / 2) + " forward(s) to " + address +
                   " wait for the next run !");
    // Counts only forwards with a TIC file still to send, though all of this flow file's lines are
    // kept; the next run passes over those whose TIC file is gone.
    waiting_ += lines.size() / 2;
    for (const auto& f : forwards)
      kept.push_back(f[0] + "\t" + f[1] + "\t" + f[2] + "\t" + f[3] + "\t" + f[4]);
  }
  // The lines on the disk before the journal that would make them again goes.
  if (!appended_to.empty()) os::SyncFileSystems(appended_to);
  if (kept.empty()) {
    os::DeleteFile(path);
    return;
  }
  std::string text = "N\t" + Hex8(j.next);
  // Start fills tics_left_ for the journals it read; one sealed in this run has no entry and keeps
  // all its T lines.
  auto left = tics_left_.find(path);
  for (const auto& t : left != tics_left_.end() ? left->second : j.tics) text += "\n" + t;
  for (const auto& f : kept) text += "\n" + f;
  os::ReplaceFileContents(path, text + "\n");
}
