// The CRC-32 of the Crc lines: known values, and the same result however the data is cut into
// pieces, checked against the plain bit-by-bit definition.
#include "base/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

uint32_t BitwiseCrc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, KnownValues) {
  struct Case {
    std::string data;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"good", 0x6C844E92u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(1 << 20, '\0'), 0xA738EA1Cu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc32(c.data), c.crc) << c.data.size() << " bytes";
  }
}

TEST(Crc32, AnyLengthAlignmentAndSplitGivesTheBitwiseResult) {
  std::mt19937 random(7);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  // Lengths around every block size a fast implementation may use, at every alignment.
  for (size_t length : {0,   1,   7,   8,   9,   15,   16,   17,   31,   63,   64,    65,   127,
                        128, 129, 255, 256, 257, 1023, 1024, 4095, 4096, 4097, 65536, 69990}) {
    for (size_t offset = 0; offset < 9; ++offset) {
      std::string piece = data.substr(offset, length);
      uint32_t expected = BitwiseCrc32(piece);
      ASSERT_EQ(Crc32(piece), expected) << length << " at " << offset;
      size_t cut = length / 3;
      uint32_t split =
          Crc32Update(Crc32Update(0, piece.data(), cut), piece.data() + cut, length - cut);
      ASSERT_EQ(split, expected) << length << " at " << offset << " cut at " << cut;
    }
  }
}

}  // namespace
