// A run larger than one batch of deletes and with more areas than list files are kept open:
// every file is placed, listed and imported once, and nothing is left in the inbound.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "reliability/reliability_fixture.h"

namespace {

class ScaleE2E : public ReliabilityE2E {};

TEST_F(ScaleE2E, ManyBatchesAndMoreAreasThanListFilesKeptOpenLoseAndDoubleNothing) {
  constexpr int kAreas = 200;
  constexpr int kFiles = 700;
  WriteAreasConfig(kAreas);
  env_["KOBRIM_TEST_BATCH"] = "100";  // several batches of deletes
  std::vector<Delivery> d = WriteDeliveries(kFiles, kAreas, 300, 18);
  RunResult r = Run();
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

}  // namespace
