// BADTIC: TIC files that can never be processed, moved out of the inbound directory with their
// files and a line saying why, so that they are not reported again at every run.
#ifndef KOBRIM_TIC_SET_ASIDE_H_
#define KOBRIM_TIC_SET_ASIDE_H_

#include <string>

struct TicRun;

// Moves the TIC file `tic_name` of the inbound directory into the BADTIC directory, with the
// delivered file at `file_path` when that is not "", and writes "<TIC name>.why" beside it
// holding `reason`. Nothing is ever written over: a name already taken there gets a number
// before its extension (X.TIC, X.1.TIC, X.2.TIC, ...). The log says what went where. True when
// done; false without BADTIC, and when it cannot be done (a full disk, a directory that cannot
// be written), which is reported: then everything stays in the inbound directory as it was.
// What is to go where is put on the disk first, in a hidden record in the inbound directory
// (the caller holds the inbound's lock), so that a run killed on the way leaves FinishSetAside
// all it needs.
bool SetAside(TicRun& run, const std::string& tic_name, const std::string& file_path,
              const std::string& reason);

// Finishes the set-aside that a killed run left half done, from its record: the delivered file,
// the reason file and the TIC file are brought into BADTIC, and the temporary files of that run
// there are removed; one whose TIC file has gone from both places, or that cannot be finished
// now, is undone instead (reported), so that its TIC file is seen again. Called with the
// inbound's lock held, before the scan; nothing to do without a record.
void FinishSetAside(TicRun& run);

// `name` with ".<n>" put before its extension (from its last dot; at the end when it has
// none); `name` itself for 0.
std::string NumberedName(const std::string& name, unsigned n);

#endif  // KOBRIM_TIC_SET_ASIDE_H_
