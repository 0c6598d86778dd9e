#include "tic/tic_pass.h"

#include "run/os.h"
#include "run/report.h"
#include "run/run_state.h"
#include "tic/filebase_passes.h"
#include "tic/process_tic.h"

void ScanInbound(RunState& run) {
  const std::string& inbound = run.settings.inbound_dir;
  run.console.WriteLine("Looking for TIC files in " + inbound + "...");
  for (auto& name : os::FindFiles(os::JoinPath(inbound, "*.TIC"), os::Attr::kArchive)) {
    run.console.WriteLine(std::to_string(run.tic_queue.size()) + ": " + name);
    run.tic_queue.push_back(std::move(name));
  }
}

void RunTicPass(RunState& run) {
  ScanInbound(run);
  if (run.tic_queue.empty()) {
    ErrorAlert(run, 440, "! No TIC files found in " + run.settings.inbound_dir + " !",
               "count: " + std::to_string(run.tic_queue.size()));
    return;
  }
  run.replacements_requested = false;
  for (const auto& name : run.tic_queue) ProcessTic(run, name);
  if (run.replacements_requested) RunReplacementPass(run);
  RunImportPass(run);
}
