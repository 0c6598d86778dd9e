// The file-echo node as configured: this system's addresses, the outbound binkd reads, and the
// downlinks and pass-through areas by area tag. Read from the value lines the configuration
// reader stored (Settings::hub) and checked once at start-up.
#ifndef KOBRIM_HUB_HUB_CONFIG_H_
#define KOBRIM_HUB_HUB_CONFIG_H_

#include <string>
#include <string_view>
#include <vector>

#include "config/link.h"
#include "config/settings.h"

struct Reporter;

// How a downlink's flow file is flavoured: binkd calls for crash and immediate at once, holds
// hold until called, and calls normal and direct at its usual times.
enum class Flavour { kNormal, kCrash, kHold, kDirect, kImmediate };

// One DOWNLINK entry that can be served: the area tag it takes (upper case; "*" or "$" end
// a prefix), the configured link it names, and the flavour of its flow file.
struct Downlink {
  std::string tag;
  FtnAddress address;
  Flavour flavour = Flavour::kNormal;
  std::string password;  // the LINK's password, for the Pw line; never shown
};

struct HubConfig {
  // This system's addresses, the main one first; empty when no ADDRESS could be read.
  std::vector<FtnAddress> addresses;
  // The outbound of the main address's zone, absolute; "" when there is none to write to.
  std::string outbound;
  // KoBrim's own directory for what it sends (absolute), beside the list files.
  std::string dir;
  std::vector<Downlink> downlinks;
  std::vector<std::string> pass_through;  // area tags, as DOWNLINK's

  // True when files can be sent on: an address, an outbound and a downlink.
  bool forwarding() const { return !addresses.empty() && !outbound.empty() && !downlinks.empty(); }
  bool IsOurs(const FtnAddress& a) const;
  // The downlinks whose tag takes `area_tag`, each address once (the first entry decides its
  // flavour), in configuration order.
  std::vector<const Downlink*> DownlinksOf(std::string_view area_tag) const;
  bool IsPassThrough(std::string_view area_tag) const;
};

// The name of KoBrim's own directory for forwarding, in the working directory.
constexpr const char kHubDirName[] = ".kobrim-hub";

// True when the tag pattern `pattern` (upper case) takes the area tag `tag`: exactly, or,
// where it holds "*" or "$", by the characters before the first of them (compared ignoring
// case).
bool TagPatternTakes(std::string_view pattern, std::string_view tag);

// Reads the hub's keywords of `settings`, with a warning naming `config_file` and the line for
// each value that cannot be served: an address that cannot be read, an OUTBOUND that does not
// exist, a DOWNLINK whose address is not a configured LINK (nothing is sent to it), an unknown
// flavour (normal is taken).
HubConfig SetUpHub(Reporter& reporter, const std::string& config_file, const Settings& settings);

// Reads "zone:net/node[.point][@domain]" followed, after blanks, by an optional flavour word
// (normal, crash, hold, direct, immediate; any letter case). False when the address cannot be
// read; `flavour_ok` false when a word follows that is no flavour (normal is taken then).
bool ParseDownlinkAddress(std::string_view text, FtnAddress& address, Flavour& flavour,
                          bool& flavour_ok);

#endif  // KOBRIM_HUB_HUB_CONFIG_H_
