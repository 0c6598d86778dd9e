/*
 * Defines the same three functions twice: under KOBRIM_TEST_SWITCHES each call reads its
 * environment variable anew, otherwise they do nothing or return fixed values.
 */
#include "tic/test_switches.h"

#ifdef KOBRIM_TEST_SWITCHES

#include <algorithm>
#include <string>

#include "os/os.h"

namespace test_switches {

void PauseBeforeDeletes() {
  std::string go = os::GetEnv("KOBRIM_TEST_PAUSE");
  if (go.empty()) return;
  os::File paused = os::File::OpenExact(go + ".paused", os::File::Mode::kCreate);
  paused.Close();
  for (int waited = 0; waited < 60000 && !os::ExistsExactly(go); waited += 10) {
    os::SleepMilliseconds(10);
  }
}

size_t BatchSize(size_t shipped) {
  std::string asked = os::GetEnv("KOBRIM_TEST_BATCH");
  // Nine digits at most, and digits only, so std::stoul below can neither throw nor overflow.
  if (asked.empty() || asked.size() > 9 ||
      asked.find_first_not_of("0123456789") != std::string::npos) {
    return shipped;
  }
  size_t n = std::stoul(asked);
  // The batch can only shrink: with `shipped` 100, "7" gives 7, "500" gives 100 and "0" gives 100.
  return n == 0 ? shipped : std::min(n, shipped);
}

bool FlushBeforeDeletes() { return os::GetEnv("KOBRIM_SYNC") != "none"; }

}  // namespace test_switches

#else

namespace test_switches {

void PauseBeforeDeletes() {}
size_t BatchSize(size_t shipped) { return shipped; }
bool FlushBeforeDeletes() { return true; }

}  // namespace test_switches

#endif
