// How a text from outside is shown inside a message.
#ifndef KOBRIM_BASE_QUOTED_H_
#define KOBRIM_BASE_QUOTED_H_

#include <string>
#include <string_view>

// `text` in double quotes, with control characters written as \r, \t or \xNN, so that trailing
// blanks and line-end characters show.
std::string Quoted(std::string_view text);
// A name from outside (a TIC file's, a delivered file's, an archive member's) as messages show
// it: as it is, but with each control character written as \r, \t or \xNN (a line feed as
// \x0A), so that no name can begin a line of its own in the log or drive a terminal.
std::string Shown(std::string_view name);

#endif  // KOBRIM_BASE_QUOTED_H_
