/*
 * Turns the text of a system's address into its four numbers and back, and compares passwords.
 * ParseAddress moves one position through the text, with Number reading each field and the
 * separators checked in between. AddressOfFrom only isolates the word that may be an address and
 * leaves the judgement to ParseAddress. No state is kept, and text that does not fit gives an
 * empty optional.
 */
#include "config/link.h"

#include "os/os.h"

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads decimal digits at `at` (at most 9 of them, so the value fits); false when there are
// none.
bool Number(std::string_view s, size_t& at, uint32_t& value) {
  size_t start = at;
  value = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 9) {
    value = value * 10 + static_cast<uint32_t>(s[at++] - '0');
  }
  // A tenth digit makes the field fail instead of being left over: 4294967296 stops after
  // 429496729 with a digit next.
  return at > start && (at >= s.size() || s[at] < '0' || s[at] > '9');
}

}  // namespace

std::optional<FtnAddress> ParseAddress(std::string_view text) {
  std::string_view s = Trimmed(text);
  size_t domain = s.find('@');
  if (domain != std::string_view::npos) s = s.substr(0, domain);
  FtnAddress a;
  size_t at = 0;
  // The bounds test must come before s[at++], which reads the separator and steps over it.
  if (!Number(s, at, a.zone) || at >= s.size() || s[at++] != ':') return std::nullopt;
  if (!Number(s, at, a.net) || at >= s.size() || s[at++] != '/') return std::nullopt;
  if (!Number(s, at, a.node)) return std::nullopt;
  if (at < s.size()) {
    if (s[at++] != '.' || !Number(s, at, a.point)) return std::nullopt;
  }
  // Catches what is left after a point, as in 2:5020/1.5x.
  if (at != s.size()) return std::nullopt;
  return a;
}

std::optional<FtnAddress> AddressOfFrom(std::string_view from) {
  std::string_view s = Trimmed(from);
  size_t blank = s.find_last_of(" \t");
  if (blank != std::string_view::npos) {
    // "<name>, <address>": the address is the last word, after a comma.
    std::string_view before = Trimmed(s.substr(0, blank));
    if (before.empty() || before.back() != ',') return std::nullopt;
    s = s.substr(blank + 1);
  }
  return ParseAddress(s);
}

std::string AddressText(const FtnAddress& a) {
  std::string out =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) out += "." + std::to_string(a.point);
  return out;
}

bool SamePassword(std::string_view a, std::string_view b) {
  return os::SameIgnoringCase(Trimmed(a), Trimmed(b));
}
