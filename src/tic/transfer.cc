#include "tic/transfer.h"

#include <algorithm>
#include <vector>

#include "base/crc32.h"
#include "base/fatal.h"
#include "os/os.h"
#include "tic/file_crc32.h"
#include "tic/tic_run.h"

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

Placement PlaceFile(os::File& in, const std::string& dest, CopyMethod method, uint64_t* copied,
                    bool keep_source, std::optional<uint32_t> crc, bool crc_unchecked) {
  // A Crc not checked yet is checked on the file as delivered before anything else is done
  // with it, except where the file is linked: the check of the linked file stands for it.
  crc_unchecked = crc_unchecked && crc.has_value();
  auto delivered_differs = [&]() {
    if (!crc_unchecked) return false;
    crc_unchecked = false;
    return FileCrc32(in) != *crc;
  };
  bool may_link = method == CopyMethod::kAuto && !keep_source;
  // The destination is looked at once, before anything is written: the source itself (an area
  // whose directory is the inbound directory) stays as it is, a read-only file is not replaced,
  // and a link is never replaced or written through.
  os::Entry existing = os::FindEntry(dest);
  auto link_may_do = [&]() {
    return may_link && existing.kind != os::Entry::kOther && !existing.IsSameFileAs(in) &&
           !(existing.kind == os::Entry::kFile && !existing.writable);
  };
  bool link_tried = link_may_do();
  // The bytes that a link places were checked just before it was tried.
  bool link_checked = false;
  // How bytes that differ from the Crc refuse the file.
  auto refused = [&](Bytes bytes) {
    return crc_unchecked && bytes == Bytes::kCrcDiffers ? Placement::kArrivalCrcDiffers
                                                        : Placement::kCrcDiffers;
  };
  if (link_tried && os::File::MayLinkAsNew(in, existing)) {
    // Nothing under the name: the file is linked under it at once, a link being whole the
    // moment it exists. Its bytes are checked first, as they are now: the link places the
    // file's own.
    Bytes bytes = crc ? CompareCrc32(in, in.OpenedSize(), *crc) : Bytes::kAsChecked;
    if (bytes != Bytes::kAsChecked) return refused(bytes);
    crc_unchecked = false;
    link_checked = true;
    switch (os::File::LinkAsNew(in, existing)) {
      case os::File::NewLink::kLinked:
        if (copied != nullptr) *copied = 0;
        return Placement::kLinked;
      case os::File::NewLink::kNameTooLong:
        return Placement::kNameTooLong;
      case os::File::NewLink::kNotLinked:
        // The link failed (too many links, say): one under the temporary name would fail the
        // same way, and the file is copied.
        link_tried = false;
        break;
      case os::File::NewLink::kTaken:
        // Another file came under the name meanwhile: the file is placed over it as over any.
        link_checked = false;
        existing = os::FindEntry(dest);
        link_tried = link_may_do();
        break;
    }
  }
  if (!link_tried && delivered_differs()) return Placement::kArrivalCrcDiffers;
  if (existing.kind == os::Entry::kOther) return Placement::kNotAFile;
  if (existing.IsSameFileAs(in)) {
    // One name (an area that is the inbound directory, the file under its delivered name), or
    // a second name that a link made: the inbound name is another entry then, and it goes. A
    // source that is to stay gets a file of its own in place of the link.
    if (in.links() < 2 || SameEntry(in.path(), existing.path)) return Placement::kSameFile;
    if (!keep_source) return Placement::kLinkedEarlier;
  }
  if (existing.kind == os::Entry::kFile && !existing.writable) {
    Fatal(os::kAccessDenied, "create", existing.path);
  }
  // The path of the file found, or the name as given: the one the copy is renamed to.
  const std::string& target = existing.path;
  if (link_tried) {
    os::File linked = os::File::LinkTemporary(in, existing);
    if (linked.has_temporary()) {
      // The bytes placed are the file's own: checked as they are now, after the link.
      Bytes bytes =
          crc && !link_checked ? CompareCrc32(in, in.OpenedSize(), *crc) : Bytes::kAsChecked;
      if (bytes != Bytes::kAsChecked) {
        linked.Discard();
        return refused(bytes);
      }
      if (!linked.CloseAndRename(target)) return Placement::kNameTooLong;
      if (copied != nullptr) *copied = 0;
      return Placement::kLinked;
    }
  }
  if (delivered_differs()) return Placement::kArrivalCrcDiffers;
  os::File out = os::File::CreateTemporary(existing);
  // The file as it was when it was opened is copied. Where the kernel cannot copy, or stopped
  // short of the end, the block loop carries on from where it got to; on a full medium its
  // first write comes up short as well. A temporary file that is not renamed is removed when
  // `out` goes.
  int64_t size = in.OpenedSize();
  // A clone shares the blocks until either file changes: a real copy at no cost, where the
  // file system has them. Taken from the start of the file, which must not have moved on.
  bool cloned = method == CopyMethod::kAuto && out.CloneFrom(in);
  if (cloned && out.Size() != size) {
    // Changed since it was opened: the bytes of then are copied as usual.
    out.CutTo(0);
    cloned = false;
  }
  int64_t by_kernel = cloned || method == CopyMethod::kBlocks ? -1 : out.KernelCopyFrom(in);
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
  if (crc && (all_by_blocks ? by_blocks != size || block_crc != *crc
                            : CompareCrc32(out, size, *crc) != Bytes::kAsChecked)) {
    out.Discard();
    return Placement::kCrcDiffers;
  }
  if (!out.CloseAndRename(target)) return Placement::kNameTooLong;
  if (copied != nullptr) *copied = static_cast<uint64_t>(size);
  return Placement::kCopied;
}

bool CopyFile(const std::string& source, const std::string& dest, CopyMethod method) {
  os::File in = os::File::Open(source, os::File::Mode::kReadWithWriteAccess);
  Placement placed = PlaceFile(in, dest, method, nullptr, true);
  if (placed == Placement::kNoRoom) Fatal(os::kDiskWrite, "write", dest);
  if (placed == Placement::kNotAFile) Fatal(os::kAccessDenied, "create", dest);
  if (placed == Placement::kNameTooLong) Fatal(os::kAccessDenied, "create", dest);
  in.Close();
  return placed == Placement::kCopied;
}

void TransferFile(TicRun& run, const std::string& source, const std::string& dest) {
  os::File in = os::File::Open(source, os::File::Mode::kReadWithWriteAccess);
  bool keep = run.settings.copy_only;
  Placement placed = PlaceFile(in, dest, DefaultCopyMethod(), nullptr, keep);
  if (placed == Placement::kNoRoom) Fatal(os::kDiskWrite, "write", dest);
  if (placed == Placement::kNotAFile) Fatal(os::kAccessDenied, "create", dest);
  if (placed == Placement::kNameTooLong) Fatal(os::kAccessDenied, "create", dest);
  in.Close();
  // Nothing copied: the file is already where it belongs, and must stay.
  if (!SourceMayGo(placed) || keep) return;
  // The copy must be on the disk before the only other copy goes, and only the file placed
  // goes: a newer one renamed over its name meanwhile stays.
  os::SyncFileSystems({DirectoryOf(dest)});
  std::string path = in.path();
  os::FileId id{in.device(), in.inode()};
  os::DeleteHeld({{path, id}});
}
