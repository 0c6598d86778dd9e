// Places a delivered file into its area directory: a copy of its contents, written under a
// temporary name and renamed into place when complete, then the inbound copy removed unless
// COPYONLY is set.
#ifndef KOBRIM_TIC_TRANSFER_H_
#define KOBRIM_TIC_TRANSFER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/os.h"

struct RunState;

constexpr size_t kCopyBlockSize = 8192;

// How CopyFile moves the bytes.
enum class CopyMethod {
  kAuto,    // let the kernel copy where it can, else the block loop
  kBlocks,  // always the block loop of kCopyBlockSize bytes through one buffer
};

// How PlaceFile ended.
enum class Placement {
  kCopied,    // the copy stands complete under its final name
  kSameFile,  // the destination is the source itself: nothing was done, the file is in place
  kNotAFile,  // a link or special file stands under the destination's name: nothing was done
  kNameTooLong,  // the area's file system takes no name that long: nothing was left behind
};

// Copies the open file `in` to `dest`. The bytes go into a hidden temporary file in dest's
// directory, which is renamed over `dest` (or the case twin that stands for it) only when
// complete, so no file is ever half-written under its final name and an older file of that
// name stays whole until the new one replaces it. Fatal on any failed operation: an existing
// read-only `dest` (5, before anything is written), a copy the medium could not take in full
// (101); the temporary file is removed then. `*copied`, when given, receives the bytes copied.
Placement PlaceFile(os::File& in, const std::string& dest, CopyMethod method = CopyMethod::kAuto,
                    uint64_t* copied = nullptr);
// Copies `source` to `dest` and deletes `source` unless copy_only, after the copy is on the
// disk. Source and dest naming the same file: nothing is copied or deleted, the file is already
// in place. Fatal on any failed operation (a read-only source is refused with 5, as for any
// transfer; a link or special file as source or destination with 5); the source is kept then.
void TransferFile(RunState& run, const std::string& source, const std::string& dest);
// Copies the contents of `source` to `dest` as PlaceFile does; false, with nothing changed,
// when `dest` is `source` itself.
bool CopyFile(const std::string& source, const std::string& dest,
              CopyMethod method = CopyMethod::kAuto);
// The directory part of `path` ("" for a bare name, the current directory).
std::string DirectoryOf(const std::string& path);
// The method chosen for this process: kBlocks when KOBRIM_COPY is "blocks", else kAuto.
CopyMethod DefaultCopyMethod();

#endif  // KOBRIM_TIC_TRANSFER_H_
