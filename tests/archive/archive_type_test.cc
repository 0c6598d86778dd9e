// Archive formats told from a file's first five bytes, and the extensions that go with them.
#include "archive/archive_type.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/fatal.h"
#include "harness/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Turns each enumerator into text so that a failed EXPECT_STREQ prints "Lzh" against "Arj" rather
// than bare enum numbers. The type column of the signature table below must use exactly these
// spellings.
const char* Name(ArchiveType t) {
  switch (t) {
    case ArchiveType::kZip:
      return "Zip";
    case ArchiveType::kArj:
      return "Arj";
    case ArchiveType::kArc:
      return "Arc";
    case ArchiveType::kLzh:
      return "Lzh";
    case ArchiveType::kTypeFE:
      return "TypeFE";
    case ArchiveType::kZoo:
      return "Zoo";
    case ArchiveType::kUnknown:
      return "Unknown";
  }
  // Reached only for a value that is none of the enumerators handled above.
  return "?";
}

// Each row feeds five bytes straight to ArchiveTypeOfBytes, with no file involved. Some rows fit
// two signatures and so fix the order of the checks: 60 EA 2D 6C 68 begins like Arj but has "-lh"
// in its last three bytes, and Lzh must win. Near misses, such as 60 EB or a lower-case "pk", must
// stay Unknown.
TEST(ArchiveTypeBytes, FirstMatchingSignatureDecides) {
  struct Case {
    const char* what;
    // Exactly five, without a terminating NUL: "-lh" takes up indexes 2 to 4, so the last byte can
    // decide.
    unsigned char bytes[5];
    const char* type;
  } cases[] = {
      {"PK 3 4", {0x50, 0x4B, 0x03, 0x04, 0x00}, "Zip"},
      {"PK 5 6 (an empty zip's end record)", {0x50, 0x4B, 0x05, 0x06, 0x00}, "Unknown"},
      {"PK 3 5", {0x50, 0x4B, 0x03, 0x05, 0x00}, "Unknown"},
      {"pk 3 4 in lower case", {0x70, 0x6B, 0x03, 0x04, 0x00}, "Unknown"},
      {"-lh at bytes 3 to 5", {0x1E, 0xBB, 0x2D, 0x6C, 0x68}, "Lzh"},
      {"-lh after 0x1A is Lzh, not Arc", {0x1A, 0x00, 0x2D, 0x6C, 0x68}, "Lzh"},
      {"-lh after 60 EA is Lzh, not Arj", {0x60, 0xEA, 0x2D, 0x6C, 0x68}, "Lzh"},
      {"-lh after 0xFE is Lzh, not TypeFE", {0xFE, 0x00, 0x2D, 0x6C, 0x68}, "Lzh"},
      {"-LH in upper case", {0x00, 0x00, 0x2D, 0x4C, 0x48}, "Unknown"},
      {"-lz", {0x00, 0x00, 0x2D, 0x6C, 0x7A}, "Unknown"},
      {"60 EA", {0x60, 0xEA, 0x00, 0x00, 0x00}, "Arj"},
      {"60 EB", {0x60, 0xEB, 0x00, 0x00, 0x00}, "Unknown"},
      {"0x1A", {0x1A, 0x08, 0x41, 0x00, 0x00}, "Arc"},
      {"0xFE", {0xFE, 0x00, 0x00, 0x00, 0x00}, "TypeFE"},
      {"ZOO", {'Z', 'O', 'O', ' ', '2'}, "Zoo"},
      {"ZOO starting a text", {'Z', 'O', 'O', 'M', '!'}, "Zoo"},
      {"zoo in lower case", {'z', 'o', 'o', ' ', '2'}, "Unknown"},
      {"ZOo", {'Z', 'O', 'o', ' ', '2'}, "Unknown"},
      {"plain text", {'H', 'e', 'l', 'l', 'o'}, "Unknown"},
      {"an EXE", {0x4D, 0x5A, 0x90, 0x00, 0x03}, "Unknown"},
      {"zeros", {0, 0, 0, 0, 0}, "Unknown"},
  };
  for (const auto& c : cases) EXPECT_STREQ(Name(ArchiveTypeOfBytes(c.bytes)), c.type) << c.what;
}

// A recognised format need not have an extension: TypeFE and Zoo give the same empty string as
// Unknown, so an empty result does not mean that the format was not recognised.
TEST(ArchiveTypeBytes, ExtensionsOfTheFourNamedFormatsOnly) {
  struct Case {
    ArchiveType type;
    const char* ext;
  } cases[] = {{ArchiveType::kZip, ".ZIP"}, {ArchiveType::kArj, ".ARJ"},
               {ArchiveType::kArc, ".ARC"}, {ArchiveType::kLzh, ".LZH"},
               {ArchiveType::kTypeFE, ""},  {ArchiveType::kZoo, ""},
               {ArchiveType::kUnknown, ""}};
  for (const auto& c : cases) EXPECT_EQ(ArchiveExtension(c.type), c.ext) << Name(c.type);
}

// GoogleTest builds a new fixture object for each test, so every test has its own TempDir and file
// names may repeat between tests.
class ArchiveTypeFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. Binary mode keeps the bytes as given, and an existing
    // file of that name is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The DOS error number DetectArchiveType ends the run with, or 0.
  int FatalCode(const std::string& path) {
    try {
      // The detected type is dropped: only whether a FatalError is thrown matters here.
      DetectArchiveType(path);
    } catch (const FatalError& e) {
      return e.code();
    }
    return 0;
  }
  TempDir tmp_{"type"};
  // Must stay declared after tmp_, since members are initialised in the order of declaration and
  // this one reads tmp_.
  std::string dir_ = tmp_.path();
};

TEST_F(ArchiveTypeFile, OnlyTheBytesCountNotTheName) {
  EXPECT_EQ(DetectArchiveType(Write("X.ARJ", std::string("PK\x03\x04", 4) + "rest")),
            ArchiveType::kZip);
  // The explicit length keeps the final NUL. Without it the string would end after four bytes, a
  // size that is expected to be Unknown.
  EXPECT_EQ(DetectArchiveType(Write("five", std::string("PK\x03\x04\x00", 5))), ArchiveType::kZip);
  EXPECT_EQ(DetectArchiveType(Write("README.ZIP", "Just a text file.\r\n")), ArchiveType::kUnknown);
}

TEST_F(ArchiveTypeFile, RealArchivesAreRecognised) {
  struct Case {
    const char* file;
    ArchiveType type;
  } cases[] = {
      {"CGA_COMP.ZIP", ArchiveType::kZip},
      {"sharpcompress_Zip.implode.zip", ArchiveType::kZip},
      {"sharpcompress_Arj.store.arj", ArchiveType::kArj},
      {"sharpcompress_Arc.squashed.arc", ArchiveType::kArc},
      {"lha213_lh5.lzh", ArchiveType::kLzh},
      {"lharc113_lh1.lzh", ArchiveType::kLzh},
      {"tascal051h_abspath.lzh", ArchiveType::kLzh},
      {"lha213_sfx.exe", ArchiveType::kUnknown},
  };
  for (const auto& c : cases) {
    // A copy of our own: the file is opened for writing too.
    std::string copy = dir_ + "/" + c.file;
    fs::copy_file(std::string(KOBRIM_TEST_DATA_DIR) + "/archives/" + c.file, copy);
    // copy_file carries the source's permissions over, so a read-only test archive would give a
    // read-only copy, and detection would end with error 5.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_STREQ(Name(DetectArchiveType(copy)), Name(c.type)) << c.file;
  }
}

TEST_F(ArchiveTypeFile, FewerThanFiveBytesAreUnknownEvenWhenTheyWouldDecide) {
  // Too short for any signature; never a fatal error, which would stop every later run at the
  // same file.
  const std::string shorts[] = {"", std::string("\x1a", 1), "PK", std::string("PK\x03\x04", 4)};
  for (const auto& bytes : shorts) {
    // Every round rewrites the same file, and truncation leaves just the bytes of this round. The
    // lone 0x1A would be Arc, and the four PK bytes Zip, if enough bytes followed.
    EXPECT_EQ(DetectArchiveType(Write("short", bytes)), ArchiveType::kUnknown)
        << bytes.size() << " bytes";
  }
}

// The three DOS codes are kept apart: 5 for access denied, 2 for a missing file, 3 for a missing
// directory. The read-only file holds a full Zip signature, so its error comes from the
// permissions, not the contents.
TEST_F(ArchiveTypeFile, ReadOnlyAndMissingFilesEndTheRun) {
  std::string path = Write("RO.ZIP", std::string("PK\x03\x04\x00", 5));
  chmod(path.c_str(), 0444);
  EXPECT_EQ(FatalCode(path), 5);
  EXPECT_EQ(FatalCode(dir_ + "/none.zip"), 2);
  EXPECT_EQ(FatalCode(dir_ + "/nodir/none.zip"), 3);
}

}  // namespace
