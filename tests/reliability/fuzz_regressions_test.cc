// Replays every committed fuzz input (the seeds under fuzz/corpus/ and the inputs that once broke
// a target, under fuzz/regressions/) through the fuzz targets' bodies, in the normal build and in
// the sanitizer build, so that a fixed fault stays fixed without running the fuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../fuzz/fuzz_targets.h"

namespace fs = std::filesystem;

namespace fuzz_targets {
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }
}  // namespace fuzz_targets

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FuzzRegressions : public ::testing::TestWithParam<fuzz_targets::Target> {};

TEST_P(FuzzRegressions, EveryKeptInputKeepsItsProperties) {
  const auto& target = GetParam();
  int inputs = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path dir = fs::path(KOBRIM_SOURCE_DIR) / "fuzz" / kind / target.name;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      ++inputs;
      EXPECT_EQ(target.run(Slurp(entry.path())), "") << entry.path();
    }
  }
  EXPECT_GT(inputs, 0) << "no seeds for " << target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(fuzz_targets::kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
