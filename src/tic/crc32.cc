#include "tic/crc32.h"

#include <array>
#include <cstring>
#include <vector>

#include "os/os.h"

namespace {

// Eight tables for eight bytes at a time ("slicing by 8"): table k gives the CRC of a byte
// followed by k zero bytes. About eight times the speed of the byte-wise loop, with no
// dependency and the same result on every platform.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
  }
  return t;
}

const Tables& CrcTables() {
  static const Tables tables = MakeTables();
  return tables;
}

// Read in large pieces: the file is read once from start to end, mostly from the page cache
// just before the copy.
constexpr size_t kReadSize = 256 * 1024;

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  const Tables& t = CrcTables();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  while (size >= 8) {
    // The bytes are taken one by one, so the result does not depend on the byte order.
    uint32_t lo = crc ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    crc = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xff];
  return ~crc;
}

uint32_t FileCrc32(os::File& file) {
  std::vector<char> buffer(kReadSize);
  uint32_t crc = 0;
  for (int64_t offset = 0;;) {
    size_t n = file.ReadAt(buffer.data(), buffer.size(), offset);
    if (n == 0) return crc;
    crc = Crc32Update(crc, buffer.data(), n);
    offset += static_cast<int64_t>(n);
  }
}
