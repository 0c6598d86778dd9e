#include "run/run.h"

#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "config/config_reader.h"
#include "hub/hub_config.h"
#include "os/os.h"
#include "report/report.h"
#include "run/hatch.h"
#include "run/run_report.h"
#include "run/run_state.h"
#include "run/status.h"
#include "tic/tic_pass.h"

namespace {
constexpr const char* kDefaultConfigFile = "KoBrim.cfg";
constexpr int kHeapOverflow = 203;

constexpr const char kVersion[] = "KoBrim version 2.2\n";
constexpr const char kUsage[] =
    "Usage: kobrim [configuration-file]\n"
    "       kobrim --status [--json] [configuration-file]\n"
    "       kobrim --help | --version\n"
    "       kobrim --hatch <file> <area tag> <description...> [--replaces <name>]\n"
    "              [--ldesc <file>] [--config <configuration-file>]\n"
    "\n"
    "Places the files announced by the TIC files of the inbound directory into their file\n"
    "areas, writes a list file for each area and hands the list files to $RA/Rafile.exe.\n"
    "\n"
    "  configuration-file  KoBrim.cfg in the current directory unless named (any letter case)\n"
    "  working directory   the current directory: kobrim.log and the list files are kept there\n"
    "  RA                  environment variable, required: the directory of Rafile.exe\n"
    "  --status            shows what waits in the inbound and why, what BADTIC holds and\n"
    "                      what was placed lately, changing nothing (--json: as JSON)\n"
    "\n"
    "The manual: man kobrim (also MANUAL.md among KoBrim's documentation).\n";

// The line after "Runtime error <n> at <location>.": why, in words. The failing place's own
// words where it had them (the system's error), otherwise what the number means.
std::string ReasonInWords(const FatalError& error) {
  if (!error.reason().empty()) return error.reason();
  switch (error.code()) {
    case os::kFileNotFound:
      return "no such file or directory";
    case os::kPathNotFound:
      return "no such directory";
    case os::kTooManyOpenFiles:
      return "too many open files";
    case os::kAccessDenied:
      return "access denied";
    case os::kReadPastEnd:
      return "read past the end of the file";
    case os::kDiskWrite: {
      std::string stop = os::WriteStopReason();
      return stop.empty() ? "the disk cannot take the write" : stop;
    }
    case os::kInvalidNumber:
      return "not a number";
    case os::kRangeError:
      return "value out of range";
    case kHeapOverflow:
      return "out of memory";
    default:
      return "error " + std::to_string(error.code());
  }
}

// The usage text or the version, when the one argument asks for it: nothing else happens then.
// Returns -1 when the argument is something else (a configuration file name).
int AnswerHelpOrVersion(int argc, char** argv) {
  if (argc != 2) return -1;
  std::string_view arg = argv[1];
  const char* text = nullptr;
  if (arg == "--help" || arg == "-h" || arg == "/?") text = kUsage;
  if (arg == "--version" || arg == "-V") text = kVersion;
  if (text == nullptr) return -1;
  try {
    os::WriteStdout(text);
  } catch (const FatalError& e) {
    os::WriteStderr("Runtime error " + std::to_string(e.code()) + " at " + e.location() + ".\n" +
                    ReasonInWords(e) + "\n");
    return e.code();
  }
  return 0;
}

// The runtime error line and its reason, also as the last lines of the log: a sysop who reads the
// log must see why it stops. Written after the exit procedure, so also a failure inside it is
// there; a log that cannot take it (the failure may be the log's own) is left as it is.
void LogRuntimeError(RunState& run, const std::string& line, const std::string& reason) {
  if (!run.log.was_opened() || !run.settings.log_enabled) return;
  try {
    LogFile log;
    log.Open();
    log.WriteLine(line);
    log.WriteLine(reason);
    log.Close();
  } catch (const FatalError&) {
  }
}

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
  // A run that could do nothing: a scheduled task or a service must not show it as a success.
  throw RunEnd{1};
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
  // The archivers' private directory goes with everything they left in it.
  os::RemoveWorkDirectory(run.work_dir);
  run.work_dir.clear();
  run.console.SetColour(kLightGrey);
}

int RunKoBrim(int argc, char** argv) {
  os::InitProcess(argc > 0 ? argv[0] : nullptr);
  int answered = AnswerHelpOrVersion(argc, argv);
  if (answered >= 0) return answered;
  if (argc > 1 && std::string_view(argv[1]) == "--status") {
    return RunStatus(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::optional<HatchRequest> hatch;
  if (AsksForHatch(argc, argv)) {
    std::string problem;
    hatch = ParseHatch(argc, argv, problem);
    if (!hatch) {
      os::WriteStderr("kobrim: " + problem + "\n\n" + kUsage);
      return 2;
    }
  }
  Console console(Console::Detect());
  RunState run(console);
  std::time_t started = std::time(nullptr);
  int exit_code = 0;
  std::optional<FatalError> fatal;
  try {
    ShowBanner(run);
    if (hatch) {
      char* args[] = {argv[0], hatch->config.data()};
      StartRun(run, 2, args);
    } else {
      StartRun(run, argc, argv);
    }
    ReadConfig(run, run.config_file_name, run);
    run.record.keep = !run.settings.report_file.empty();
    run.hub = SetUpHub(run, run.config_file_name, run.settings);
    CheckEnvironment(run);
    ShowAreas(run.areas, run.console);
    if (hatch) PrepareHatch(run, *hatch);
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
  auto error_line = [](const FatalError& e) {
    char code[8];
    std::snprintf(code, sizeof code, "%03d", e.code());
    return std::string("Runtime error ") + code + " at " + e.location() + ".";
  };
  if (fatal) exit_code = fatal->code();
  // The account of the run, as far as it got, once its end is known; a report that cannot be
  // written is the run's fatal error when it had none.
  if (!run.settings.report_file.empty()) {
    RunEnding ending;
    ending.started = started;
    ending.ended = std::time(nullptr);
    ending.exit_code = exit_code;
    if (fatal) ending.fatal_error = error_line(*fatal) + " " + ReasonInWords(*fatal);
    ending.config_file = run.config_file_name;
    try {
      WriteRunReport(run.settings.report_file, run.record, ending);
    } catch (const FatalError& e) {
      if (!fatal) fatal = e;
    } catch (const std::bad_alloc&) {
      if (!fatal) fatal = FatalError(kHeapOverflow, "memory");
    }
  }
  if (fatal) {
    std::string line = error_line(*fatal);
    std::string reason = ReasonInWords(*fatal);
    LogRuntimeError(run, line, reason);
    os::WriteStderr(line + "\n" + reason + "\n");
    exit_code = fatal->code();
  }
  return exit_code;
}
