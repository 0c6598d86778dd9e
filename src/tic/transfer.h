// Places a delivered file into its area directory: a hard link to the same file where the
// inbound and the area share a file system (the inbound name goes later, as a copy's source
// would); else a copy of its contents under a temporary name, renamed into place when complete;
// with COPYONLY always a file of its own.
#ifndef KOBRIM_TIC_TRANSFER_H_
#define KOBRIM_TIC_TRANSFER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "os/os.h"

// The block of the copy loop: large, so that a big file is copied in few system calls.
constexpr size_t kCopyBlockSize = 1 << 20;

// How PlaceFile moves the bytes (KOBRIM_COPY, for measuring).
enum class CopyMethod {
  kAuto,    // a hard link where the source may go and it can stand for a copy; else a reflink
            // clone where the file system has one, else the kernel copy, else the block loop
  kKernel,  // the kernel copy, else the block loop ("kernel")
  kBlocks,  // always the block loop of kCopyBlockSize bytes through one buffer ("blocks")
};

// How PlaceFile ended.
enum class Placement {
  kCopied,             // the copy stands complete under its final name
  kHardLinked,         // the source itself stands under the final name too (a hard link); its
                       // inbound name is to be deleted like a copied source
  kHardLinkedEarlier,  // the destination is already a hard link to the source, made by a run that
                       // ended before deleting the inbound name: nothing was done
  kSameFile,     // the destination is the source itself: nothing was done, the file is in place
  kNotAFile,     // a symlink or special file stands under the destination's name:
                 // nothing was done
  kNameTooLong,  // the area's file system takes no name that long: nothing was left behind
  kCrcDiffers,   // the bytes copied do not have the CRC asked for: nothing was left behind
  kNoRoom,  // the medium took the copy only in part (a full disk, a file-size limit): the partial
            // copy is removed, an older file of the name is kept whole
};

// True for the placements after which the inbound name of the source is to be deleted.
inline bool SourceMayGo(Placement p) {
  return p == Placement::kCopied || p == Placement::kHardLinked ||
         p == Placement::kHardLinkedEarlier;
}

// What PlaceFile is asked to do besides placing the file.
struct PlaceOptions {
  CopyMethod method = CopyMethod::kAuto;
  // The source is to stay (COPYONLY): the area gets a file of its own, never a hard link.
  bool keep_source = false;
  // The CRC-32 announced, which the delivered file had on arrival: a copy must have it too.
  std::optional<uint32_t> crc;
};

// Places the open file `in` at `dest`, so that no file is ever half-written under its final
// name and an older file of that name stays whole until the new one replaces it. With kAuto
// and unless `keep_source`, the file is given a hard link there where a hard link can stand for a
// copy (os::File::PlaceHardLink); otherwise its bytes are copied under a hidden temporary name
// in dest's directory, renamed over `dest` (or the case twin that stands for it) when complete.
// With `crc`, a copy is placed only when its bytes, read back before it is renamed into place,
// have that CRC-32; a hard link is the very file checked on arrival, and is not read again. A
// copy the medium could not take in full is kNoRoom, its temporary file removed. Fatal on any
// other failed operation: an existing read-only `dest` (5, before anything is written); the
// temporary file is removed then. `*copied`, when given, receives the bytes copied (0 for a
// link).
Placement PlaceFile(os::File& in, const std::string& dest, const PlaceOptions& options = {},
                    uint64_t* copied = nullptr);
// The directory part of `path` ("" for a bare name, the current directory).
std::string DirectoryOf(const std::string& path);
// The method chosen for this process: kBlocks when KOBRIM_COPY is "blocks", kKernel when it is
// "kernel", else kAuto.
CopyMethod DefaultCopyMethod();

#endif  // KOBRIM_TIC_TRANSFER_H_
