// The TIC file that goes with a file sent on to a downlink.
#ifndef KOBRIM_HUB_TIC_WRITER_H_
#define KOBRIM_HUB_TIC_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/link.h"

struct OutgoingTic {
  std::string area;
  std::string origin;
  FtnAddress from;
  FtnAddress to;
  std::string file;
  int64_t size = 0;
  uint32_t crc = 0;
  std::string desc;
  std::vector<std::string> ldesc;
  std::optional<std::string> replaces;
  std::vector<std::string> path;    // the values of the Path lines, this system's last
  std::vector<std::string> seenby;  // the values of the Seenby lines
  std::string pw;
};

// The text of the TIC file: Area, Origin, From, To, File, Size, Crc (eight upper-case
// hexadecimal digits), Desc, each LDesc, Replaces, each Path, each Seenby, Pw and a "Created
// by" line, each ending in CR LF.
std::string TicText(const OutgoingTic& tic);
// The value of this system's Path line: "<address> <Unix time> <weekday> <month> <day>
// <hh:mm:ss> <year> UTC" for the time `unix_time`.
std::string PathValue(const FtnAddress& address, int64_t unix_time);

#endif  // KOBRIM_HUB_TIC_WRITER_H_
