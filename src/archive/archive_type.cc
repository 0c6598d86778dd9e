/*
 * Tells an archive's format from the signature in its first bytes and maps the format to a file
 * extension. The path overload opens the file and leaves the reading to the overload for an open
 * file, which passes five bytes to the signature tests.
 */
#include "archive/archive_type.h"

#include "os/os.h"

ArchiveType ArchiveTypeOfBytes(const unsigned char b[5]) {
  if (b[0] == 0x50 && b[1] == 0x4B && b[2] == 0x03 && b[3] == 0x04) return ArchiveType::kZip;
  // Starts at the third byte and comes before the shorter signatures: 1A 00 2D 6C 68 gives kLzh,
  // not kArc.
  if (b[2] == 0x2D && b[3] == 0x6C && b[4] == 0x68) return ArchiveType::kLzh;
  if (b[0] == 0x60 && b[1] == 0xEA) return ArchiveType::kArj;
  if (b[0] == 0x1A) return ArchiveType::kArc;
  if (b[0] == 0xFE) return ArchiveType::kTypeFE;
  if (b[0] == 0x5A && b[1] == 0x4F && b[2] == 0x4F) return ArchiveType::kZoo;
  return ArchiveType::kUnknown;
}

ArchiveType DetectArchiveType(os::File& file) {
  unsigned char bytes[5];
  if (file.ReadAt(reinterpret_cast<char*>(bytes), sizeof bytes, 0) < sizeof bytes) {
    return ArchiveType::kUnknown;
  }
  return ArchiveTypeOfBytes(bytes);
}

ArchiveType DetectArchiveType(std::string_view path) {
  os::File file = os::File::Open(path, os::File::Mode::kReadWithWriteAccess);
  ArchiveType type = DetectArchiveType(file);
  file.Close();
  return type;
}

std::string ArchiveExtension(ArchiveType type) {
  switch (type) {
    case ArchiveType::kZip:
      return ".ZIP";
    case ArchiveType::kArj:
      return ".ARJ";
    case ArchiveType::kArc:
      return ".ARC";
    case ArchiveType::kLzh:
      return ".LZH";
    default:
      return "";
  }
}
