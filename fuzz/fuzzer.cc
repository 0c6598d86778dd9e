// libFuzzer entry point for one target of fuzz_targets.h, chosen at build time by
// KOBRIM_FUZZ_TARGET (the target's name). A broken property aborts, so that libFuzzer keeps the
// input as it keeps a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_targets.h"

namespace {

const fuzz_targets::Target& ChosenTarget() {
  for (const auto& target : fuzz_targets::kTargets) {
    if (std::strcmp(target.name, KOBRIM_FUZZ_TARGET) == 0) return target;
  }
  std::fprintf(stderr, "no fuzz target named %s\n", KOBRIM_FUZZ_TARGET);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_targets::Target& target = ChosenTarget();
  std::string broken = target.run(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "%s: property broken: %s\n", target.name, broken.c_str());
    std::abort();
  }
  return 0;
}
