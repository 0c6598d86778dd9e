// The closing passes through the BBS's file-base utility Rafile.exe.
#ifndef KOBRIM_TIC_FILEBASE_PASSES_H_
#define KOBRIM_TIC_FILEBASE_PASSES_H_

#include <string>

struct RunState;

// "<RA><sep>Rafile.exe", joined as they stand (an RA ending in a separator gives two in a row).
// The program file is found ignoring case when it is run.
std::string RafilePath();
// Runs Rafile.exe "import" for every used area that has a list file (of exactly the tag's name),
// in table order, and reports how each run ended; a utility that cannot be started is reported
// once per run, by this pass or the replacement pass.
void RunImportPass(RunState& run);
// Runs Rafile.exe "kill" for every replace request whose file is in its area's directory, in
// list order, and reports how each run ended; a file that is not there gets the not-found alert.
// Ends in light grey.
void RunReplacementPass(RunState& run);

#endif  // KOBRIM_TIC_FILEBASE_PASSES_H_
