// Places a delivered file into its area directory: a second name of the same file where the
// inbound and the area share a file system (the inbound name goes later, as a copy's source
// would), made under the final name at once where nothing stands there, else under a temporary
// name renamed over the file it replaces; else a copy of its contents under a temporary name,
// renamed into place when complete; with COPYONLY always a file of its own. The inbound copy is
// removed unless COPYONLY is set.
#ifndef KOBRIM_TIC_TRANSFER_H_
#define KOBRIM_TIC_TRANSFER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "os/os.h"

struct TicRun;

// The block of the copy loop: large, so that a big file is copied in few system calls.
constexpr size_t kCopyBlockSize = 1 << 20;

// How PlaceFile moves the bytes (KOBRIM_COPY, for measuring).
enum class CopyMethod {
  kAuto,    // a link where the source may go and it can stand for a copy; else a reflink
            // clone where the file system has one, else the kernel copy, else the block loop
  kKernel,  // the kernel copy, else the block loop ("kernel")
  kBlocks,  // always the block loop of kCopyBlockSize bytes through one buffer ("blocks")
};

// How PlaceFile ended.
enum class Placement {
  kCopied,         // the copy stands complete under its final name
  kLinked,         // the source itself stands under the final name too (a link); its inbound name
                   // is to be deleted like a copied source
  kLinkedEarlier,  // the destination is already a second name of the source, placed by a link
                   // in a run that ended before deleting the inbound name: nothing was done
  kSameFile,       // the destination is the source itself: nothing was done, the file is in place
  kNotAFile,       // a link or special file stands under the destination's name: nothing was done
  kNameTooLong,    // the area's file system takes no name that long: nothing was left behind
  kCrcDiffers,     // the bytes copied do not have the CRC asked for: nothing was left behind
  kArrivalCrcDiffers,  // with `crc_unchecked`: the file as delivered does not have the CRC asked
                       // for (as CheckArrival finds it): nothing was done or left behind
  kNoRoom,  // the medium took the copy only in part (a full disk, a file-size limit): the partial
            // copy is removed, an older file of the name is kept whole
};

// True for the placements after which the inbound name of the source is to be deleted.
inline bool SourceMayGo(Placement p) {
  return p == Placement::kCopied || p == Placement::kLinked || p == Placement::kLinkedEarlier;
}

// Places the open file `in` at `dest`. The file goes under a hidden temporary name in dest's
// directory, which is renamed over `dest` (or the case twin that stands for it) only when
// complete, so no file is ever half-written under its final name and an older file of that
// name stays whole until the new one replaces it. Unless `keep_source`, with kAuto, the file is
// linked where a link can stand for a copy: under `dest` itself where no file stands under it
// (os::File::LinkAsNew: a link is whole the moment it exists), else under the temporary name
// (os::File::LinkTemporary); otherwise the bytes are copied. A copy the medium could not take in
// full is kNoRoom, its temporary file removed. Fatal on any failed operation: an existing
// read-only `dest` (5, before anything is written); the temporary file is removed then.
// `*copied`, when given, receives the bytes copied
// (0 for a link). With `crc`, the file is put in place only when the bytes placed (the copy, read
// back, or the linked file as it is then) have that CRC-32: a file changed in place after it was
// checked is not placed with other bytes than those checked.
// With `crc_unchecked`, the CRC was not checked on the file as delivered yet: it is, before
// anything else is done (a link, a copy, a read-only destination's error), and where it differs
// nothing is done and the result is kArrivalCrcDiffers; a linked file's check stands for it.
Placement PlaceFile(os::File& in, const std::string& dest, CopyMethod method = CopyMethod::kAuto,
                    uint64_t* copied = nullptr, bool keep_source = false,
                    std::optional<uint32_t> crc = std::nullopt, bool crc_unchecked = false);
// Copies `source` to `dest` and deletes `source` unless copy_only, after the copy is on the
// disk. Source and dest naming the same file: nothing is copied or deleted, the file is already
// in place. Fatal on any failed operation (a read-only source is refused with 5, as for any
// transfer; a link or special file as source or destination with 5); the source is kept then.
void TransferFile(TicRun& run, const std::string& source, const std::string& dest);
// Copies the contents of `source` to `dest` as PlaceFile with `keep_source` does; false, with
// nothing changed, when `dest` is `source` itself.
bool CopyFile(const std::string& source, const std::string& dest,
              CopyMethod method = CopyMethod::kAuto);
// The directory part of `path` ("" for a bare name, the current directory).
std::string DirectoryOf(const std::string& path);
// The method chosen for this process: kBlocks when KOBRIM_COPY is "blocks", kKernel when it is
// "kernel", else kAuto.
CopyMethod DefaultCopyMethod();

#endif  // KOBRIM_TIC_TRANSFER_H_
