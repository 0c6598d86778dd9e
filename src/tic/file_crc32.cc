#include "tic/file_crc32.h"

#include <algorithm>
#include <vector>

#include "base/crc32.h"

namespace {

// Read in large pieces: the file is read once from start to end, mostly from the page cache
// just before the copy.
constexpr size_t kReadSize = 256 * 1024;

}  // namespace

uint32_t FileCrc32(os::File& file) { return FileCrc32(file, file.OpenedSize()); }

uint32_t FileCrc32(os::File& file, int64_t size) {
  // No larger than the file: most delivered files are far smaller than one piece.
  std::vector<char> buffer(
      static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 0), kReadSize)));
  uint32_t crc = 0;
  for (int64_t offset = 0; offset < size;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(size - offset, kReadSize));
    size_t n = file.ReadAt(buffer.data(), want, offset);
    crc = Crc32Update(crc, buffer.data(), n);
    // Shorter than it was: what is there is all there is.
    if (n < want) break;
    offset += static_cast<int64_t>(n);
  }
  return crc;
}

Bytes CompareCrc32(os::File& file, int64_t size, uint32_t crc) {
  size = std::max<int64_t>(size, 0);
  // One byte more than the file should have, in the last piece: its end is seen in the same
  // read, without a look at its size.
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(size + 1, kReadSize)));
  uint32_t sum = 0;
  for (int64_t offset = 0;;) {
    int64_t left = size - offset;
    size_t want = static_cast<size_t>(std::min<int64_t>(left + 1, kReadSize));
    size_t n = file.ReadAtOnce(buffer.data(), want, offset);
    bool longer = static_cast<int64_t>(n) > left;
    size_t counted = longer ? static_cast<size_t>(left) : n;
    sum = Crc32Update(sum, buffer.data(), counted);
    offset += static_cast<int64_t>(counted);
    if (longer || n < want) {
      if (sum != crc) return Bytes::kCrcDiffers;
      return longer || offset != size ? Bytes::kSizeChanged : Bytes::kAsChecked;
    }
  }
}
