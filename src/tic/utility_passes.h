// The closing passes through the BBS's file-base utility Rafile.exe.
#ifndef KOBRIM_TIC_UTILITY_PASSES_H_
#define KOBRIM_TIC_UTILITY_PASSES_H_

#include <string>
#include <vector>

struct TicRun;
struct TicPassState;

// "<RA><sep>Rafile.exe", joined as they stand (an RA ending in a separator gives two in a row).
// The program file is found ignoring case when it is run.
std::string RafilePath();
// Runs Rafile.exe "import" for every used area that has a list file (of exactly the tag's name),
// in table order, and reports how each run ended; a utility that cannot be started is reported
// once per run, by this pass or the replacement pass.
void RunImportPass(TicRun& run, TicPassState& pass);
// Runs Rafile.exe "kill" for what each replace request replaces, in list order, and reports how
// each run ended; a request whose pattern finds nothing in its area's directory gets the
// not-found alert. A request replaces, in its area (every area with REPLACEALL), the files that
// were there before its own file came: older files, killed now by name, and files placed
// earlier in this run, whose numbers among the placed files are returned, to be killed after
// their import. Never its own file, one placed after it, or one of the names that no TIC file
// may deliver (reported). Ends in light grey.
std::vector<size_t> RunReplacementPass(TicRun& run, TicPassState& pass);
// Kills the files of this run that RunReplacementPass returned, now that they are imported; a
// file whose list file is still there (its import failed) is left with a message.
void RunLateReplacements(TicRun& run, TicPassState& pass, const std::vector<size_t>& later);

// KEEP: kills, through Rafile.exe "kill <name> <number>", each file that the KEEP entries let go
// (FilesOutsideKeep: only files the history records as placed by KoBrim, still there, never one
// of this run, never one outside a mask), and names each in the log with why.
void RunKeepPass(TicRun& run, TicPassState& pass);

#endif  // KOBRIM_TIC_UTILITY_PASSES_H_
