// Places a delivered file into its area directory: a copy of its contents, then the inbound
// copy removed unless COPYONLY is set.
#ifndef KOBRIM_TIC_TRANSFER_H_
#define KOBRIM_TIC_TRANSFER_H_

#include <cstddef>
#include <string>

struct RunState;

constexpr size_t kCopyBlockSize = 8192;

// How CopyFile moves the bytes.
enum class CopyMethod {
  kAuto,    // let the kernel copy where it can, else the block loop
  kBlocks,  // always the block loop of kCopyBlockSize bytes through one buffer
};

// Copies `source` to `dest` and deletes `source` unless copy_only. Source and dest naming the
// same file: nothing is copied or deleted, the file is already in place. Fatal on any failed
// operation (a read-only source is refused with 5, as for any transfer); a copy the medium
// could not take in full is removed and ends the run with 101, and the source is kept.
void TransferFile(RunState& run, const std::string& source, const std::string& dest);
// Copies the contents of `source` into a new (or emptied) `dest`; false, with nothing changed,
// when `dest` is `source` itself. Fatal on any failed operation; a destination that did not
// receive the whole file is removed first (101 when the medium was full).
bool CopyFile(const std::string& source, const std::string& dest,
              CopyMethod method = CopyMethod::kAuto);
// The method chosen for this process: kBlocks when KOBRIM_COPY is "blocks", else kAuto.
CopyMethod DefaultCopyMethod();

#endif  // KOBRIM_TIC_TRANSFER_H_
