// The run sequence from start to exit, and the end-of-run procedure.
#ifndef KOBRIM_RUN_RUN_H_
#define KOBRIM_RUN_RUN_H_

struct RunState;

// The whole program: runs the sequence with the command line and returns the exit code.
int RunKoBrim(int argc, char** argv);

void ShowBanner(RunState& run);
// Opens the log, takes the configuration file name from the command line, resets the lists and
// switches and reports the start line.
void StartRun(RunState& run, int argc, char** argv);
// Ends the run (exit code 0) with its message when RA is not set.
void CheckEnvironment(RunState& run);
// Runs once at every end: closes the log, deletes "null", sets light grey.
void ExitProcedure(RunState& run);

#endif  // KOBRIM_RUN_RUN_H_
