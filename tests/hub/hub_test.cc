// The hub's pure pieces: where binkd's outbound keeps a system's flow file, the DOWNLINK
// address line, tag patterns, and the TIC file written for a downlink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/hub_config.h"
#include "hub/outbound.h"
#include "hub/tic_writer.h"

namespace {

// The tests feed tables of inputs to the hub's functions and compare the returned values, without
// running the program or making a file. They go from the flow and busy paths of an address,
// through DOWNLINK lines and tag patterns, to the Path value and the whole text of a TIC file.
// Slashed turns backslashes into slashes, so one expected path serves on Windows and elsewhere.
std::string Slashed(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

TEST(Outbound, FlowFilesAreWhereBinkdLooksForThem) {
  struct Case {
    FtnAddress address;
    Flavour flavour;
    std::string flow;
  };
  // An address is zone, net, node, point. Net and node are written as four hexadecimal digits
  // each: 5020 is 139c and 5 is 0005, giving 139c0005. The calls below pass 2 as the main zone, so
  // zone 2 stays in plain "ob", while zone 4095 goes to "ob.fff".
  const std::vector<Case> cases = {
      {{2, 5020, 5, 0}, Flavour::kNormal, "ob/139c0005.flo"},
      {{2, 5020, 5, 0}, Flavour::kCrash, "ob/139c0005.clo"},
      {{2, 5020, 5, 0}, Flavour::kHold, "ob/139c0005.hlo"},
      {{2, 5020, 5, 0}, Flavour::kDirect, "ob/139c0005.dlo"},
      {{2, 5020, 5, 0}, Flavour::kImmediate, "ob/139c0005.ilo"},
      {{2, 65535, 65535, 0}, Flavour::kNormal, "ob/ffffffff.flo"},
      // A point: below its boss's directory, by its point number.
      {{2, 5020, 5, 12}, Flavour::kNormal, "ob/139c0005.pnt/0000000c.flo"},
      // Another zone: its own outbound beside the main one, three hexadecimal digits.
      {{1, 1, 2, 0}, Flavour::kNormal, "ob.001/00010002.flo"},
      {{4095, 1, 2, 0}, Flavour::kHold, "ob.fff/00010002.hlo"},
      {{3, 1, 2, 7}, Flavour::kCrash, "ob.003/00010002.pnt/00000007.clo"},
  };
  for (const auto& c : cases) {
    std::string flow = Slashed(FlowPath("ob", 2, c.address, c.flavour));
    EXPECT_EQ(flow, c.flow) << AddressText(c.address);
    // Each flow name ends in a dot and three letters, so cutting 4 characters leaves the stem. The
    // flavour must not show in the lock's name: 139c0005.flo and 139c0005.clo share 139c0005.bsy.
    EXPECT_EQ(Slashed(BusyPath(flow)), c.flow.substr(0, c.flow.size() - 4) + ".bsy");
  }
}

TEST(HubConfig, DownlinkAddressLinesAndTheirFlavours) {
  struct Case {
    std::string text;
    bool ok;
    std::string address;
    Flavour flavour;
    bool flavour_ok;
  };
  // An unknown flavour does not spoil the address: "2:5020/5 fast" is accepted as normal, with
  // flavour_ok false to tell the caller. In the refused rows the last columns are fillers, as the
  // loop leaves them unchecked.
  const std::vector<Case> cases = {
      {"2:5020/5", true, "2:5020/5", Flavour::kNormal, true},
      {"  2:5020/5.3@fidonet  ", true, "2:5020/5.3", Flavour::kNormal, true},
      {"2:5020/5 crash", true, "2:5020/5", Flavour::kCrash, true},
      {"2:5020/5\tHOLD ", true, "2:5020/5", Flavour::kHold, true},
      {"2:5020/5 Direct", true, "2:5020/5", Flavour::kDirect, true},
      {"2:5020/5 immediate", true, "2:5020/5", Flavour::kImmediate, true},
      {"2:5020/5 normal", true, "2:5020/5", Flavour::kNormal, true},
      {"2:5020/5 fast", true, "2:5020/5", Flavour::kNormal, false},
      {"2:5020", false, "", Flavour::kNormal, true},
      {"crash 2:5020/5", false, "", Flavour::kNormal, true},
      {"", false, "", Flavour::kNormal, true},
  };
  for (const auto& c : cases) {
    FtnAddress a;
    // Starts as a flavour other than the default, so a parser that left it unset for a bare
    // "2:5020/5" would be caught.
    Flavour f = Flavour::kHold;
    bool flavour_ok = true;
    bool ok = ParseDownlinkAddress(c.text, a, f, flavour_ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (!ok) continue;
    EXPECT_EQ(AddressText(a), c.address) << c.text;
    EXPECT_EQ(f, c.flavour) << c.text;
    EXPECT_EQ(flavour_ok, c.flavour_ok) << c.text;
  }
}

TEST(HubConfig, TagPatternsTakeTagsAsAreaTagsDo) {
  struct Case {
    std::string pattern, tag;
    bool takes;
  };
  // The text before the wildcard must begin the tag, in either case, and what follows the wildcard
  // is ignored: N*ASA takes NOTHING. The wildcard may stand for no character at all, so UTIL*
  // takes UTIL, but UTI is too short for it.
  const std::vector<Case> cases = {
      {"UTILS", "UTILS", true},   {"UTILS", "utils", true}, {"UTILS", "UTILS2", false},
      {"UTIL", "UTILS", false},   {"UTIL*", "UTILS", true}, {"UTIL*", "UTIL", true},
      {"UTIL$", "UTILSX", true},  {"UTIL*", "UTI", false},  {"*", "ANYTHING", true},
      {"N*ASA", "NOTHING", true}, {"NASA*", "NAS", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TagPatternTakes(c.pattern, c.tag), c.takes) << c.pattern << " " << c.tag;
  }
}

TEST(TicWriter, PathLinesCarryTheUnixTimeAndTheDateInUtc) {
  struct Case {
    int64_t time;
    std::string value;
  };
  // 2000 is a leap year although it ends a century, as 400 divides it. The last time is past
  // 2147483647, the most a signed 32-bit number holds, hence the int64_t.
  const std::vector<Case> cases = {
      {0, "2:5020/999 0 Thu Jan 01 00:00:00 1970 UTC"},
      {951782400, "2:5020/999 951782400 Tue Feb 29 00:00:00 2000 UTC"},
      {1799033559, "2:5020/999 1799033559 Mon Jan 04 03:32:39 2027 UTC"},
      {4102444799, "2:5020/999 4102444799 Thu Dec 31 23:59:59 2099 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathValue({2, 5020, 999, 0}, c.time), c.value);
}

TEST(TicWriter, ATicFileForADownlinkHoldsEveryLineInOrder) {
  OutgoingTic t;
  t.area = "UTILS";
  t.origin = "2:5020/1";
  t.from = {2, 5020, 999, 0};
  t.to = {2, 5020, 5, 1};
  t.file = "FOO.ZIP";
  t.size = 12;
  // The leading zero must survive: the CRC is written as eight upper-case digits, 0A1B2C3D.
  t.crc = 0x0a1b2c3d;
  t.desc = "Foo tool";
  t.ldesc = {"first", ""};
  t.replaces = "FOO*.ZIP";
  t.path = {"2:5020/1 1 x", "2:5020/999 2 y"};
  t.seenby = {"2:5020/1", "2:5020/999", "2:5020/5.1"};
  t.pw = "Secret";
  EXPECT_EQ(TicText(t),
            "Area UTILS\r\nOrigin 2:5020/1\r\nFrom 2:5020/999\r\nTo 2:5020/5.1\r\n"
            "File FOO.ZIP\r\nSize 12\r\nCrc 0A1B2C3D\r\nDesc Foo tool\r\nLDesc first\r\n"
            "LDesc \r\nReplaces FOO*.ZIP\r\nPath 2:5020/1 1 x\r\nPath 2:5020/999 2 y\r\n"
            "Seenby 2:5020/1\r\nSeenby 2:5020/999\r\nSeenby 2:5020/5.1\r\nPw Secret\r\n"
            "Created by KoBrim 2.2\r\n");
  // No LDesc entries means no LDesc line, unlike the empty entry above, which keeps its line.
  // Likewise an unset replaces leaves out its line altogether.
  t.ldesc.clear();
  t.replaces.reset();
  std::string text = TicText(t);
  EXPECT_EQ(text.find("LDesc"), std::string::npos);
  EXPECT_EQ(text.find("Replaces"), std::string::npos);
}

}  // namespace
