// The binary-style outbound as binkd reads it: where a system's flow file and busy lock are,
// and appending to a flow file under that lock.
#ifndef KOBRIM_HUB_OUTBOUND_H_
#define KOBRIM_HUB_OUTBOUND_H_

#include <cstdint>
#include <string>
#include <vector>

#include "config/link.h"
#include "hub/hub_config.h"

// The directory of a system's flow files: "<outbound>" for the main zone, else
// "<outbound>.<zone as three hexadecimal digits>"; for a point, below that
// "<net><node>.pnt" (four hexadecimal digits each).
std::string FlowDirectory(const std::string& outbound, uint32_t main_zone, const FtnAddress& a);
// The flow file of `a` with `flavour`: "<net><node>.flo" (.clo, .hlo, .dlo, .ilo) in its
// directory, or "0000<point>.flo" for a point (lower-case hexadecimal digits, as binkd writes
// them).
std::string FlowPath(const std::string& outbound, uint32_t main_zone, const FtnAddress& a,
                     Flavour flavour);
// The busy lock beside a flow file: its path with ".bsy" for the extension.
std::string BusyPath(const std::string& flow_path);

// How appending to a flow file went.
enum class FlowAppend {
  kDone,    // the lines are in the flow file (on the disk once its file system is flushed)
  kBusy,    // another process (binkd, another tosser) holds the system's busy lock
  kFailed,  // the lock or the directory could not be made (`*why` says why)
};
// Appends those of `lines` that the flow file `flow_path` does not hold yet, while holding the
// busy lock: made exclusively (as binkd makes it), holding `owner`, before the flow file is
// read, and removed after the lines are written; the caller flushes the flow files' file systems
// (os::SyncFileSystems) before anything relies on the lines, once for all it appended to. A lock
// that holds `owner` already was left by a run of this owner that died (its caller holds the
// owner's own lock), and is taken over. A missing zone or point directory is made. Nothing is
// written when the lock is another's. Fatal when the flow file cannot be written.
FlowAppend AppendToFlow(const std::string& flow_path, const std::vector<std::string>& lines,
                        const std::string& owner, std::string* why);

#endif  // KOBRIM_HUB_OUTBOUND_H_
