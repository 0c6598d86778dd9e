// kobrim --status: what waits in the inbound and why, what BADTIC holds, what was placed
// lately, told without changing anything.
#ifndef KOBRIM_RUN_STATUS_H_
#define KOBRIM_RUN_STATUS_H_

#include <string>
#include <vector>

// Runs the status view with the arguments after "--status": "--json" for JSON instead of the
// table, and the configuration file (KoBrim.cfg unless named). Nothing is moved, deleted or
// written, no lock is taken and nothing is logged: it may run while a run is busy. Returns the
// exit status: 0, 1 when the configuration cannot be found or names no inbound, or the runtime
// error's number.
int RunStatus(const std::vector<std::string>& args);

#endif  // KOBRIM_RUN_STATUS_H_
