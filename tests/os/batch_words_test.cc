// One word of a one-line batch file stays one word, whatever it holds: BatchWord writes it and
// KoBrim's own interpreter reads it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/os.h"
#include "os/os_common.h"

namespace {

#ifndef _WIN32
TEST(BatchWords, WordsWithBlanksOrQuotesComeBackWhole) {
  const std::string cases[] = {"../in/FOO.ZIP",
                               "../file echo/in/FOO.ZIP",
                               "/srv/a\tb/F.ZIP",
                               "../say \"hi\"/X",
                               "\"",
                               ">not a redirection",
                               ""};
  for (const auto& word : cases) {
    SCOPED_TRACE(word);
    os::internal::BatchLine line =
        os::internal::ParseBatchLine("@pkunzip -v " + os::BatchWord(word) + " >Files.$$$\r\n");
    EXPECT_EQ(line.words, (std::vector<std::string>{"pkunzip", "-v", word}));
    EXPECT_EQ(line.stdout_file, "Files.$$$");
  }
  // A plain word is written as it is.
  EXPECT_EQ(os::BatchWord("../in/FOO.ZIP"), "../in/FOO.ZIP");
  EXPECT_EQ(os::BatchWord("../in box/FOO.ZIP"), "\"../in box/FOO.ZIP\"");
}
#endif

}  // namespace
