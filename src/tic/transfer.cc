#include "tic/transfer.h"

#include <vector>

#include "run/fatal.h"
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

CopyMethod DefaultCopyMethod() {
  return os::GetEnv("KOBRIM_COPY") == "blocks" ? CopyMethod::kBlocks : CopyMethod::kAuto;
}

bool CopyFile(const std::string& source, const std::string& dest, CopyMethod method) {
  os::File in = os::File::Open(source, os::File::Mode::kReadBytes);
  // The destination is looked at once: when it is the source itself (an area whose directory
  // is the inbound directory), opening it would empty the file.
  os::File out = os::File::Open(dest, os::File::Mode::kCreate, &in);
  if (!out.is_open()) return false;
  std::string written = out.path();
  bool complete = false;
  try {
    int64_t copied = method == CopyMethod::kAuto ? out.KernelCopyFrom(in) : -1;
    // Where the kernel cannot copy, or stopped short of the end, the block loop carries on from
    // where it got to; on a full medium its first write comes up short as well.
    complete = (copied >= 0 && copied == in.Size()) || CopyBlocks(in, out);
    in.Close();
    if (complete) out.Close();
  } catch (...) {
    // A destination that did not receive the whole file must not stand in the area as if it
    // were the file: remove it; the source is kept.
    out = os::File();
    os::DeleteIfExists(written);
    throw;
  }
  if (!complete) {
    out = os::File();
    os::DeleteIfExists(written);
    Fatal(os::kDiskWrite, "write", written);
  }
  return true;
}

void TransferFile(RunState& run, const std::string& source, const std::string& dest) {
  // Nothing copied: the file is already where it belongs, and must stay.
  if (!CopyFile(source, dest, DefaultCopyMethod())) return;
  if (!run.settings.copy_only) os::DeleteFile(source);
}
