/*
 * Passes placed files on to the downlinks. ForwardPlaced builds a Delivery from the TIC record,
 * has the pass's Forwarder pick the targets and adds it there; FlushBatch later closes the batch.
 * LoopProblem gives the reason a TIC file is not to be sent on, or "" when it finds none.
 */
#include "tic/forwarding.h"

#include "os/os.h"
#include "tic/file_crc32.h"
#include "tic/tic_pass_state.h"
#include "tic/tic_run.h"

std::string LoopProblem(const TicRun& run, const TicRecord& tic) {
  if (run.hub.addresses.empty()) return {};
  if (tic.route_overflow) {
    return "has more than " + std::to_string(kMaxRouteLines) + " Path or Seenby lines";
  }
  for (const auto& p : tic.path) {
    size_t start = p.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    // Only the line's first word is read as an address: " 1:2/3 extra" gives "1:2/3". With no
    // blank after it the length reaches past the end, and substr takes the rest.
    std::string word = p.substr(start, p.find_first_of(" \t", start) - start);
    std::optional<FtnAddress> a = ParseAddress(word);
    if (a && run.hub.IsOurs(*a)) {
      return "has looped: its Path holds this system's address " + AddressText(*a) +
             "; it is sent nowhere";
    }
  }
  return {};
}

Delivery DeliveryOf(const TicRecord& tic, const std::string& stored_name, int64_t size,
                    uint32_t crc, bool replace_ok) {
  Delivery d;
  d.area_tag = tic.area_tag;
  d.file = stored_name;
  d.size = size;
  d.crc = crc;
  d.desc = tic.desc;
  d.ldesc = tic.ldesc;
  if (tic.has_replaces && replace_ok) d.replaces = tic.replace->file_name;
  d.origin = tic.origin;
  if (tic.from_seen) d.from = AddressOfFrom(tic.from);
  d.path = tic.path;
  d.seenby = tic.seenby;
  return d;
}

std::optional<TicIdentity> IdentityOf(const TicRun& run, const std::string& name,
                                      const TicRecord& tic) {
  return TicIdentity{os::JoinPath(run.settings.inbound_dir, name), tic.text_size, tic.text_crc};
}

void ForwardPlaced(TicRun& run, TicPassState& pass, const std::string& name, const TicRecord& tic,
                   const std::string& dest, int64_t size, std::optional<uint32_t> crc,
                   bool replace_ok) {
  Forwarder& forwarder = pass.forwarder;
  if (!forwarder.started()) return;
  std::optional<TicIdentity> id = IdentityOf(run, name, tic);
  if (forwarder.AlreadyForwarded(id)) return;
  // The CRC stays 0 until there are targets, so a file nobody receives is not read for it. The
  // stored name is what follows the last separator; with none, npos + 1 is 0 and all of `dest` is
  // taken.
  Delivery d = DeliveryOf(tic, dest.substr(dest.find_last_of("/\\") + 1), size, 0, replace_ok);
  std::vector<const Downlink*> targets = forwarder.Targets(d);
  if (targets.empty()) return;
  if (crc) {
    d.crc = *crc;
  } else {
    os::File placed = os::File::OpenExact(dest, os::File::Mode::kRead);
    d.crc = FileCrc32(placed);
    placed.Close();
  }
  uint32_t first = forwarder.Reserve(targets.size());
  std::vector<std::string> lines(targets.size(), forwarder.FlowName(dest));
  forwarder.Add(run, d, id, targets, first, lines);
}

void FlushBatch(TicRun& run, TicPassState& pass) {
  pass.forwarder.Seal();
  // The deletes come between the two: a failed one is fatal, so Settle is reached only when they
  // have gone through.
  pass.batch.Flush();
  pass.forwarder.Settle(run);
}
