#include "tic/filebase_passes.h"

#include <cstdint>

#include "config/area_table.h"
#include "os/os.h"
#include "report/report.h"
#include "run/run_state.h"

std::string RafilePath() { return os::GetEnv("RA") + os::Separator() + "Rafile.exe"; }

namespace {

// Runs the file-base utility with `command`, flushing the console first so that the utility's
// own output comes after KoBrim's lines.
os::ProgramRun RunRafile(RunState& run, const std::string& command) {
  run.console.Flush();
  return os::RunProgram(RafilePath(), command);
}

// Says, once per run, that the utility cannot be started: every later call would fail alike,
// with the same path and the same reason. `left` tells what is left undone.
void TellNotStarted(RunState& run, const os::ProgramRun& ran, const std::string& left) {
  if (run.rafile_failure_told) return;
  run.rafile_failure_told = true;
  Warn(run, "cannot start " + RafilePath() + ": " + ran.reason + "; " + left);
}

// How the utility ended, for the place of the success line: "" when it ended with exit code 0.
std::string Failure(const os::ProgramRun& ran) {
  if (ran.signal != 0) return "ended by signal " + std::to_string(ran.signal);
  if (ran.exit_code != 0) return "ended with exit code " + std::to_string(ran.exit_code);
  return {};
}

}  // namespace

void RunImportPass(RunState& run) {
  // Every area with a list file, not only those used in this run: a list file left by a run
  // that ended before its import (the utility missing, a fatal error, a kill) is handed on now.
  for (const auto& area : run.areas) {
    std::string number = std::to_string(area.number);
    // The list file is the file of exactly the tag's name: that is the name the utility is
    // given, and a case twin left there by something else is not it.
    if (!os::ExistsExactly(area.tag)) continue;
    std::string uploader = run.settings.uploader_by_area ? area.tag : "KOBrim";
    std::string command = " import " + number + " " + area.tag + " /U" + uploader + " /ERASE";
    os::ProgramRun ran = RunRafile(run, command);
    run.console.EmptyLine();
    if (!ran.started()) {
      TellNotStarted(run, ran, "the list files stay for the next run");
      continue;
    }
    std::string failure = Failure(ran);
    if (failure.empty()) {
      Report(run, "+ RAFile ran on AREA " + area.tag + " successfully.");
    } else {
      // The list file is still there unless the utility removed it: a later run hands it on
      // again.
      ReportInRed(run, "! RAFile " + failure + " on AREA " + area.tag + " !");
    }
  }
}

void RunReplacementPass(RunState& run) {
  for (const auto& request : run.replace_list) {
    std::string dir;
    uint16_t number;
    AreaPathAndNumber(run.areas, request.area_tag, dir, number);
    // The name may hold DOS wildcards; the search matches them like any directory search.
    std::string path = os::JoinPath(dir, request.file_name);
    if (!os::Exists(path, os::Attr::kArchive)) {
      // Unlike the common error alert, this one pauses before it turns back to grey.
      run.console.StartTone(440);
      run.console.SetColour(kLightRed);
      Report(run, "! File to Replace " + path + " for Area " + request.area_tag + " not found !");
      run.console.Pause(100);
      run.console.SetColour(kLightGrey);
      run.console.StopTone();
      continue;
    }
    // The utility would read a name beginning with "-" as a switch; ProcessTic queues none,
    // and none is ever handed over.
    if (request.file_name.empty() || request.file_name.front() == '-') continue;
    std::string command = " kill " + request.file_name;
    if (!run.settings.replace_all) command += " " + std::to_string(number);
    // The old file is reported replaced only when the utility could be started and ended
    // well: a utility that is not there, or that failed, has replaced nothing, and the log
    // must not say otherwise.
    os::ProgramRun ran = RunRafile(run, command);
    if (!ran.started()) {
      TellNotStarted(run, ran, "old files are not killed, the list files stay for the next run");
      continue;
    }
    std::string failure = Failure(ran);
    if (failure.empty()) {
      Report(run, "- Replaced old file: " + request.file_name);
    } else {
      ReportInRed(run, "! RAFile " + failure + " on old file " + request.file_name + " !");
    }
  }
  run.console.SetColour(kLightGrey);
}
