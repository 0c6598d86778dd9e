// The harness itself: a read of a file that must be there fails the case when it is missing,
// so that a check of its contents cannot pass without the file.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "harness/e2e.h"

namespace {

class HarnessE2E : public E2E {};

TEST_F(HarnessE2E, ReadOfAMissingFileFailsTheCase) {
  EXPECT_NONFATAL_FAILURE(Read("none.txt"), "no file none.txt to read");
  EXPECT_EQ(ReadIfExists("none.txt"), "");
  Write("there.txt", "x");
  EXPECT_EQ(Read("there.txt"), "x");
  EXPECT_EQ(ReadIfExists("there.txt"), "x");
  Write("empty.txt", "");
  EXPECT_EQ(Read("empty.txt"), "");
}

}  // namespace
