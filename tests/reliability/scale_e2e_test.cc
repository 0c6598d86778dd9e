// A run larger than one batch of deletes and with more areas than list files are kept open:
// every file is placed, listed and imported once, and nothing is left in the inbound.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "reliability/reliability_fixture.h"

namespace {

class ScaleE2E : public ReliabilityE2E {};

#ifndef _WIN32
// The program's path in the usual directories, or "".
std::string FindTool(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}
#endif

TEST_F(ScaleE2E, ManyBatchesAndMoreAreasThanListFilesKeptOpenLoseAndDoubleNothing) {
  constexpr int kAreas = 200;
  constexpr int kFiles = 700;
  struct Case {
    const char* name;
    const char* nofile;  // an open-file limit to run under (prlimit), or nullptr
  } cases[] = {
      // A list file kept open for every area.
      {"all_open", nullptr},
      // Too low a limit for one per area: they are closed again whenever as many are open as
      // the limit leaves room for, at a limit above and below the run's own needs.
      {"closed_again", "--nofile=160:160"},
      {"low_limit", "--nofile=100:100"},
      {"lower_limit", "--nofile=40:40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> prefix;
    if (c.nofile != nullptr) {
#ifdef _WIN32
      continue;  // no open-file limit to set
#else
      std::string prlimit = FindTool("prlimit");
      if (prlimit.empty()) continue;
      prefix = {prlimit, c.nofile};
#endif
    }
    NewCase(c.name);
    WriteAreasConfig(kAreas);
    UseTestBuild();
    env_["KOBRIM_TEST_BATCH"] = "100";  // several batches of deletes
    std::vector<Delivery> d = WriteDeliveries(kFiles, kAreas, 300, 18);
    RunResult r = Wait(Start({}, c.name, prefix), c.name);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::multimap<int, std::string> expected;
    for (const auto& x : d) {
      EXPECT_TRUE(Holds(x.dir + "/" + x.file, x.content)) << x.file;
      expected.emplace(10 + std::stoi(x.area.substr(1)), x.file + " " + x.desc);
    }
    EXPECT_EQ(Imported(), expected);
    size_t visible = 0;
    for (const auto& n : List("in")) visible += n[0] != '.';
    EXPECT_EQ(visible, 0u);
  }
}

}  // namespace
