// The history file: what goes in comes out, whatever bytes a field holds; a torn or foreign
// line is passed over, and a torn last line is cut off before the next append.
#include "history/history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "harness/temp_dir.h"

namespace {

// The tests start from one sample entry, change only the field at issue, and compare what
// HistoryLine writes with what ParseHistoryLine or ReadHistory gives back. The file tests put
// exact bytes on disk with Spit, let HistoryWriter or RewriteHistory work on them, and look at the
// result with Slurp. HistoryLine gives a line without its line end, so a test that builds a file
// adds CR LF itself.
HistoryEntry Sample() {
  HistoryEntry e;
  e.time = 1798761600;
  e.area = "NASA";
  e.name = "AP200111.ZIP";
  e.size = 123456;
  e.crc = 0x0A1B2C3Du;
  e.crc_known = true;
  e.from = "2:280/5555";
  e.desc = "Astronomy picture of the day";
  e.tic = "ABCD0001.TIC";
  e.tic_crc = 0xFFFFFFFFu;
  return e;
}

// Binary mode keeps CR LF as two bytes on Windows too; the tests compare line ends byte for byte.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the bytes are on file before
  // the code under test opens it.
  std::ofstream(path, std::ios::binary) << text;
}

void ExpectSame(const HistoryEntry& a, const HistoryEntry& b) {
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.area, b.area);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.crc, b.crc);
  EXPECT_EQ(a.crc_known, b.crc_known);
  EXPECT_EQ(a.from, b.from);
  EXPECT_EQ(a.desc, b.desc);
  EXPECT_EQ(a.tic, b.tic);
  EXPECT_EQ(a.tic_crc, b.tic_crc);
}

TEST(History, AnyBytesInATextFieldComeBackAndNeverEndTheLine) {
  // The NUL text gives its length, 3 + 1 + 4 = 8, since a plain literal would stop at the NUL.
  const std::string texts[] = {
      "",
      "plain words",
      "tab\there",
      "cr\rlf\nend",
      "100% sure %41 stays %",
      std::string("nul\0byte", 8),
      "\x7f\x1a\x01",
      "cp437 \xAF\xB0\xDB\xFF",
  };
  for (const auto& text : texts) {
    HistoryEntry e = Sample();
    e.desc = text;
    e.from = text;
    e.tic = text + ".TIC";
    std::string line = HistoryLine(e);
    EXPECT_EQ(line.find_first_of(std::string("\r\n\x1a", 3)), std::string::npos) << line;
    HistoryEntry back;
    ASSERT_TRUE(ParseHistoryLine(line, back)) << line;
    ExpectSame(back, e);
  }
}

TEST(History, ACrcNotReadIsAnEmptyFieldAndComesBackUnknown) {
  HistoryEntry e = Sample();
  e.crc_known = false;
  // ExpectSame compares crc even when it is unknown, and an empty field has no value to bring
  // back, so the sample's CRC must go.
  e.crc = 0;
  std::string line = HistoryLine(e);
  EXPECT_NE(line.find("\t123456\t\t2:280/5555\t"), std::string::npos) << line;
  HistoryEntry back;
  ASSERT_TRUE(ParseHistoryLine(line, back)) << line;
  ExpectSame(back, e);
}

TEST(History, LinesThatAreNoEntryAreRefused) {
  std::string good = HistoryLine(Sample());
  const std::string lines[] = {
      "",
      "KoBrim history",
      good + "\textra",
      good.substr(0, good.rfind('\t')),
      "x" + good,
      "-1" + good.substr(good.find('\t')),
      "1\t\tNAME\t1\t00000000\t\t\tT\t00000000",     // no area
      "1\tA\tNAME\t1\t0000000G\t\t\tT\t00000000",    // CRC not hexadecimal
      "1\tA\tNAME\t1\t00000000\t%4\t\tT\t00000000",  // escape cut short
      "1\tA\tNAME\t1\t00000000\t%ZZ\t\tT\t00000000",
  };
  for (const auto& line : lines) {
    HistoryEntry e;
    EXPECT_FALSE(ParseHistoryLine(line, e)) << line;
  }
}

TEST(History, ReadPassesOverATornLastLineAndForeignLines) {
  TempDir dir("history");
  std::string path = dir.path() + "/kobrim.his";
  EXPECT_TRUE(ReadHistory(path).empty());
  HistoryEntry first = Sample();
  HistoryEntry second = Sample();
  second.name = "SECOND.ZIP";
  std::string torn = HistoryLine(second);
  // The second line ends in a bare LF, which must be read as well as CR LF. The torn line loses
  // three characters of its last field only, so its tabs are all there and counting fields would
  // not show the tear.
  Spit(path, HistoryLine(first) + "\r\nwritten by hand\r\n" + HistoryLine(second) + "\n" +
                 torn.substr(0, torn.size() - 3));
  std::vector<HistoryEntry> read = ReadHistory(path);
  ASSERT_EQ(read.size(), 2u);
  ExpectSame(read[0], first);
  ExpectSame(read[1], second);
}

TEST(History, AppendCutsATornLastLineFirstAndRewriteReplacesTheWhole) {
  TempDir dir("history");
  std::string path = dir.path() + "/kobrim.his";
  HistoryEntry first = Sample();
  std::string whole = HistoryLine(first) + "\r\n";
  // The empty tail is a file with nothing torn, from which nothing may be cut.
  for (const std::string& torn :
       {std::string(), std::string("12345\tNA"), std::string(5000, 'x')}) {
    Spit(path, whole + torn);
    HistoryEntry next = Sample();
    next.name = "NEXT.ZIP";
    {
      HistoryWriter writer(path);
      writer.Append(next);
      writer.Append(first);
      writer.Close();
    }
    EXPECT_EQ(Slurp(path), whole + HistoryLine(next) + "\r\n" + whole);
  }
  // With no line end anywhere, the whole file is one torn line and nothing of it may stay. This
  // writer is not closed by hand: leaving the block must be enough.
  Spit(path, std::string(9000, 'y'));
  {
    HistoryWriter writer(path);
    writer.Append(first);
  }
  EXPECT_EQ(Slurp(path), whole);
  HistoryEntry kept = Sample();
  kept.name = "KEPT.ZIP";
  RewriteHistory(path, {kept});
  EXPECT_EQ(Slurp(path), HistoryLine(kept) + "\r\n");
  RewriteHistory(path, {});
  EXPECT_TRUE(ReadHistory(path).empty());
}

}  // namespace
