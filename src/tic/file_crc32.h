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
// True when `file` is now exactly `size` bytes long and they have the CRC-32 `crc`: the bytes
// checked are all the bytes there are. Read without moving its position, in one read for a
// file of up to a piece (the last read asks for one byte more, which only a longer file
// gives). Fatal when it cannot be read.
bool FileIsExactly(os::File& file, int64_t size, uint32_t crc);

#endif  // KOBRIM_TIC_FILE_CRC32_H_
