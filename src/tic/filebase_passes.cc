#include "tic/filebase_passes.h"

#include <cstdint>

#include "config/area_table.h"
#include "os/os.h"
#include "run/report.h"
#include "run/run_state.h"

std::string RafilePath() { return os::GetEnv("RA") + os::Separator() + "Rafile.exe"; }

void RunImportPass(RunState& run) {
  for (const auto& area : run.areas) {
    if (!area.used) continue;
    std::string number = std::to_string(area.number);
    if (!os::Exists(area.tag, os::Attr::kArchive)) continue;
    std::string uploader = run.settings.uploader_by_area ? area.tag : "KOBrim";
    std::string command = " import " + number + " " + area.tag + " /U" + uploader + " /ERASE";
    run.console.Flush();
    int rc = os::RunProgram(RafilePath(), command);
    run.console.EmptyLine();
    // "successfully" means only that the utility was started: its exit code says nothing
    // KoBrim could act on.
    if (rc == 0) Report(run, "+ RAFile ran on AREA " + area.tag + " successfully.");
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
    std::string command = " kill " + request.file_name;
    if (!run.settings.replace_all) command += " " + std::to_string(number);
    run.console.Flush();
    // The old file is reported replaced only when the utility could be started: a utility
    // that is not there has replaced nothing, and the log must not say otherwise. (Its exit
    // code is not looked at, as for the import.)
    if (os::RunProgram(RafilePath(), command) == 0) {
      Report(run, "- Replaced old file: " + request.file_name);
    }
  }
  run.console.SetColour(kLightGrey);
}
