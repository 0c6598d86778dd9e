// The CRC-32 that TIC files carry in their Crc lines (the one of ZIP and Ethernet: polynomial
// 0xEDB88320 reflected, started and finished with all bits set).
#ifndef KOBRIM_BASE_CRC32_H_
#define KOBRIM_BASE_CRC32_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

// The CRC-32 of `size` bytes at `data` following bytes whose CRC-32 was `crc` (0 for none).
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);
inline uint32_t Crc32(std::string_view data) { return Crc32Update(0, data.data(), data.size()); }

#endif  // KOBRIM_BASE_CRC32_H_
