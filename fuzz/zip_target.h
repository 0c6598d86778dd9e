// The fuzz target of the ZIP adapter's own reader (adapters/zip_directory.h), kept apart from
// fuzz_targets.h because it needs the adapter's source and zlib, which only the Linux builds
// link in. The bytes become the archive in an in-memory file, so the reader runs exactly as the
// adapter runs it, on a descriptor.
#ifndef KOBRIM_FUZZ_ZIP_TARGET_H_
#define KOBRIM_FUZZ_ZIP_TARGET_H_

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../adapters/zip_directory.h"

namespace fuzz_targets {

// An in-memory file, closed when it goes out of scope.
class MemFile {
 public:
  explicit MemFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {}
  ~MemFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  int fd() const { return fd_; }
  bool Reset() { return ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0; }
  bool Fill(std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = write(fd_, data.data() + done, data.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  uint64_t Size() const {
    struct stat st;
    return fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
  }

 private:
  int fd_;
};

// The directory reader, then every member through the extraction path with the adapter's limit
// of 64 KiB a member. Names must be what the adapter passes on as plain stored paths; nothing is
// written beyond the member's stated size or the limit, and a member taken as whole has exactly
// its stated size.
inline std::string ZipArchive(std::string_view data) {
  constexpr uint64_t kLimit = 64 * 1024;  // the adapter's kMaxMember
  MemFile archive("zip-archive");
  MemFile out("zip-member");
  if (archive.fd() < 0 || out.fd() < 0 || !archive.Fill(data)) return "no in-memory file";
  std::vector<zipdir::Entry> entries;
  // A refused directory sends the adapter to unzip; what was read of it so far goes unused.
  if (!zipdir::ReadDirectory(archive.fd(), entries)) return "";
  if (entries.size() > 0xffff) return "more entries than the end record can count";
  for (const auto& e : entries) {
    if (e.name.empty()) return "empty member name";
    for (char c : e.name) {
      if (c < 0x20 || c > 0x7e || c == '\\') return "unusual byte in a member name";
    }
    if (e.month > 15 || e.day > 31 || e.hour > 31 || e.minute > 63) return "time out of range";
    if (!out.Reset()) return "cannot empty the output file";
    zipdir::Result r = zipdir::Extract(archive.fd(), e, kLimit, out.fd());
    uint64_t written = out.Size();
    if (written > kLimit || written > e.size) return "more written than allowed";
    if (r == zipdir::Result::kDone && written != e.size) return "whole member of the wrong size";
    if ((r == zipdir::Result::kUnsupported || e.size > kLimit) && written != 0) {
      return "written for a member left to unzip or over the limit";
    }
    if (r == zipdir::Result::kWriteFailed) return "write to the in-memory file failed";
  }
  return "";
}

}  // namespace fuzz_targets

#endif  // KOBRIM_FUZZ_ZIP_TARGET_H_
