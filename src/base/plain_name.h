// Which names from outside (TIC files, archive listings) may be used as file names.
#ifndef KOBRIM_BASE_PLAIN_NAME_H_
#define KOBRIM_BASE_PLAIN_NAME_H_

#include <string>
#include <string_view>

// True for a plain file name: not empty, not "." or "..", made only of ASCII letters and
// digits, bytes of 128 and above and the characters . _ - ~ ! # @ $ ' { } (and "*" and "?" when
// `allow_wildcards`). Separators, blanks, control characters and the characters that command
// interpreters use to join, redirect or quote commands and to expand variables (& | < > ^ % ( )
// " ; , the backquote and others) are refused; the allowed $ ' ! # { } ~ are safe here only because
// no name is ever handed to a shell.
bool IsPlainName(std::string_view name, bool allow_wildcards = false);
// `name` without its trailing blanks (spaces and tabs), which DOS drops from names as well:
// "A.ZIP " names A.ZIP.
std::string WithoutTrailingBlanks(std::string_view name);

#endif  // KOBRIM_BASE_PLAIN_NAME_H_
