#include "tic/transfer.h"

#include <vector>

#include "base/fatal.h"
#include "os/os.h"
#include "run/run_state.h"

namespace {

// Copies the rest of `in` into `out` block by block; false when the medium took less than it
// was given.
bool CopyBlocks(os::File& in, os::File& out) {
  std::vector<char> buffer(kCopyBlockSize);
  for (;;) {
    size_t n = in.Read(buffer.data(), buffer.size());
    if (n == 0) return true;
    if (out.Write(buffer.data(), n) != n) return false;
  }
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind(os::Separator());
  if (slash == std::string::npos) return "";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

CopyMethod DefaultCopyMethod() {
  return os::GetEnv("KOBRIM_COPY") == "blocks" ? CopyMethod::kBlocks : CopyMethod::kAuto;
}

Placement PlaceFile(os::File& in, const std::string& dest, CopyMethod method, uint64_t* copied) {
  // The destination is looked at once, before anything is written: the source itself (an area
  // whose directory is the inbound directory) stays as it is, a read-only file is not replaced,
  // and a link is never replaced or written through.
  os::Entry existing = os::LookAt(dest);
  if (existing.kind == os::Entry::kOther) return Placement::kNotAFile;
  if (existing.Is(in)) return Placement::kSameFile;
  if (existing.kind == os::Entry::kFile && !existing.writable) {
    Fatal(os::kAccessDenied, "create", existing.path);
  }
  // The path of the file found, or the name as given: the one the copy is renamed to.
  const std::string& target = existing.path;
  os::File out = os::File::CreateTemporary(existing);
  // The file as it was when it was opened is copied. Where the kernel cannot copy, or stopped
  // short of the end, the block loop carries on from where it got to; on a full medium its
  // first write comes up short as well. A temporary file that is not renamed is removed when
  // `out` goes.
  int64_t size = in.OpenedSize();
  int64_t by_kernel = method == CopyMethod::kAuto ? out.KernelCopyFrom(in) : -1;
  bool complete = (by_kernel >= 0 && by_kernel == size) || CopyBlocks(in, out);
  if (!complete) Fatal(os::kDiskWrite, "write", target);
  if (!out.CloseAndRename(target)) return Placement::kNameTooLong;
  if (copied != nullptr) *copied = static_cast<uint64_t>(size);
  return Placement::kCopied;
}

bool CopyFile(const std::string& source, const std::string& dest, CopyMethod method) {
  os::File in = os::File::Open(source, os::File::Mode::kReadBytes);
  Placement placed = PlaceFile(in, dest, method);
  if (placed == Placement::kNotAFile) Fatal(os::kAccessDenied, "create", dest);
  if (placed == Placement::kNameTooLong) Fatal(os::kAccessDenied, "create", dest);
  in.Close();
  return placed == Placement::kCopied;
}

void TransferFile(RunState& run, const std::string& source, const std::string& dest) {
  // Nothing copied: the file is already where it belongs, and must stay.
  if (!CopyFile(source, dest, DefaultCopyMethod())) return;
  if (run.settings.copy_only) return;
  // The copy must be on the disk before the only other copy goes.
  os::SyncFileSystems({DirectoryOf(dest)});
  os::DeleteFile(source);
}
