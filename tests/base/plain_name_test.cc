#include "base/plain_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IsPlainName, KeepsDosNamesAndRefusesWhatAShellOrAPathWouldRead) {
  struct Case {
    std::string name;
    bool plain;
    bool with_wildcards;
  } cases[] = {
      {"FOO.ZIP", true, true},
      {"a-b_c~d!e#f@g$h'i{j}k.l", true, true},
      {"\x80\xAF\xFF.TXT", true, true},  // bytes of 128 and above
      {"...", true, true},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"*.ZIP", false, true},
      {"FOO?.ZIP", false, true},
      {"A B", false, false},
      {"dir/FOO.ZIP", false, false},
      {"dir\\FOO.ZIP", false, false},
      {"C:FOO.ZIP", false, false},
      {std::string("A\0B", 3), false, false},
      {"A\tB", false, false},
      {"A\rB", false, false},
      {"A\x7F", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainName(c.name), c.plain) << c.name;
    EXPECT_EQ(IsPlainName(c.name, true), c.with_wildcards) << c.name;
  }
  for (char special : std::string("&|<>^%()\";,=+[]`")) {
    std::string name = std::string("A") + special + "B";
    EXPECT_FALSE(IsPlainName(name)) << name;
    EXPECT_FALSE(IsPlainName(name, true)) << name;
  }
}

}  // namespace
