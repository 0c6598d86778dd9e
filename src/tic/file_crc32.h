// The CRC-32 of a delivered file as it was when it was opened, for its Crc line.
#ifndef KOBRIM_TIC_FILE_CRC32_H_
#define KOBRIM_TIC_FILE_CRC32_H_

#include <cstdint>

#include "os/os.h"

// The CRC-32 of the whole of `file` as it was when it was opened (its first OpenedSize bytes,
// the ones a copy of it takes), read from its start without moving its position. Fatal when it
// cannot be read.
uint32_t FileCrc32(os::File& file);
// The CRC-32 of the first `size` bytes of `file` (fewer when it is shorter), read without
// moving its position. Fatal when it cannot be read.
uint32_t FileCrc32(os::File& file, int64_t size);
// How the bytes of a file are now against the size and CRC-32 they were checked with.
enum class Bytes {
  kAsChecked,    // exactly `size` bytes, with that CRC
  kCrcDiffers,   // its first `size` bytes (all it has, when it is shorter) have another CRC
  kSizeChanged,  // those bytes have the CRC, but the file is now of another length
};
// Compares `file` as it is now with `size` bytes of CRC-32 `crc`, read without moving its
// position, in one read for a file of up to a piece (the last read asks for one byte more,
// which only a longer file gives). Fatal when it cannot be read.
Bytes CompareCrc32(os::File& file, int64_t size, uint32_t crc);

#endif  // KOBRIM_TIC_FILE_CRC32_H_
