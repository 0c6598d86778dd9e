// Everything one queued TIC file leads to: read, check, transfer, list line, log.
#ifndef KOBRIM_TIC_PROCESS_TIC_H_
#define KOBRIM_TIC_PROCESS_TIC_H_

#include <cstddef>
#include <string>

struct ListFiles;
struct TicRecord;
struct TicRun;
struct TicPassState;
struct WorkingDirs;

// Files a pass may need open besides its list files: the log, the lock, the file in hand and
// its copy, the file systems kept for flushing, an archiver's pipes. Under a low open-file limit
// they get half of it.
constexpr size_t kOtherOpenFiles = 64;

// Processes the TIC file `name` of the inbound directory.
void ProcessTic(TicRun& run, TicPassState& pass, const std::string& name);
// Closes the list files that ProcessTic keeps open; before anything else reads or removes them.
void CloseListFiles(ListFiles& lists);
// The name a delivered file is stored under with RENTOARCTYPE: the extension after its last
// dot replaced by `extension` (or added when it has none); unchanged when `extension` is "".
std::string NameWithExtension(const std::string& file_name, const std::string& extension);

// Why the TIC file `tic` (read, its area found) is refused before its file is looked at, as
// ProcessTic refuses it (its sender, or the name it delivers), with a stable word for it in
// `*code` ("sender-refused", "unsafe-name"); "" when it is not. Changes nothing on disk.
std::string TicRefusal(const TicRun& run, WorkingDirs& dirs, TicRecord& tic, std::string* code);

#endif  // KOBRIM_TIC_PROCESS_TIC_H_
