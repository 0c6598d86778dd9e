/*
 * Computes where a system's flow file and busy lock lie in the outbound, and adds lines to a flow
 * file while holding that lock. FlowPath builds on FlowDirectory, and BusyPath derives the lock
 * from a flow path, so AppendToFlow needs nothing but the path. The append makes the directories,
 * takes the lock, reads what the file holds, writes only what is new and gives the lock up. The
 * read must come after the lock, or another process could change the file between the comparison
 * and the write.
 */
#include "hub/outbound.h"

#include <cstdio>
#include <set>

#include "base/fatal.h"
#include "os/os.h"

namespace {

// `digits` is a minimum: 2 with three digits gives "002", while a larger value is written in full,
// not cut.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
  return text;
}

const char* Extension(Flavour flavour) {
  switch (flavour) {
    case Flavour::kCrash:
      return ".clo";
    case Flavour::kHold:
      return ".hlo";
    case Flavour::kDirect:
      return ".dlo";
    case Flavour::kImmediate:
      return ".ilo";
    case Flavour::kNormal:
      break;
  }
  return ".flo";
}

std::string DirectoryOf(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// The lines of a flow file's text in order, without their line ends and empty lines.
std::vector<std::string> LinesInOrder(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    // A CR LF pair gives an empty piece between its two characters, which is dropped here; a last
    // line without a line end is still kept.
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::set<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines = LinesInOrder(text);
  return std::set<std::string>(lines.begin(), lines.end());
}

}  // namespace

// With the outbound "/out" and main zone 2, 3:1/16.5 gives "/out.003/00010010.pnt" on POSIX; the
// same address without its point gives "/out.003".
std::string FlowDirectory(const std::string& outbound, uint32_t main_zone, const FtnAddress& a) {
  std::string dir = a.zone == main_zone ? outbound : outbound + "." + Hex(a.zone, 3);
  if (a.point != 0) dir = os::JoinPath(dir, Hex(a.net, 4) + Hex(a.node, 4) + ".pnt");
  return dir;
}

std::string FlowPath(const std::string& outbound, uint32_t main_zone, const FtnAddress& a,
                     Flavour flavour) {
  std::string base = a.point != 0 ? Hex(a.point, 8) : Hex(a.net, 4) + Hex(a.node, 4);
  return os::JoinPath(FlowDirectory(outbound, main_zone, a), base + Extension(flavour));
}

// Cuts exactly four characters, which fits since every extension from Extension is a dot and three
// letters. All flavours of one system thus share one lock.
std::string BusyPath(const std::string& flow_path) {
  return flow_path.substr(0, flow_path.size() - 4) + ".bsy";
}

FlowAppend AppendToFlow(const std::string& flow_path, const std::vector<std::string>& lines,
                        const std::string& owner, std::string* why) {
  std::string dir = DirectoryOf(flow_path);
  // A zone's outbound, then a point's directory below it, made where missing.
  for (const std::string& d : {DirectoryOf(dir), dir}) {
    if (os::Exists(d, os::Attr::kDirectory)) continue;
    if (!os::EnsurePrivateDirectory(d)) {
      *why = d + " is not a directory";
      return FlowAppend::kFailed;
    }
  }
  // A busy lock or flow file that a run which died left under a temporary name.
  os::RemoveStaleTemporaries(dir);
  std::string busy = BusyPath(flow_path);
  // Two tries at most: the second follows a lock that vanished or was this owner's left-over, and
  // if the name is taken again by then, the system counts as busy.
  for (int attempt = 0;; ++attempt) {
    // The lock gets its name only once its contents are complete, so a reader never finds it half
    // written by this call.
    os::Aside taken = os::WriteNewFile(busy, owner, why);
    if (taken == os::Aside::kDone) break;
    if (taken == os::Aside::kFailed) return FlowAppend::kFailed;
    if (attempt > 0) return FlowAppend::kBusy;
    os::File left = os::File::OpenIfExists(busy, os::File::Mode::kRead);
    if (!left.is_open()) continue;  // gone meanwhile: try again
    bool ours = left.ReadRest() == owner;
    left.Close();
    if (!ours) return FlowAppend::kBusy;
    os::DeleteFile(busy);
  }
  try {
    os::File existing = os::File::OpenIfExists(flow_path, os::File::Mode::kRead);
    std::string before;
    if (existing.is_open()) {
      before = existing.ReadRest();
      existing.Close();
    }
    std::set<std::string> held = LinesOf(before);
    std::string text;
    for (const auto& line : lines) {
      // The insert also records the line, so a repeat within `lines` is written once: with A held,
      // the lines A, B, B add only B.
      if (held.insert(line).second) text += line + "\n";
    }
    os::RemoveTemporaryOf(flow_path);
    // Checked even when there is nothing new to add, so damage is repaired at the next append. A
    // line with zeros in it never equals the intact one, which therefore is in `text` if it was
    // asked for again.
    if (before.find('\0') != std::string::npos) {
      // A power cut during an append left zeros where its lines were to be: the flow file is
      // written again without them (under the lock, nobody else writes it).
      std::string kept;
      for (const auto& line : LinesInOrder(before)) {
        if (line.find('\0') == std::string::npos) kept += line + "\n";
      }
      os::ReplaceFileContents(flow_path, kept + text);
    } else if (!text.empty()) {
      // Nothing new means the file is not touched or created. The exact name matters because a
      // case twin would be another file.
      os::File flow = os::File::OpenExact(flow_path, os::File::Mode::kAppend);
      flow.AppendWhole(text);
      flow.Close();
    }
  } catch (const FatalError&) {
    // Without this the lock would outlast the failure and keep the system busy for others.
    os::DeleteIfExists(busy);
    throw;
  }
  os::DeleteFile(busy);
  return FlowAppend::kDone;
}
