// Switches that the tests set through the environment. They exist only in the test builds
// (compiled with KOBRIM_TEST_SWITCHES: the unit tests and the program tests/kobrim-test); in the
// shipped program each one is its plain value and no variable is read.
#ifndef KOBRIM_TIC_TEST_SWITCHES_H_
#define KOBRIM_TIC_TEST_SWITCHES_H_

#include <cstddef>

namespace test_switches {

// With KOBRIM_TEST_PAUSE set to a path: makes "<path>.paused" and waits, for a minute at most,
// until a file <path> exists (for tests of the moment between a batch's flush and its deletes).
void PauseBeforeDeletes();
// The deletes a batch holds: `shipped`, or the number from 1 up to `shipped` that
// KOBRIM_TEST_BATCH names (so that a test of a few hundred files sees several batches).
size_t BatchSize(size_t shipped);
// False when KOBRIM_SYNC is "none": the flush before the deletes is left out (for the power-cut
// test, which shows what a cut does without it).
bool FlushBeforeDeletes();

}  // namespace test_switches

#endif  // KOBRIM_TIC_TEST_SWITCHES_H_
