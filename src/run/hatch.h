// Hatching: a file of this system put into one of its areas and sent on to the area's
// downlinks, as if it had arrived with a TIC file from this system itself.
#ifndef KOBRIM_RUN_HATCH_H_
#define KOBRIM_RUN_HATCH_H_

#include <optional>
#include <string>

struct RunState;

// What "kobrim --hatch <file> <area tag> <description...>" asks for, with its options
// "--replaces <name>" (the Replaces line), "--ldesc <file>" (the LDesc lines, one a line of
// that file) and "--config <file>" (the configuration file).
struct HatchRequest {
  std::string file;
  std::string area;
  std::string desc;
  std::string replaces;
  std::string ldesc_file;
  std::string config;
};

// True when the command line asks for a hatch (its first argument is "--hatch").
bool AsksForHatch(int argc, char** argv);
// The request of a hatch command line; none, with `problem` saying why, when it is not one.
std::optional<HatchRequest> ParseHatch(int argc, char** argv, std::string& problem);
// Puts the file and a TIC file for it into KoBrim's hatch directory and turns the run to that
// directory as its inbound, whose TIC files are this system's own: the TIC pass then places the
// file (list line, import) and forwards it with this system as its Origin and its first Path
// entry. Ends the run with exit code 1 (reported) when the area is not configured, the file
// cannot be read or its name cannot be a file's name in an area.
void PrepareHatch(RunState& run, const HatchRequest& request);

#endif  // KOBRIM_RUN_HATCH_H_
