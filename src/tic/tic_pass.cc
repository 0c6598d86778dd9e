#include "tic/tic_pass.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/quoted.h"
#include "history/bulletin.h"
#include "history/history.h"
#include "history/retention.h"
#include "os/os.h"
#include "report/report.h"
#include "tic/forwarding.h"
#include "tic/process_tic.h"
#include "tic/run_summary.h"
#include "tic/set_aside.h"
#include "tic/tic_pass_state.h"
#include "tic/tic_run.h"
#include "tic/utility_passes.h"

namespace {

// The lock file of an inbound directory. Its name is hidden, so the scan never queues it.
constexpr const char kLockFileName[] = ".kobrim.lock";

// Keeps any other run off the inbound directory until the returned lock is dropped. A run that
// finds the lock taken says so and waits for it. An inbound directory that does not exist has
// nothing to protect; one in which no lock file can be made is worked on without the lock. A
// symlink, directory or special file under the lock file's name is never followed or opened, and
// the run ends there: it would otherwise switch the lock off, or hang every run on it.
// `*locked` tells whether the lock is held.
os::Lock LockInbound(TicRun& run, bool* locked) {
  os::Lock lock;
  *locked = false;
  const std::string& inbound = run.settings.inbound_dir;
  std::string dir = os::Resolve(inbound, os::Attr::kDirectory);
  if (dir.empty()) return lock;
  std::string path = os::JoinPath(dir, kLockFileName);
  switch (lock.OpenFile(path)) {
    case os::Lock::Opened::kNotAFile:
      Fatal(os::kAccessDenied, "lock", path, "not a regular file");
    case os::Lock::Opened::kCannotCreate:
      run.console.WriteLine("! Cannot lock " + inbound + ": other runs are not kept off it");
      return lock;
    case os::Lock::Opened::kOpen:
      break;
  }
  *locked = true;
  if (lock.TryAcquire()) return lock;
  run.console.WriteLine("! Waiting for another KoBrim run on " + inbound + " to finish");
  run.console.Flush();
  lock.Acquire();
  return lock;
}

// What the configuration uses the history for, with a warning for each value that cannot be
// used; and the history as recorded so far. In a run without TIC files (`idle`) the history is
// read only where something can come of it (KEEP, or a bulletin not yet written): a service that
// looks at its inbound every few minutes does not read it every time. False when it was not read.
bool StartHistory(TicRun& run, TicPassState& pass, bool idle) {
  std::vector<RuleProblem> problems;
  pass.rules = ReadHistoryRules(run.settings.history, problems);
  for (const auto& p : problems) {
    Warn(run, run.config_file_name + " line " + std::to_string(p.line) + ": " + p.text);
  }
  const std::string& bulletin = pass.rules.new_files;
  if (idle && pass.rules.keep.empty() &&
      (bulletin.empty() || os::Exists(bulletin, os::Attr::kFile))) {
    return false;
  }
  pass.history.Load(ReadHistory(kHistoryFileName));
  return true;
}

// After the file-base utility's passes: KEEP kills what it no longer keeps; NEWFILES is written
// anew when files were placed (or when it is missing); and the history drops what no setting needs
// any more. The bulletin and the history's rewrite are no part of placing files: a failure of
// either is a warning, and each stays as it was.
// The forwards of the pass, for its summary.
void NoteForwards(TicPassState& pass) {
  pass.summary.forwards_made = pass.forwarder.made();
  pass.summary.forwards_waiting = pass.forwarder.waiting();
}

void FinishHistory(TicRun& run, TicPassState& pass) {
  RunKeepPass(run, pass);
  int64_t now = HistoryNow();
  const std::string& bulletin = pass.rules.new_files;
  // Also when there is none yet: a run cut short after its placements, and before it wrote the
  // bulletin, leaves its files to no later run that places files.
  if (!bulletin.empty() && (pass.summary.placed > 0 || !os::Exists(bulletin, os::Attr::kFile))) {
    try {
      os::ReplaceFileContents(
          bulletin, NewFilesBulletin(pass.history, run.areas, pass.rules.new_files_days, now,
                                     BulletinLayout(run.settings), IsHtmlBulletin(bulletin)));
      Report(run, "+ Wrote the new-files bulletin " + bulletin);
    } catch (const FatalError& e) {
      Warn(run, "cannot write the new-files bulletin " + bulletin + ": " + e.location() +
                    (e.reason().empty() ? "" : ": " + e.reason()));
    }
  }
  std::vector<HistoryEntry> kept;
  if (!EntriesToKeep(pass.history, pass.rules, run.areas, now, kept)) return;
  try {
    RewriteHistory(kHistoryFileName, kept);
  } catch (const FatalError& e) {
    Warn(run, std::string("cannot write ") + kHistoryFileName + " anew: " + e.location() +
                  (e.reason().empty() ? "" : ": " + e.reason()));
  }
}

}  // namespace

void ScanInbound(TicRun& run) {
  const std::string& inbound = run.settings.inbound_dir;
  run.console.WriteLine("Looking for TIC files in " + inbound + "...");
  os::ScanError error;
  std::vector<std::string> found =
      os::FindFiles(os::JoinPath(inbound, "*.TIC"), os::Attr::kFile, &error);
  // An inbound that cannot be read is not an empty one: its TIC files would wait unseen while
  // every run reported success.
  if (error.code != 0) {
    ErrorAlert(run, 440, "! Cannot read INBOUND directory " + inbound + ": " + error.reason + " !");
    Fatal(error.code, "search", os::JoinPath(inbound, "*.TIC"));
  }
  size_t queued = run.tic_queue.size();
  for (size_t i = 0; i < found.size(); ++i) {
    run.console.WriteLine(std::to_string(queued + i) + ": " + Shown(found[i]));
  }
  run.tic_queue.insert(run.tic_queue.end(), found.begin(), found.end());
}

void RunTicPass(TicRun& run) {
  // Held for the whole pass: a second run on the same inbound directory (normally started in
  // the same directory, so sharing the list files too) waits until this one has imported its
  // list files, then finds only what is left.
  // A console that cannot be written ends the run here, before anything is moved: what the
  // console has taken so far goes out before every step that moves or deletes a file.
  run.console.Flush();
  bool locked = false;
  os::Lock lock = LockInbound(run, &locked);
  // A file that a killed run held aside to delete goes back first, so that it is seen now; a
  // set-aside it left half done is finished. With the lock held, no other run is at work here,
  // whatever process ids the names bear.
  os::RemoveStaleTemporaries(run.settings.inbound_dir, nullptr, locked);
  FinishSetAside(run);
  ScanInbound(run);
  TicPassState pass;
  // Forwards that an earlier run left waiting (a busy lock, a crash) go out first.
  pass.forwarder.Start(run, run.hub, static_cast<int64_t>(std::time(nullptr)));
  if (run.tic_queue.empty()) {
    std::string none = "! No TIC files found in " + run.settings.inbound_dir + " !";
    std::string count = "count: " + std::to_string(run.tic_queue.size());
    // With QUIETIDLE an empty inbound is no news for the log: a timer that starts a run every
    // few minutes would otherwise write this line hundreds of times a day.
    if (run.settings.quiet_idle) {
      ConsoleAlert(run, 440, none, count);
    } else {
      ErrorAlert(run, 440, none, count);
    }
    // List files that an earlier run left without importing them are handed on all the same.
    bool history = StartHistory(run, pass, true);
    RunImportPass(run, pass);
    if (history) FinishHistory(run, pass);
    return;
  }
  run.replacements_requested = false;
  pass.placed.Reserve(run.tic_queue.size());
  // A list file kept open for each area where the system allows: with more areas in use than
  // list files open, each line would cost an open and a close of its list file.
  size_t areas = run.areas.size();
  size_t allowed = os::AllowOpenFiles(areas + kOtherOpenFiles);
  size_t others = std::min(kOtherOpenFiles, allowed / 2);
  pass.lists.keep_open = std::max<size_t>(1, std::min(areas, allowed - others));
  try {
    StartHistory(run, pass, false);
    for (const auto& name : run.tic_queue) ProcessTic(run, pass, name);
    CloseListFiles(pass.lists);
    pass.history_file.Close();
    run.console.Flush();
    FlushBatch(run, pass);
  } catch (const FatalError&) {
    NoteForwards(pass);
    run.record.summary = pass.summary;
    // The files placed before the failure are whole in their areas with their lines: their
    // sources and TIC files go as they would have, once that is on the disk. A failure of
    // that is not reported over the first one.
    try {
      CloseListFiles(pass.lists);
    } catch (const FatalError&) {
    }
    try {
      pass.history_file.Close();
    } catch (const FatalError&) {
    }
    try {
      FlushBatch(run, pass);
    } catch (const FatalError&) {
    }
    throw;
  }
  NoteForwards(pass);
  run.record.summary = pass.summary;
  std::vector<size_t> later;
  if (run.replacements_requested) later = RunReplacementPass(run, pass);
  RunImportPass(run, pass);
  if (!later.empty()) RunLateReplacements(run, pass, later);
  FinishHistory(run, pass);
  // Among the lines of some hundred TIC files, the one the operator reads.
  Report(run, SummaryLine(pass.summary));
  // Everything else is done; the exit code of a full disk still says that not all was.
  if (pass.summary.not_fitting > 0) throw RunEnd{os::kDiskWrite};
}
