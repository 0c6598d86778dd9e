// The switches that tests set through the environment are compiled only into the test build:
// the shipped program neither holds their names nor acts on them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "reliability/reliability_fixture.h"

namespace {

class TestSwitchesE2E : public ReliabilityE2E {};

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(TestSwitchesE2E, OnlyTheTestBuildHoldsTheSwitchNames) {
  std::string shipped = Bytes(KOBRIM_BINARY);
  std::string test_build = Bytes(KOBRIM_TEST_BINARY);
  ASSERT_FALSE(shipped.empty());
  for (const char* name : {"KOBRIM_TEST_", "KOBRIM_SYNC"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shipped.find(name), std::string::npos);
    EXPECT_NE(test_build.find(name), std::string::npos);
  }
}

TEST_F(TestSwitchesE2E, TheShippedProgramRunsAsUsualWithEverySwitchSet) {
  struct Case {
    const char* name;
    const char* pause;  // KOBRIM_TEST_PAUSE, relative to the case directory unless absolute
  } cases[] = {
      // In the test build: "keep.paused" emptied, then a minute's wait for "keep".
      {"pause_beside_a_file", "keep"},
      // In the test build: error 3, no file placed.
      {"pause_in_no_directory", "/nonexistent/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase(c.name);
    WriteAreasConfig(2);
    std::vector<Delivery> d = WriteDeliveries(5, 2, 100, 7);
    Write("keep.paused", "an operator's file");
    std::string pause = c.pause;
    env_["KOBRIM_TEST_PAUSE"] = pause[0] == '/' ? pause : Path(pause);
    env_["KOBRIM_TEST_BATCH"] = "1";
    env_["KOBRIM_SYNC"] = "none";
    RunResult r = Run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(Read("keep.paused"), "an operator's file");
    for (const auto& x : d) EXPECT_TRUE(Holds(x.dir + "/" + x.file, x.content)) << x.file;
    EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
  }
}

}  // namespace
