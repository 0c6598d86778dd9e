// Which names are plain enough to store, and the reason given for each that is not.
#include "base/plain_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every name a file system of Linux or Windows stores as it is, and that stays one word at the
// start of a file-list line, is taken; each refusal says why.
TEST(NameProblem, TakesWhatBothFileSystemsStoreAndSaysWhyOfTheRest) {
  // The blank and control texts are named once because each is expected twice in a row below:
  // neither fault is forgiven when wildcards are allowed.
  const std::string blank = "holds a blank, which a file list cannot carry";
  const std::string control = "holds a control character";
  // An empty text means the name is taken. The two columns differ only for names holding "*" or
  // "?"; "name.*" passes with wildcards since it ends in the star, not in the dot. Rows also pin
  // which reason wins: "..." is reported as made only of dots, though it begins and ends with one.
  // Device names count in either case and by the part before the first dot, so "Nul.tar.gz" is
  // refused, while "COM10" and "CONSOLE.ZIP" are whole other words. "A\0B" needs its length of 3,
  // or the string would stop at the NUL.
  struct Case {
    std::string name;
    std::string problem;  // without wildcards
    std::string with_wildcards;
  } cases[] = {
      {"FOO.ZIP", "", ""},
      {"notepad++.zip", "", ""},
      {"file(1).zip", "", ""},
      {"a,b.txt", "", ""},
      {"rock&roll.mp3", "", ""},
      {"100%.zip", "", ""},
      {"x;y=z^w!v.arj", "", ""},
      {"%PATH%.zip", "", ""},
      {"a-b_c~d!e#f@g$h'i{j}k[l]m`n.o", "", ""},
      {"\x80\xAF\xFF.TXT", "", ""},  // bytes of 128 and above
      {"name.", "ends in a dot, which Windows drops from names",
       "ends in a dot, which Windows drops from names"},
      {"name.*", "holds the wildcard \"*\"", ""},
      {"CONSOLE.ZIP", "", ""},
      {"COM10", "", ""},
      {"NULL", "", ""},
      {std::string(255, 'n'), "", ""},
      {std::string(256, 'n'), "is longer than 255 characters", "is longer than 255 characters"},
      {"", "is empty", "is empty"},
      {".", "is made only of dots", "is made only of dots"},
      {"..", "is made only of dots", "is made only of dots"},
      {"...", "is made only of dots", "is made only of dots"},
      {".profile", "begins with a dot, which hides the file from every search",
       "begins with a dot, which hides the file from every search"},
      {"*.ZIP", "holds the wildcard \"*\"", ""},
      {"FOO?.ZIP", "holds the wildcard \"?\"", ""},
      {"A B", blank, blank},
      {"dir/FOO.ZIP", "holds \"/\", which separates directories or drives",
       "holds \"/\", which separates directories or drives"},
      {"dir\\FOO.ZIP", "holds \"\\\", which separates directories or drives",
       "holds \"\\\", which separates directories or drives"},
      {"C:FOO.ZIP", "holds \":\", which separates directories or drives",
       "holds \":\", which separates directories or drives"},
      {std::string("A\0B", 3), control, control},
      {"A\tB", control, control},
      {"A\rB", control, control},
      {"A\x7F", control, control},
      {"a\"b", "holds \"\"\", which Windows does not allow in a name",
       "holds \"\"\", which Windows does not allow in a name"},
      {"a<b", "holds \"<\", which Windows does not allow in a name",
       "holds \"<\", which Windows does not allow in a name"},
      {"a>b", "holds \">\", which Windows does not allow in a name",
       "holds \">\", which Windows does not allow in a name"},
      {"a|b", "holds \"|\", which Windows does not allow in a name",
       "holds \"|\", which Windows does not allow in a name"},
      {"CON", "names a device", "names a device"},
      {"con.zip", "names a device", "names a device"},
      {"Nul.tar.gz", "names a device", "names a device"},
      {"aux", "names a device", "names a device"},
      {"PRN.TXT", "names a device", "names a device"},
      {"COM1", "names a device", "names a device"},
      {"lpt9.doc", "names a device", "names a device"},
      {"COM\xC2\xB9.zip", "names a device", "names a device"},
      {"CLOCK$", "names a device", "names a device"},
      {"conout$.x", "names a device", "names a device"},
  };
  for (const auto& c : cases) {
    // Puts the name into any failure message, since many rows expect the same text.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameProblem(c.name), c.problem);
    // Leaving out the second argument must mean no wildcards; only this call allows them.
    EXPECT_EQ(NameProblem(c.name, true), c.with_wildcards);
    // The yes-or-no form has to agree with the stricter column: "*.ZIP" is not plain, even though
    // NameProblem takes it when wildcards are allowed.
    EXPECT_EQ(IsPlainName(c.name), c.problem.empty());
  }
}

}  // namespace
