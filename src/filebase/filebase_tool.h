// The file-base utility that KoBrim runs as $RA/Rafile.exe, keeping the file list (FILES.BBS or
// DESCRIPT.ION) of each area directory. It answers the two command lines KoBrim sends, in
// KoBrim's working directory, with the areas that KoBrim hands it in the environment, or else
// those of the KoBrim configuration found there:
//
//   import <number> <tag> /U<name> [/ERASE]   adds the lines of the list file <tag>
//   kill <file> [<number>]                    removes matching files and their entries
#ifndef KOBRIM_FILEBASE_FILEBASE_TOOL_H_
#define KOBRIM_FILEBASE_FILEBASE_TOOL_H_

#include <string>
#include <vector>

// Exit codes: done, not (or not wholly) done, a command line it does not understand.
constexpr int kToolDone = 0;
constexpr int kToolNotDone = 1;
constexpr int kToolUsage = 2;

// Runs the utility with its arguments (without the program name). Reports on standard output
// what it changed and on standard error why it could not; never reads standard input.
int RunFilebaseTool(const std::vector<std::string>& args);

#endif  // KOBRIM_FILEBASE_FILEBASE_TOOL_H_
