// How a text from outside is shown inside a message.
#ifndef KOBRIM_BASE_QUOTED_H_
#define KOBRIM_BASE_QUOTED_H_

#include <string>
#include <string_view>

// `text` in double quotes, with control characters written as \r, \t or \xNN, so that trailing
// blanks and line-end characters show.
std::string Quoted(std::string_view text);

#endif  // KOBRIM_BASE_QUOTED_H_
