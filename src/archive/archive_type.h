// Archive formats recognised from a file's first five bytes.
#ifndef KOBRIM_ARCHIVE_ARCHIVE_TYPE_H_
#define KOBRIM_ARCHIVE_ARCHIVE_TYPE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "os/os.h"

enum class ArchiveType : uint8_t { kZip = 0, kArj, kArc, kLzh, kTypeFE, kZoo, kUnknown };

// The type that five first bytes spell.
ArchiveType ArchiveTypeOfBytes(const unsigned char bytes[5]);
// The type of the file at `path`; kUnknown when it holds fewer than five bytes (too short for
// any signature: such a file would otherwise stop every run at the same TIC file). Fatal: 5
// when it is read-only (it is opened as bytes) or not a regular file, 2/3 when it is missing.
ArchiveType DetectArchiveType(std::string_view path);
// The same for a file already open: its first five bytes, wherever the file position is.
ArchiveType DetectArchiveType(os::File& file);
// ".ZIP", ".ARJ", ".ARC", ".LZH", or "" for the other types.
std::string ArchiveExtension(ArchiveType type);

#endif  // KOBRIM_ARCHIVE_ARCHIVE_TYPE_H_
