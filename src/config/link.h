// The systems TIC files are taken from when the configuration names them (LINK), and the
// addresses by which they are told apart.
#ifndef KOBRIM_CONFIG_LINK_H_
#define KOBRIM_CONFIG_LINK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A system's address: zone:net/node, and its point (0 for the system itself).
struct FtnAddress {
  uint32_t zone = 0, net = 0, node = 0, point = 0;
  bool operator==(const FtnAddress& o) const {
    return zone == o.zone && net == o.net && node == o.node && point == o.point;
  }
};

// The address "zone:net/node" with an optional ".point" and "@domain" (ignored), blanks around
// it ignored; none when `text` is no such address. Point 0 is the system itself.
std::optional<FtnAddress> ParseAddress(std::string_view text);
// The address a TIC file's From value names: the value itself, or its last word in the form
// "<name>, <address>" that some producers write; none when there is no address.
std::optional<FtnAddress> AddressOfFrom(std::string_view from);
// "zone:net/node", with ".point" when the point is not 0.
std::string AddressText(const FtnAddress& a);

// One configured link: the address TIC files come from and the password they carry.
struct Link {
  std::optional<FtnAddress> address;  // none when the configured line is no address
  std::string password;               // compared without regard to case; never shown
};

// True when the passwords are the same, blanks around them and letter case ignored.
bool SamePassword(std::string_view a, std::string_view b);

#endif  // KOBRIM_CONFIG_LINK_H_
