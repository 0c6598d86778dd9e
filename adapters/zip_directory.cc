// Reading a ZIP archive's central directory and inflating one member, with zlib. Everything read
// comes from an archive someone sent: every offset and length is checked against the file and
// the buffer before it is used, and nothing is written past the member's stated size.
#include "zip_directory.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <io.h>
#endif

namespace zipdir {
namespace {

#ifdef _WIN32
// The C runtime of Windows has neither: the archive is read by one thread, so a seek before the
// read serves as pread.
ssize_t pread(int fd, void* out, size_t size, int64_t offset) {
  if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return _read(fd, out, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
}
struct tm* localtime_r(const time_t* t, struct tm* out) {
  return localtime_s(out, t) == 0 ? out : nullptr;
}
#endif

constexpr size_t kEndRecord = 22;  // end of central directory record, without comment
constexpr size_t kMaxComment = 0xffff;
constexpr size_t kDirHeader = 46;  // central directory file header, fixed part
constexpr size_t kLocalHeader = 30;
constexpr uint64_t kMaxDirectory = 64u << 20;  // a larger directory is left to unzip
constexpr size_t kChunk = 16384;

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool ReadAt(int fd, uint64_t offset, size_t size, unsigned char* out) {
  while (size > 0) {
    ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    out += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// unzip translates names with bytes outside printable ASCII (code pages, "^X" for controls,
// "#Uxxxx") and backslashes of DOS hosts; such an archive is left to it, so that its listing
// keeps the form the adapter has always shown.
bool PlainName(const unsigned char* p, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0x20 || p[i] > 0x7e || p[i] == '\\') return false;
  }
  return true;
}

// The time unzip's listing shows for an entry: the modification time of an extended-timestamp
// field (0x5455) or of an older Unix field (0x5855, 0x000d) in local time, else the DOS date
// and time as stored. unzip's rules: the last such field counts, a newer kind of field makes
// the older Unix ones count for nothing, and a time with its top bit set is taken (as after
// 2038) only when the DOS time is from 2038-01-18 on; otherwise that field gives no time.
void SetTime(Entry& e, uint32_t dos, const unsigned char* extra, size_t extra_len) {
  e.year = ((dos >> 25) & 0x7f) + 1980;
  e.month = (dos >> 21) & 0x0f;
  e.day = (dos >> 16) & 0x1f;
  e.hour = (dos >> 11) & 0x1f;
  e.minute = (dos >> 5) & 0x3f;
  constexpr uint32_t kDos20380118 = 0x74320000;
  bool have = false;
  int newer = 0;
  uint32_t mtime = 0;
  size_t pos = 0;
  while (pos + 4 <= extra_len) {
    uint16_t id = Get16(extra + pos);
    uint16_t len = Get16(extra + pos + 2);
    const unsigned char* data = extra + pos + 4;
    if (len > extra_len - pos - 4) break;
    if (id == 0x5455) {
      newer = 1;
      have = false;
      if (len >= 5 && (data[0] & 1) != 0) {
        mtime = Get32(data + 1);
        have = (mtime & 0x80000000u) == 0 || dos >= kDos20380118;
      }
    } else if (id == 0x7855) {
      if (newer == 0) {
        have = false;
        newer = 1;
      }
    } else if (id == 0x7875) {
      newer = 2;
    } else if ((id == 0x5855 || id == 0x000d) && len >= 8 && newer == 0) {
      mtime = Get32(data + 4);
      have = (mtime & 0x80000000u) == 0 || dos >= kDos20380118;
    }
    pos += 4 + len;
  }
  if (!have) return;
  time_t tt = static_cast<time_t>(mtime);
  struct tm local;
  if (localtime_r(&tt, &local) == nullptr) return;
  e.year = static_cast<unsigned>(local.tm_year + 1900);
  e.month = static_cast<unsigned>(local.tm_mon + 1);
  e.day = static_cast<unsigned>(local.tm_mday);
  e.hour = static_cast<unsigned>(local.tm_hour);
  e.minute = static_cast<unsigned>(local.tm_min);
}

}  // namespace

bool ReadDirectory(int fd, std::vector<Entry>& entries) {
  entries.clear();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  uint64_t file_size = static_cast<uint64_t>(st.st_size);
  if (file_size < kEndRecord) return false;

  // The end record is the last "PK\5\6" within the final 64 KiB and 22 bytes, as unzip finds it.
  size_t tail_len = static_cast<size_t>(std::min<uint64_t>(file_size, kEndRecord + kMaxComment));
  std::vector<unsigned char> tail(tail_len);
  uint64_t tail_at = file_size - tail_len;
  if (!ReadAt(fd, tail_at, tail_len, tail.data())) return false;
  size_t end = tail_len - kEndRecord + 1;
  const unsigned char* rec = nullptr;
  while (end-- > 0) {
    if (std::memcmp(&tail[end], "PK\5\6", 4) == 0) {
      rec = &tail[end];
      break;
    }
  }
  if (rec == nullptr) return false;
  uint64_t rec_at = tail_at + end;
  // A ZIP64 locator just before the end record, or any field at its limit: left to unzip.
  if (rec_at >= 20) {
    unsigned char loc[4];
    if (ReadAt(fd, rec_at - 20, 4, loc) && std::memcmp(loc, "PK\6\7", 4) == 0) return false;
  }
  uint16_t disk = Get16(rec + 4), dir_disk = Get16(rec + 6);
  uint16_t count_here = Get16(rec + 8), count = Get16(rec + 10);
  uint32_t dir_size = Get32(rec + 12), dir_offset = Get32(rec + 16);
  if (disk != 0 || dir_disk != 0 || count_here != count || count == 0xffff ||
      dir_size == 0xffffffffu || dir_offset == 0xffffffffu) {
    return false;
  }
  // Bytes in front of the archive (a self-extractor) move every offset by the same amount.
  uint64_t stated_end = static_cast<uint64_t>(dir_offset) + dir_size;
  if (stated_end > rec_at || dir_size > kMaxDirectory) return false;
  uint64_t shift = rec_at - stated_end;

  std::vector<unsigned char> dir(dir_size);
  if (dir_size > 0 && !ReadAt(fd, dir_offset + shift, dir_size, dir.data())) return false;
  size_t pos = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (pos + kDirHeader > dir.size()) return false;
    const unsigned char* h = &dir[pos];
    if (std::memcmp(h, "PK\1\2", 4) != 0) return false;
    size_t name_len = Get16(h + 28), extra_len = Get16(h + 30), comment_len = Get16(h + 32);
    if (pos + kDirHeader + name_len + extra_len + comment_len > dir.size()) return false;
    Entry e;
    e.flags = Get16(h + 8);
    e.method = Get16(h + 10);
    e.crc = Get32(h + 16);
    e.csize = Get32(h + 20);
    e.size = Get32(h + 24);
    uint32_t local = Get32(h + 42);
    if (Get16(h + 34) != 0 || e.csize == 0xffffffffu || e.size == 0xffffffffu ||
        local == 0xffffffffu) {
      return false;
    }
    e.local_offset = local + shift;
    const unsigned char* name = h + kDirHeader;
    if (!PlainName(name, name_len)) return false;
    e.name.assign(reinterpret_cast<const char*>(name), name_len);
    SetTime(e, static_cast<uint32_t>(Get16(h + 14)) << 16 | Get16(h + 12), name + name_len,
            extra_len);
    entries.push_back(std::move(e));
    pos += kDirHeader + name_len + extra_len + comment_len;
  }
  return true;
}

Result Extract(int fd, const Entry& entry, uint64_t limit, int out_fd) {
  // Encrypted (bit 0) and strongly encrypted (bit 6) members, and methods other than stored and
  // deflated, are unzip's.
  if ((entry.flags & 0x41) != 0 || (entry.method != 0 && entry.method != 8)) {
    return Result::kUnsupported;
  }
  if (entry.size > limit) return Result::kTooLarge;
  struct stat st;
  if (fstat(fd, &st) != 0) return Result::kDamaged;
  uint64_t file_size = static_cast<uint64_t>(st.st_size);
  unsigned char local[kLocalHeader];
  if (entry.local_offset + kLocalHeader > file_size ||
      !ReadAt(fd, entry.local_offset, kLocalHeader, local) ||
      std::memcmp(local, "PK\3\4", 4) != 0) {
    return Result::kDamaged;
  }
  uint64_t data_at = entry.local_offset + kLocalHeader + Get16(local + 26) + Get16(local + 28);
  if (data_at > file_size || entry.csize > file_size - data_at) return Result::kDamaged;

  unsigned char in[kChunk];
  unsigned char out[kChunk];
  uint32_t crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
  uint64_t written = 0;
  uint64_t left = entry.csize;
  uint64_t at = data_at;
  uint64_t produced = 0;
  // Data beyond the stated size is never written; it is only counted, up to the limit, to tell
  // a member larger than the limit from a damaged one, as the limit tells them apart for unzip.
  auto emit = [&](const unsigned char* data, size_t n) {
    produced += n;
    if (produced > limit) return Result::kTooLarge;
    size_t take = static_cast<size_t>(std::min<uint64_t>(n, entry.size - written));
    if (take == 0) return Result::kDone;
    if (!WriteAll(out_fd, data, take)) return Result::kWriteFailed;
    crc = static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(take)));
    written += take;
    return Result::kDone;
  };

  if (entry.method == 0) {
    while (left > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
      if (!ReadAt(fd, at, n, in)) return Result::kDamaged;
      Result r = emit(in, n);
      if (r != Result::kDone) return r;
      at += n;
      left -= n;
    }
  } else {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Result::kDamaged;
    Result r = Result::kDone;
    for (;;) {
      if (z.avail_in == 0 && left > 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
        if (!ReadAt(fd, at, n, in)) {
          r = Result::kDamaged;
          break;
        }
        at += n;
        left -= n;
        z.next_in = in;
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = out;
      z.avail_out = sizeof out;
      int rc = inflate(&z, Z_NO_FLUSH);
      size_t got = sizeof out - z.avail_out;
      // Z_BUF_ERROR without output: the data ended before the deflated stream did.
      if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ||
          (rc == Z_BUF_ERROR && got == 0)) {
        r = Result::kDamaged;
        break;
      }
      r = emit(out, got);
      if (r != Result::kDone || rc == Z_STREAM_END) break;
    }
    inflateEnd(&z);
    if (r != Result::kDone) return r;
  }
  if (produced != entry.size || crc != entry.crc) return Result::kDamaged;
  return Result::kDone;
}

}  // namespace zipdir
