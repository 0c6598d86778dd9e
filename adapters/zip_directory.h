// The ZIP adapter's own reader of an archive's central directory and of stored and deflated
// members, so that the common archive needs no unzip at all. What it does not take on (ZIP64,
// split archives, names that unzip would translate, other methods, encryption) it leaves to
// unzip, which then lists or extracts exactly as before.
#ifndef KOBRIM_ADAPTERS_ZIP_DIRECTORY_H_
#define KOBRIM_ADAPTERS_ZIP_DIRECTORY_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zipdir {

struct Entry {
  std::string name;    // the stored path, printable ASCII only, "/"-separated
  uint64_t size = 0;   // uncompressed size as the directory states it
  uint64_t csize = 0;  // compressed size
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint64_t local_offset = 0;  // of the local header, corrected for bytes in front
  // The time unzip's listing shows: the Unix time of an extra field in local time, else the
  // DOS date and time as stored.
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// Reads the central directory of the archive open as `fd` into `entries`, in stored order.
// False when unzip must read this archive instead: anything this reader does not take on, and
// any damage (unzip then reports it as it always has).
bool ReadDirectory(int fd, std::vector<Entry>& entries);

enum class Result {
  kDone,         // the whole member was written and its CRC and size agree
  kTooLarge,     // the directory states more than `limit` bytes; nothing written
  kDamaged,      // the data does not agree with the directory (or cannot be inflated)
  kUnsupported,  // a method or encryption this reader leaves to unzip; nothing written
  kWriteFailed,  // writing to `out_fd` failed
};

// Writes the contents of `entry` of the archive open as `fd` to `out_fd`: never more than
// min(entry.size, limit) bytes, whatever the data holds.
Result Extract(int fd, const Entry& entry, uint64_t limit, int out_fd);

}  // namespace zipdir

#endif  // KOBRIM_ADAPTERS_ZIP_DIRECTORY_H_
