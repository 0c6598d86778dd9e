/*
 * Turns the hub values that the configuration reader stored into a checked HubConfig, and answers
 * which downlinks and areas a tag belongs to. SetUpHub runs the values through the parsers here; a
 * value it cannot use costs a warning and is left out, never an abort, so the result may be only
 * partly filled. HubConfig::forwarding() tells whether what is left is enough to send files on.
 * The lookups afterwards only read that result, and DownlinksOf and IsPassThrough share
 * TagPatternTakes, so DOWNLINK and PASSTHROUGH tags match by the same rule.
 */
#include "hub/hub_config.h"

#include "base/quoted.h"
#include "config/config_reader.h"
#include "os/os.h"
#include "report/report.h"

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Writes `flavour` only on a match, so the caller's default survives an unknown word;
// ParseDownlinkAddress relies on this for its fall-back to normal.
bool ParseFlavour(std::string_view word, Flavour& flavour) {
  static const struct {
    const char* word;
    Flavour flavour;
  } kWords[] = {{"normal", Flavour::kNormal},
                {"crash", Flavour::kCrash},
                {"hold", Flavour::kHold},
                {"direct", Flavour::kDirect},
                {"immediate", Flavour::kImmediate}};
  for (const auto& w : kWords) {
    if (os::SameIgnoringCase(word, w.word)) {
      flavour = w.flavour;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TagPatternTakes(std::string_view pattern, std::string_view tag) {
  // Whatever follows the first wildcard is ignored: "NET*X" has its wildcard at 3 and takes
  // "NETWORK" as well as "net". A pattern that begins with the wildcard has an empty prefix and
  // takes every tag.
  size_t wildcard = pattern.find_first_of("*$");
  if (wildcard == std::string_view::npos) return os::SameIgnoringCase(pattern, tag);
  return tag.size() >= wildcard &&
         os::SameIgnoringCase(pattern.substr(0, wildcard), tag.substr(0, wildcard));
}

bool HubConfig::IsOurs(const FtnAddress& a) const {
  for (const auto& ours : addresses) {
    if (ours == a) return true;
  }
  return false;
}

// The pointers lead into `downlinks`, so they hold only while this HubConfig lives and that vector
// is not changed.
std::vector<const Downlink*> HubConfig::DownlinksOf(std::string_view area_tag) const {
  std::vector<const Downlink*> found;
  for (const auto& d : downlinks) {
    if (!TagPatternTakes(d.tag, area_tag)) continue;
    bool known = false;
    // One system may match through several entries, say "NET*" and "NETFILES"; without this check
    // it would be listed twice for one area.
    for (const Downlink* f : found) known = known || f->address == d.address;
    if (!known) found.push_back(&d);
  }
  return found;
}

bool HubConfig::IsPassThrough(std::string_view area_tag) const {
  for (const auto& tag : pass_through) {
    if (TagPatternTakes(tag, area_tag)) return true;
  }
  return false;
}

bool ParseDownlinkAddress(std::string_view text, FtnAddress& address, Flavour& flavour,
                          bool& flavour_ok) {
  std::string_view s = Trimmed(text);
  // For "2:240/1 crash" the blank is at 7: the address is the first seven characters and the word
  // is " crash", trimmed below. Without a blank, substr(0, npos) takes the whole text and the word
  // stays empty.
  size_t blank = s.find_first_of(" \t");
  std::string_view word = blank == std::string_view::npos ? std::string_view() : s.substr(blank);
  std::optional<FtnAddress> a = ParseAddress(s.substr(0, blank));
  // On this return `address`, `flavour` and `flavour_ok` are left as the caller had them.
  if (!a) return false;
  address = *a;
  flavour = Flavour::kNormal;
  word = Trimmed(word);
  flavour_ok = word.empty() || ParseFlavour(word, flavour);
  return true;
}

HubConfig SetUpHub(Reporter& reporter, const std::string& config_file, const Settings& settings) {
  const Settings::HubValues& values = settings.hub;
  ReportedConfigMessages messages(reporter, config_file);
  HubConfig hub;
  hub.dir = os::AbsolutePath(kHubDirName);
  for (const auto& v : values.addresses) {
    std::optional<FtnAddress> a = ParseAddress(v.text);
    if (!a) {
      messages.Warning(v.line, "ADDRESS " + Quoted(v.text) +
                                   " is not of the form zone:net/node or zone:net/node.point; "
                                   "it is ignored");
      continue;
    }
    hub.addresses.push_back(*a);
  }
  for (const auto& v : values.pass_through) hub.pass_through.push_back(os::UpperCase(v.text));
  // Without downlinks and pass-through areas the checks below have no purpose, so an installation
  // that is no hub gets no warnings about a missing ADDRESS or OUTBOUND.
  if (values.downlinks.empty() && values.pass_through.empty()) return hub;

  // This and the following warnings do not end the set-up: the remaining values are still checked,
  // so that one run reports all their problems. With no address or an empty `outbound`,
  // forwarding() is false.
  if (hub.addresses.empty()) {
    Warn(reporter, config_file +
                       ": DOWNLINK and PASSTHROUGH need this system's ADDRESS; "
                       "nothing is sent on");
  }
  if (settings.copy_only && !settings.kill_tic) {
    Warn(reporter, config_file +
                       ": COPYONLY without KILLTIC places every file again at every run and "
                       "sends it on again; use KILLTIC on a hub");
  }
  if (!values.outbound) {
    Warn(reporter, config_file + ": DOWNLINK and PASSTHROUGH need an OUTBOUND; nothing is sent on");
  } else {
    std::string found = os::Resolve(values.outbound->text, os::Attr::kDirectory);
    if (found.empty()) {
      messages.Warning(values.outbound->line, "OUTBOUND directory " +
                                                  Quoted(values.outbound->text) +
                                                  " does not exist; nothing is sent on");
    } else {
      hub.outbound = os::AbsolutePath(found);
    }
  }
  for (const auto& d : values.downlinks) {
    FtnAddress address;
    Flavour flavour;
    bool flavour_ok = true;
    if (!ParseDownlinkAddress(d.address.text, address, flavour, flavour_ok)) {
      messages.Warning(d.address.line, "DOWNLINK address " + Quoted(d.address.text) +
                                           " is not of the form zone:net/node or "
                                           "zone:net/node.point; nothing is sent to it");
      continue;
    }
    // Unlike the other problems in this loop, an unknown flavour does not drop the entry:
    // ParseDownlinkAddress has set `flavour` to normal already.
    if (!flavour_ok) {
      messages.Warning(d.address.line, "DOWNLINK " + Quoted(d.address.text) +
                                           " names no flavour (normal, crash, hold, direct or "
                                           "immediate); normal is taken");
    }
    // Tested before the search for a LINK, so that an own address gets this message whether or not
    // a LINK names it too.
    if (hub.IsOurs(address)) {
      messages.Warning(d.address.line, "DOWNLINK " + AddressText(address) +
                                           " is this system's own ADDRESS; nothing is sent to it");
      continue;
    }
    // A downlink must be a configured link, since its password comes from there. Links without an
    // address are passed over, and the first one with an equal address is used.
    const Link* link = nullptr;
    for (const auto& l : settings.links) {
      if (l.address && *l.address == address) {
        link = &l;
        break;
      }
    }
    if (link == nullptr) {
      messages.Warning(d.address.line, "DOWNLINK " + AddressText(address) +
                                           " is not a configured LINK; nothing is sent to it");
      continue;
    }
    Downlink downlink;
    downlink.tag = os::UpperCase(Trimmed(d.tag.text));
    downlink.address = address;
    downlink.flavour = flavour;
    // Copied, so the finished HubConfig does not depend on `settings` staying alive.
    downlink.password = link->password;
    hub.downlinks.push_back(std::move(downlink));
  }
  return hub;
}
