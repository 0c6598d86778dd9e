// The closing passes through the BBS's file-base utility Rafile.exe.
#ifndef KOBRIM_TIC_FILEBASE_PASSES_H_
#define KOBRIM_TIC_FILEBASE_PASSES_H_

#include <string>

struct RunState;

// "<RA><sep>Rafile.exe", joined as they stand.
std::string RafilePath();
// Imports the list file of every used area, in table order.
void RunImportPass(RunState& run);
// Asks Rafile.exe to kill every file named in the replace list.
void RunReplacementPass(RunState& run);

#endif  // KOBRIM_TIC_FILEBASE_PASSES_H_
