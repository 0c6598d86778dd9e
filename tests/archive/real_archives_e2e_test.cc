// USEDIZ with real archives through the bundled adapters over the Linux archivers. Archives are
// built here with zip, arj and arc (an LZH is written byte by byte: no Debian tool creates one);
// a case is skipped, saying why, when a tool or an adapter is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/e2e.h"
#include "harness/platform.h"

namespace fs = std::filesystem;

namespace {

const char kDescription[] = "\r\n  Real archive\r\n\r\n\tSecond line\r\n";
const char kListTail[] = " Real archive Second line  \r\n";

// The program's path in the directories the adapters also fall back on, or "".
std::string FindTool(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (fs::exists(path)) return path;
  }
  return {};
}

// The ARC/LZH CRC-16 (polynomial 0xA001, reflected, starting at 0).
uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An LZH archive of stored (-lh0-) members with level-0 headers, as DOS LHA wrote them.
std::string LzhArchive(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string archive;
  for (const auto& [name, data] : members) {
    std::string header = "-lh0-";
    PutLe(header, static_cast<uint32_t>(data.size()), 4);  // packed size
    PutLe(header, static_cast<uint32_t>(data.size()), 4);  // original size
    PutLe(header, 0x2C215000, 4);                          // DOS time and date: 2002-01-01 10:00
    header += '\x20';                                      // archive attribute
    header += '\0';                                        // header level
    header += static_cast<char>(name.size());
    header += name;
    PutLe(header, Crc16(data), 2);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    archive += static_cast<char>(header.size());
    archive += static_cast<char>(sum & 0xFF);
    archive += header + data;
  }
  return archive + '\0';
}

class RealArchivesE2E : public E2E {
 protected:
  void SetUp() override {
    SKIP_ON_WINDOWS("the real archivers are POSIX programs, reached through the POSIX adapters");
    E2E::SetUp();
    MakeDir("in");
    MakeDir("area");
    MakeDir("ra");  // no Rafile.exe: the list file stays to be looked at
    MakeDir("make");
    env_["RA"] = Path("ra");
    env_["KOBRIM_ADAPTER_DIR"] = KOBRIM_BUILT_ADAPTERS_DIR;
    WriteConfig({"INBOUND", "in", "USEDIZ", "AREA", "FILES", "1", "area"});
  }

  // Empty when the adapter and the tools are there, else what is missing.
  std::string Missing(const std::string& adapter, const std::vector<std::string>& tools) {
    std::string missing;
    if (!fs::exists(std::string(KOBRIM_BUILT_ADAPTERS_DIR) + "/" + adapter)) {
      missing += " adapter " + adapter;
    }
    for (const auto& t : tools) {
      if (FindTool(t).empty()) missing += " " + t;
    }
    return missing;
  }

  // Runs `command` in <dir>/make; true when it succeeded.
  bool Make(const std::string& command) {
    std::string line = "cd '" + Path("make") + "' && PATH=/usr/local/bin:/usr/bin:/bin " + command +
                       " </dev/null >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }

  // Delivers `file` with `bytes`, runs KoBrim and checks that the description member's lines
  // made the list line and that no temporary file is left.
  void ExpectDescriptionTaken(const std::string& file, const std::string& bytes,
                              const std::string& list_tail = kListTail) {
    Write("in/" + file, bytes);
    WriteTic("in/FOO.TIC", {"Area files", "File " + file, "Desc From the TIC"});
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("! Using FILE_ID.DIZ for description of " + file + "\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(Read("FILES"), file + list_tail);
    EXPECT_TRUE(Exists("area/" + file));
    for (const char* left : {"vormid.bat", "vormid21.bat", "Files.$$$", "FILE_ID.DIZ"}) {
      EXPECT_FALSE(Exists(left)) << left;
    }
  }
};

// Each format through its adapter and archiver: an archive with FILE_ID.DIZ (in a subdirectory
// where the format has them) gives the description. A format whose tools are missing is left
// out, and the case says which.
TEST_F(RealArchivesE2E, EachFormatThroughItsArchiver) {
  struct Case {
    const char* file;
    const char* adapter;
    std::vector<std::string> tools;
    // The command that makes the archive in make/ from FILE_ID.DIZ and README.TXT, or "" for an
    // LZH archive, written here.
    const char* make;
    const char* description_member;
  } cases[] = {
      {"FOO.ZIP",
       "pkunzip.exe",
       {"zip", "unzip"},
       "zip -q -r FOO.ZIP README.TXT DOC",
       "DOC/FILE_ID.DIZ"},
      {"FOO.ARJ", "arj.exe", {"arj"}, "arj a -y FOO.ARJ FILE_ID.DIZ README.TXT", "FILE_ID.DIZ"},
      {"FOO.ARC",
       "pkunpak.exe",
       {"arc", "nomarch"},
       "arc a FOO.ARC FILE_ID.DIZ README.TXT",
       "FILE_ID.DIZ"},
      {"FOO.LZH", "lha.exe", {"lha"}, "", "FILE_ID.DIZ"},
  };
  std::string missing_all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string missing = Missing(c.adapter, c.tools);
    if (!missing.empty()) {
      missing_all += std::string(" ") + c.file + ":" + missing;
      continue;
    }
    for (const char* dir : {"in", "make", "area"}) {
      fs::remove_all(Path(dir));
      MakeDir(dir);
    }
    fs::remove(Path("FILES"));
    std::string bytes;
    if (*c.make != '\0') {
      Write(std::string("make/") + c.description_member, kDescription);
      Write("make/README.TXT", "Read me\r\n");
      ASSERT_TRUE(Make(c.make));
      bytes = Read(std::string("make/") + c.file);
    } else {
      bytes = LzhArchive({{"README.TXT", "Read me\r\n"}, {c.description_member, kDescription}});
    }
    ExpectDescriptionTaken(c.file, bytes);
  }
  if (!missing_all.empty()) GTEST_SKIP() << "not installed:" << missing_all;
}

// A small archive holding a huge FILE_ID.DIZ (16 MiB of zeros in 16 KiB), run where no file may
// grow past 1 MiB: the member is not extracted, nothing is written past the limit, nothing asks
// whether to go on, and the run ends normally with the file placed.
TEST_F(RealArchivesE2E, HugeDescriptionMemberOnASmallDiskIsNotExtracted) {
  std::string missing = Missing("pkunzip.exe", {"zip", "unzip", "prlimit"});
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
  Write("make/FILE_ID.DIZ", std::string(16 << 20, '\0'));
  Write("make/README.TXT", "Read me\r\n");
  ASSERT_TRUE(Make("zip -q FOO.ZIP FILE_ID.DIZ README.TXT"));
  fs::remove(Path("make/FILE_ID.DIZ"));
  Write("in/FOO.ZIP", Read("make/FOO.ZIP"));
  WriteTic("in/FOO.TIC", {"Area files", "File FOO.ZIP", "Desc From the TIC"});
  RunResult r = Wait(Start({}, "huge", {FindTool("prlimit"), "--fsize=1048576"}), "huge");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("FILE_ID.DIZ is larger than 64 KiB: not extracted"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("(y/n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("(y/n"), std::string::npos) << r.err;
  // Refused on purpose: the TIC file's description is used, and USEDIZ stays on.
  EXPECT_NE(r.out.find("! FILE_ID.DIZ in FOO.ZIP is larger than 64 KiB: the TIC description is "
                       "used"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("! FILE_ID.DIZ not found!"), std::string::npos) << r.out;
  EXPECT_EQ(Read("FILES"), "FOO.ZIP From the TIC\r\n");
  EXPECT_EQ(Read("area/FOO.ZIP"), Read("make/FOO.ZIP"));
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    EXPECT_LT(entry.is_regular_file() ? fs::file_size(entry.path()) : 0, 1u << 20) << entry.path();
  }
}

TEST_F(RealArchivesE2E, ReleasedZipGivesItsFileIdDiz) {
  std::string missing = Missing("pkunzip.exe", {"unzip"});
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
  std::string sample = std::string(KOBRIM_TEST_DATA_DIR) + "/archives/CGA_COMP.ZIP";
  ExpectDescriptionTaken("CGA_COMP.ZIP", Read(sample),
                         " The CGA Compatibility Tester Version 1.31, 2023"
                         " - Test your CGA for compatibility - Calibrate your monitor"
                         " - Calibrate your capture card - Enjoy silly CGA tricks"
                         " Modern software for your IBM PC:"
                         " On the leading edge of the trailing edge!  \r\n");
}

TEST_F(RealArchivesE2E, ReleasedArchivesWithoutDescriptionKeepTheTicDescription) {
  std::string missing = Missing("pkunzip.exe", {"unzip"}) + Missing("arj.exe", {"arj"}) +
                        Missing("lha.exe", {"lha"}) + Missing("pkunpak.exe", {"nomarch"});
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
  const std::vector<std::pair<std::string, std::string>> samples = {
      {"A.ARC", "sharpcompress_Arc.squashed.arc"},
      {"B.ARJ", "sharpcompress_Arj.store.arj"},
      {"C.LZH", "lha213_lh5.lzh"},
      {"D.ZIP", "sharpcompress_Zip.implode.zip"},
  };
  std::string expected;
  for (const auto& [file, sample] : samples) {
    std::string path = std::string(KOBRIM_TEST_DATA_DIR) + "/archives/" + sample;
    Write("in/" + file, Read(path));
    WriteTic("in/" + file.substr(0, 1) + ".TIC", {"Area files", "File " + file, "Desc " + sample});
    expected += file + " " + sample + "\r\n";
  }
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Read("FILES"), expected) << r.out;
  EXPECT_EQ(r.out.find("Now extracting"), std::string::npos) << r.out;
  for (const char* left : {"vormid.bat", "Files.$$$"}) EXPECT_FALSE(Exists(left)) << left;
}

}  // namespace
