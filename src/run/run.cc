#include "run/run.h"

#include <cstdio>
#include <new>
#include <optional>

#include "config/config_reader.h"
#include "run/fatal.h"
#include "os/os.h"
#include "run/report.h"
#include "run/run_state.h"
#include "tic/tic_pass.h"

namespace {
constexpr const char* kDefaultConfigFile = "KoBrim.cfg";
constexpr int kHeapOverflow = 203;
}  // namespace

void ShowBanner(RunState& run) {
  run.console.ClearScreen();
  run.console.SetColour(kLightCyan);
  run.console.WriteLine("KoBrim version 2.2");
  run.console.EmptyLine();
}

void StartRun(RunState& run, int argc, char** argv) {
  run.log.Open();
  run.config_file_name = argc > 1 ? argv[1] : kDefaultConfigFile;
  // The file-base utility installed with KoBrim reads the same configuration for its areas;
  // it learns which one from the environment it inherits.
  os::SetEnv("KOBRIM_CONFIG", run.config_file_name);
  run.areas.clear();
  run.tic_queue.clear();
  run.replace_list.clear();
  run.lists_created = true;
  Settings fresh;
  fresh.inbound_dir = run.settings.inbound_dir;
  run.settings = fresh;
  run.log.WriteLine("");
  os::DateTime now = os::Now();
  run.console.SetColour(kLightCyan);
  Report(run, "KoBrim running at " + TwoDigits(static_cast<uint16_t>(now.hour)) + ":" +
                  TwoDigits(static_cast<uint16_t>(now.minute)) + ":" +
                  TwoDigits(static_cast<uint16_t>(now.second)) + " on " +
                  TwoDigits(static_cast<uint16_t>(now.month)) + "-" +
                  TwoDigits(static_cast<uint16_t>(now.day)) + "-" +
                  TwoDigits(static_cast<uint16_t>(now.year)));
  run.console.SetColour(kLightGrey);
}

void CheckEnvironment(RunState& run) {
  if (!os::GetEnv("RA").empty()) return;
  run.console.StartTone(880);
  run.console.SetColour(kLightRed);
  Report(run, " ! Environment Variable RA not set ! Please read the DOCS.");
  run.console.Pause(100);
  run.console.StopTone();
  run.console.SetColour(kLightGrey);
  throw RunEnd{0};
}

void ExitProcedure(RunState& run) {
  if (run.lists_created) {
    run.areas.clear();
    run.tic_queue.clear();
    run.replace_list.clear();
    run.lists_created = false;
  }
  if (run.log.is_open() && run.settings.log_enabled) run.log.Close();
  os::DeleteIfExists("null");
  run.console.SetColour(kLightGrey);
}

int RunKoBrim(int argc, char** argv) {
  os::InitProcess(argc > 0 ? argv[0] : nullptr);
  Console console(Console::Detect());
  RunState run(console);
  int exit_code = 0;
  std::optional<FatalError> fatal;
  try {
    ShowBanner(run);
    StartRun(run, argc, argv);
    ReadConfig(run);
    CheckEnvironment(run);
    ShowAreas(run.areas, run.console);
    RunTicPass(run);
  } catch (const RunEnd& end) {
    exit_code = end.exit_code;
  } catch (const FatalError& e) {
    fatal = e;
  } catch (const std::bad_alloc&) {
    fatal = FatalError(kHeapOverflow, "memory");
  }
  // The exit procedure runs exactly once, whatever ended the run; a failure inside it is
  // reported like any other fatal error, but it is not started again.
  try {
    ExitProcedure(run);
  } catch (const FatalError& e) {
    if (!fatal) fatal = e;
  }
  try {
    console.Flush();
  } catch (const FatalError& e) {
    if (!fatal) fatal = e;
  }
  if (fatal) {
    char code[8];
    std::snprintf(code, sizeof code, "%03d", fatal->code());
    os::WriteStderr(std::string("Runtime error ") + code + " at " + fatal->location() + ".\n");
    exit_code = fatal->code();
  }
  return exit_code;
}
