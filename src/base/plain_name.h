// Which names from outside (TIC files, archive listings) may be used as file names.
#ifndef KOBRIM_BASE_PLAIN_NAME_H_
#define KOBRIM_BASE_PLAIN_NAME_H_

#include <string>
#include <string_view>

// Why `name` cannot be used as a file name, in an operator's words ("holds a blank, which a
// file list cannot carry"), or "" when it can. A usable name is one that Linux and Windows file
// systems both store as it is and that stays one word at the start of a file-list line: it is
// not empty, not made only of dots, not hidden (a leading dot), not ending in a dot (Windows
// drops it), at most 255 characters, holds
// no control character, no blank, none of the separators / \ : and none of * ? " < > |
// (`allow_wildcards` lets "*" and "?" through), and is no device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, CLOCK$, CONIN$, CONOUT$, with any extension). Every other character is
// kept, those a command interpreter reads (& ( ) , ; = ^ % ! and the rest) too: wherever a name
// goes into a batch line it is quoted there (os::BatchWord).
std::string NameProblem(std::string_view name, bool allow_wildcards = false);
// True when NameProblem finds nothing.
bool IsPlainName(std::string_view name, bool allow_wildcards = false);
// `name` without its trailing blanks (spaces and tabs), which DOS drops from names as well:
// "A.ZIP " names A.ZIP.
std::string WithoutTrailingBlanks(std::string_view name);

#endif  // KOBRIM_BASE_PLAIN_NAME_H_
