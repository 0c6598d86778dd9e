#include "tic/transfer.h"

#include <algorithm>
#include <vector>

#include "base/crc32.h"
#include "base/fatal.h"
#include "os/os.h"
#include "tic/file_crc32.h"

namespace {

// Copies the rest of `in` (of `size` bytes when it was opened) into `out` block by block, with
// the CRC-32 and the number of the bytes copied; false when the medium took less than it was
// given.
bool CopyBlocks(os::File& in, int64_t size, os::File& out, uint32_t& crc, int64_t& copied) {
  // No larger than the file and one byte (its end is then seen in the second read).
  std::vector<char> buffer(
      static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 0) + 1, kCopyBlockSize)));
  for (;;) {
    size_t n = in.Read(buffer.data(), buffer.size());
    if (n == 0) return true;
    if (out.Write(buffer.data(), n) != n) return false;
    crc = Crc32Update(crc, buffer.data(), n);
    copied += static_cast<int64_t>(n);
  }
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind(os::Separator());
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when both real paths are one directory entry: the same name in the same directory.
bool SameEntry(const std::string& a, const std::string& b) {
  return NameOf(a) == NameOf(b) && os::SameDirectory(DirectoryOf(a), DirectoryOf(b));
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind(os::Separator());
  if (slash == std::string::npos) return "";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

CopyMethod DefaultCopyMethod() {
  std::string value = os::GetEnv("KOBRIM_COPY");
  if (value == "blocks") return CopyMethod::kBlocks;
  if (value == "kernel") return CopyMethod::kKernel;
  return CopyMethod::kAuto;
}

namespace {

// Places `in` at `dest` by a hard link, where one may stand for a copy: the result, or nothing
// when the file is to be copied instead. `existing` is what the lookup of `dest` found; it is
// looked up again when another file came under a free name meanwhile.
std::optional<Placement> PlaceByHardLink(os::File& in, const std::string& dest,
                                         os::Entry& existing) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (os::File::PlaceHardLink(in, existing)) {
      case os::File::HardLink::kLinked:
        return Placement::kHardLinked;
      case os::File::HardLink::kNameTooLong:
        return Placement::kNameTooLong;
      case os::File::HardLink::kNotLinked:
        return std::nullopt;
      case os::File::HardLink::kTaken:
        // Another file came under the name meanwhile: the file is placed over it as over any.
        existing = os::FindEntry(dest);
        if (existing.kind == os::Entry::kOther) return Placement::kNotAFile;
        if (existing.kind == os::Entry::kFile && !existing.writable) {
          Fatal(os::kAccessDenied, "create", existing.path);
        }
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

Placement PlaceFile(os::File& in, const std::string& dest, const PlaceOptions& options,
                    uint64_t* copied) {
  if (copied != nullptr) *copied = 0;
  // The destination is looked at once, before anything is written: the source itself (an area
  // whose directory is the inbound directory) stays as it is, a read-only file is not replaced,
  // and a symlink is never replaced or written through.
  os::Entry existing = os::FindEntry(dest);
  bool same = existing.IsSameFileAs(in);
  if (existing.kind == os::Entry::kOther) return Placement::kNotAFile;
  if (same) {
    // One name (an area that is the inbound directory, the file under its delivered name), or
    // a hard link that an earlier run made: the inbound name is another entry then, and it
    // goes. A source that is to stay gets a file of its own in place of the hard link.
    if (in.hard_links() < 2 || SameEntry(in.path(), existing.path)) return Placement::kSameFile;
    if (!options.keep_source) return Placement::kHardLinkedEarlier;
  }
  if (existing.kind == os::Entry::kFile && !existing.writable) {
    Fatal(os::kAccessDenied, "create", existing.path);
  }
  if (options.method == CopyMethod::kAuto && !options.keep_source && !same) {
    std::optional<Placement> linked = PlaceByHardLink(in, dest, existing);
    if (linked) return *linked;
  }
  // The path of the file found, or the name as given: the one the copy is renamed to.
  const std::string& target = existing.path;
  os::File out = os::File::CreateTemporary(existing);
  // The file as it was when it was opened is copied. Where the kernel cannot copy, or stopped
  // short of the end, the block loop carries on from where it got to; on a full medium its
  // first write comes up short as well. A temporary file that is not renamed is removed when
  // `out` goes.
  int64_t size = in.OpenedSize();
  // A clone shares the blocks until either file changes: a real copy at no cost, where the
  // file system has them. Taken from the start of the file, which must not have moved on.
  bool cloned = options.method == CopyMethod::kAuto && out.CloneFrom(in);
  if (cloned && out.Size() != size) {
    // Changed since it was opened: the bytes of then are copied as usual.
    out.CutTo(0);
    cloned = false;
  }
  int64_t by_kernel = cloned || options.method == CopyMethod::kBlocks ? -1 : out.KernelCopyFrom(in);
  uint32_t block_crc = 0;
  int64_t by_blocks = 0;
  bool complete = cloned || (by_kernel >= 0 && by_kernel == size) ||
                  CopyBlocks(in, size, out, block_crc, by_blocks);
  if (!complete) {
    // Removed at once: the room it took is the area's, and the caller tells how much is left.
    out.Discard();
    return Placement::kNoRoom;
  }
  // The CRC of what was copied: where the block loop copied the whole file, of the bytes it
  // wrote; else read back from the copy itself. Either way, of the bytes that are placed.
  bool all_by_blocks = !cloned && by_kernel < 0;
  if (options.crc && (all_by_blocks ? by_blocks != size || block_crc != *options.crc
                                    : CompareCrc32(out, size, *options.crc) != Bytes::kAsChecked)) {
    out.Discard();
    return Placement::kCrcDiffers;
  }
  if (!out.CloseAndRename(target)) return Placement::kNameTooLong;
  if (copied != nullptr) *copied = static_cast<uint64_t>(size);
  return Placement::kCopied;
}
