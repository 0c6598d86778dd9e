// What one TIC file announces, and the replacement requests it leads to.
#ifndef KOBRIM_TIC_TIC_RECORD_H_
#define KOBRIM_TIC_TIC_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ReplaceRequest {
  std::string file_name;  // the Replaces value, at most kMaxFileValue characters
  std::string area_tag;   // the TIC file's area tag, at most 10 characters
  size_t area = 0;        // the position in the area table of the area its file was placed in
  size_t placed = 0;      // its own file's number among the run's placed files (PlacedFiles)
};

using ReplaceList = std::vector<ReplaceRequest>;

// The longest File value kept: more than any name may have, so that a longer name is told
// apart from a shorter one.
constexpr size_t kMaxFileValue = 1024;

// The most Path or Seenby lines kept of one TIC file.
constexpr size_t kMaxRouteLines = 512;

struct TicRecord {
  std::string area_tag;   // Area values, upper-cased, at most 255 characters
  std::string file_name;  // File values, at most kMaxFileValue characters
  // Desc values, at most 255 characters; without a Desc line the first LDesc line with text.
  std::string desc;
  std::optional<ReplaceRequest> replace;  // made by the last Replaces line
  std::string crc;   // the value of the last Crc line: the file's CRC-32 in hexadecimal
  std::string size;  // the value of the last Size line: the file's size in decimal bytes
  std::string from;  // the value of the last From line: the sending system's address
  std::string pw;    // the value of the last Pw line: the password the sender gives
  // The values of the LDesc lines (the long description), at most 25 of at most 80 characters.
  std::vector<std::string> ldesc;
  // What a file echo's TIC file carries on its way from system to system: the system that
  // hatched the file (Origin), the systems it passed (Path lines, each "<address> <time> ..."),
  // and those that have it (Seenby lines), at most kMaxRouteLines each; route_overflow when
  // there were more.
  std::string origin;
  std::vector<std::string> path;
  std::vector<std::string> seenby;
  bool route_overflow = false;
  size_t area = 0;  // position in the area table; meaningful when area_found
  // The TIC file's identity on disk and when it was last changed, as it was read (KILLTIC
  // deletes only that very file, unchanged).
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t changed = 0;
  // The CRC-32 of the TIC file's bytes as read: the same TIC file read again after a power cut
  // has it too, whatever its identity on disk is then (see HistoryEntry::tic_crc).
  uint32_t text_crc = 0;
  uint64_t text_size = 0;  // the bytes that CRC covers
  bool area_seen = false;
  bool file_seen = false;
  bool desc_seen = false;
  bool complete = false;
  bool area_found = false;
  bool has_replaces = false;
  bool crc_seen = false;
  bool size_seen = false;
  bool from_seen = false;
  bool pw_seen = false;
  bool abandoned = false;
};

#endif  // KOBRIM_TIC_TIC_RECORD_H_
