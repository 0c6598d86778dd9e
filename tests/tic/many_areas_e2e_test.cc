// A configuration with more areas than 8-bit positions could tell apart: every TIC file finds its
// area, plain tags and wildcard tags alike, the first match in configuration order winning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/e2e.h"

namespace {

class ManyAreasE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    MakeDir("areas");
    UseFakeRafile();
    UseStandin("ra/Rafile.exe", {});  // does nothing: the list files stay to be looked at
  }
};

TEST_F(ManyAreasE2E, EveryOneOfAThousandAreasGetsItsFilesAndTheFirstMatchWins) {
  // Areas P1..P1000 in p<n>; among them, by configuration order: a plain WX (after P10) before
  // the wildcard W* (after P500), and the wildcard Z* (after P800) before a plain ZZ (after
  // P900).
  std::vector<std::string> config{"INBOUND", "in"};
  auto area = [&](const std::string& tag, int number, const std::string& dir) {
    MakeDir(dir);
    config.insert(config.end(), {"AREA", tag, std::to_string(number), dir});
  };
  for (int i = 1; i <= 1000; ++i) {
    // Not in the working directory, where the list files named like the tags are.
    area("P" + std::to_string(i), i, "areas/p" + std::to_string(i));
    if (i == 10) area("WX", 2001, "areas/wx");
    if (i == 500) area("W*", 2002, "areas/wstar");
    if (i == 800) area("Z*", 2003, "areas/zstar");
    if (i == 900) area("ZZ", 2004, "areas/zz");
  }
  WriteConfig(config);
  struct Case {
    std::string area;  // the TIC file's Area value
    std::string dir;   // where its file must go
    std::string list;  // and the list file that gets its line
  };
  std::vector<Case> cases = {
      {"P1", "p1", "P1"},       {"P255", "p255", "P255"}, {"P256", "p256", "P256"},
      {"P257", "p257", "P257"}, {"P999", "p999", "P999"}, {"P1000", "p1000", "P1000"},
      {"wx", "wx", "WX"},       {"WY", "wstar", "W$"},    {"ZZ", "zstar", "Z$"},
      {"Zebra", "zstar", "Z$"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string file = "F" + std::to_string(i) + ".ZIP";
    Write("in/" + file, "file " + std::to_string(i));
    WriteTic("in/F" + std::to_string(i) + ".TIC",
             {"File " + file, "Area " + cases[i].area, "Desc number " + std::to_string(i)});
  }
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Found 1004 Areas in KOBRIM.CFG:"), std::string::npos)
      << r.out.substr(0, 600);
  EXPECT_EQ(r.out.find("undefined area"), std::string::npos) << r.out.substr(r.out.size() - 2000);
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string file = "F" + std::to_string(i) + ".ZIP";
    EXPECT_EQ(Read("areas/" + cases[i].dir + "/" + file), "file " + std::to_string(i))
        << cases[i].area;
    EXPECT_NE(Read(cases[i].list).find(file + " number " + std::to_string(i) + "\r\n"),
              std::string::npos)
        << cases[i].area;
  }
}

}  // namespace
