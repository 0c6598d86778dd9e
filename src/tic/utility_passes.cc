#include "tic/utility_passes.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "base/plain_name.h"
#include "base/quoted.h"
#include "config/area_table.h"
#include "config/config_reader.h"
#include "history/retention.h"
#include "os/os.h"
#include "report/report.h"
#include "tic/list_owner.h"
#include "tic/tic_bounds.h"
#include "tic/tic_pass_state.h"
#include "tic/tic_run.h"

std::string RafilePath() { return os::GetEnv("RA") + os::Separator() + "Rafile.exe"; }

namespace {

// Runs the file-base utility with `command`, flushing the console first so that the utility's
// own output comes after KoBrim's lines.
os::ProgramRun RunRafile(TicRun& run, const std::string& command) {
  run.console.Flush();
  os::ProgramRun ran = os::RunProgram(RafilePath(), command);
  if (run.record.keep) {
    RunRecord::Utility u;
    u.command = command.substr(command.find_first_not_of(' ') == std::string::npos
                                   ? command.size()
                                   : command.find_first_not_of(' '));
    u.started = ran.started();
    u.exit_code = ran.exit_code;
    u.signal = ran.signal;
    u.reason = ran.reason;
    run.record.utilities.push_back(std::move(u));
  }
  return ran;
}

// Says, once per run, that the utility cannot be started: every later call would fail alike,
// with the same path and the same reason. `left` tells what is left undone; `told` is set once
// it is said.
void TellNotStarted(TicRun& run, bool& told, const os::ProgramRun& ran, const std::string& left) {
  if (told) return;
  told = true;
  Warn(run, "cannot start " + RafilePath() + ": " + ran.reason + "; " + left);
}

// How the utility ended, for the place of the success line: "" when it ended with exit code 0.
std::string Failure(const os::ProgramRun& ran) {
  if (ran.signal != 0) return "ended by signal " + std::to_string(ran.signal);
  if (ran.exit_code != 0) return "ended with exit code " + std::to_string(ran.exit_code);
  return {};
}

// Whether list files are waiting in the working directory. Past a few areas, one listing of it
// tells which names are not there, instead of a look per configured area; a name it shows is
// still looked up by itself. A directory that cannot be listed is asked name by name.
class WaitingLists {
 public:
  explicit WaitingLists(size_t areas) {
    if (areas <= kLooksBeforeListing) return;
    os::ScanError error;
    std::vector<std::string> names = os::FindFiles("*", os::Attr::kFile, &error);
    listed_ = error.code == 0;
    names_.insert(names.begin(), names.end());
  }
  bool Exists(const std::string& list) const {
    return (!listed_ || names_.count(list) != 0) && os::ExistsExactly(list);
  }

 private:
  static constexpr size_t kLooksBeforeListing = 16;
  bool listed_ = false;
  std::set<std::string> names_;
};

// What a kill in one area hands the file-base utility instead of the whole configuration
// (KOBRIM_AREA, see the manual's Environment table): the areas of the kill's number and every
// area in one of their directories whose list file waits for its import (the utility keeps the
// files that such a list still names), in table order. The waiting list files are looked for
// once, when the first kill asks.
class KillHandover {
 public:
  explicit KillHandover(const TicRun& run) : run_(run) {}

  // The lines for a kill in the areas numbered `number`; "" where the utility is to read the
  // configuration itself: an area's directory that is missing (the utility says so), or that is
  // the working directory, where any area's list file may stand under the name to kill.
  std::string AreasFor(uint16_t number) {
    std::vector<size_t> handed;
    std::vector<os::FileId> dirs;
    for (size_t i = 0; i < run_.areas.size(); ++i) {
      if (run_.areas[i].number != number) continue;
      os::FileId dir;
      if (!os::DirectoryId(run_.areas[i].path, &dir) || Same(dir, WorkingDirectory())) return {};
      handed.push_back(i);
      dirs.push_back(dir);
    }
    for (const auto& w : Waiting()) {
      for (const auto& dir : dirs) {
        if (Same(w.dir, dir)) handed.push_back(w.area);
      }
    }
    std::sort(handed.begin(), handed.end());
    handed.erase(std::unique(handed.begin(), handed.end()), handed.end());
    std::string lines;
    for (size_t i : handed) {
      const AreaRecord& area = run_.areas[i];
      std::string list = area.ListName();
      if (list.find('\t') != std::string::npos) return {};  // no line of the form
      lines += (lines.empty() ? "" : "\n") + std::to_string(area.number) + "\t" + list + "\t" +
               area.path;
    }
    // Far below what any system lets a program's environment hold.
    return lines.size() <= kMaxText ? lines : std::string();
  }

 private:
  static constexpr size_t kMaxText = 16384;
  struct WaitingList {
    size_t area;  // the first area of the list file's name, whose lines it holds
    os::FileId dir;
  };

  static bool Same(const os::FileId& a, const os::FileId& b) {
    return a.device == b.device && a.inode == b.inode;
  }
  const os::FileId& WorkingDirectory() {
    if (!cwd_known_) cwd_known_ = os::DirectoryId("", &cwd_);
    return cwd_;
  }
  const std::vector<WaitingList>& Waiting() {
    if (waiting_known_) return waiting_;
    waiting_known_ = true;
    WaitingLists lists(run_.areas.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < run_.areas.size(); ++i) {
      std::string list = run_.areas[i].ListName();
      if (!seen.insert(list).second || !lists.Exists(list)) continue;
      os::FileId dir;
      if (os::DirectoryId(run_.areas[i].path, &dir)) waiting_.push_back({i, dir});
    }
    return waiting_;
  }

  const TicRun& run_;
  bool cwd_known_ = false;
  os::FileId cwd_;
  bool waiting_known_ = false;
  std::vector<WaitingList> waiting_;
};

// Runs the utility's kill of `name` in the areas numbered like `area` (in every area when it is
// null), with what `handover` gives it for those areas.
os::ProgramRun RunKill(TicRun& run, KillHandover& handover, const std::string& name,
                       const AreaRecord* area) {
  std::string command = " kill " + name;
  if (area == nullptr) return RunRafile(run, command);
  command += " " + std::to_string(area->number);
  os::SetEnv("KOBRIM_AREA", handover.AreasFor(area->number));
  os::SetEnv("KOBRIM_LIST_FORM", ListFormText(run.settings));
  os::ProgramRun ran = RunRafile(run, command);
  os::SetEnv("KOBRIM_AREA", "");
  return ran;
}

}  // namespace

void RunImportPass(TicRun& run, TicPassState& pass) {
  // Every area with a list file, not only those used in this run: a list file left by a run
  // that ended before its import (the utility missing, a fatal error, a kill) is handed on now.
  // A list file belongs to the first area of its name, the one its lines were written for (a
  // later area of the same name never receives a file): it is never imported into another.
  std::set<std::string> handed;
  WaitingLists waiting(run.areas.size());
  for (const auto& area : run.areas) {
    std::string list = area.ListName();
    if (!handed.insert(list).second) continue;
    std::string number = std::to_string(area.number);
    // The list file is the file of exactly the tag's name: that is the name the utility is
    // given, and a case twin left there by something else is not it.
    if (!waiting.Exists(list)) {
      AfterImport(run, pass.list_proof, list);
      continue;
    }
    if (!ListFileIsOurs(run, pass.list_proof, list)) continue;
    std::string uploader = run.settings.uploader_by_area ? list : "KOBrim";
    std::string command = " import " + number + " " + list + " /U" + uploader + " /ERASE";
    // The bundled utility takes its area and list form from these instead of reading the whole
    // configuration at every start (see the manual's Environment table).
    os::SetEnv("KOBRIM_AREA", number + "\t" + list + "\t" + area.path);
    os::SetEnv("KOBRIM_LIST_FORM", ListFormText(run.settings));
    os::ProgramRun ran = RunRafile(run, command);
    os::SetEnv("KOBRIM_AREA", "");
    AfterImport(run, pass.list_proof, list);
    run.console.EmptyLine();
    if (!ran.started()) {
      TellNotStarted(run, pass.rafile_failure_told, ran, "the list files stay for the next run");
      continue;
    }
    std::string failure = Failure(ran);
    if (failure.empty()) {
      Report(run, "+ RAFile ran on AREA " + list + " successfully.");
    } else {
      // The list file is still there unless the utility removed it: a later run hands it on
      // again.
      ReportInRed(run, "! RAFile " + failure + " on AREA " + list + " !");
    }
  }
}

namespace {

// A file a replacement removes: the area it is removed from (its position in the area table)
// and its name in that area's directory, as found there.
struct Target {
  size_t area;
  std::string name;
};

// Where the files placed in this run stand, by directory and name (ignoring case): the last
// placement under each.
class PlacedIndex {
 public:
  PlacedIndex(const TicRun& run, const PlacedFiles& placed) {
    placed.ForEach([&](size_t i) {
      last_[Key(run.areas[placed.area(i)].path, std::string(placed.name(i)))] = i;
    });
  }
  // The number among the placed files of the last one placed as `name` in `dir`, or
  // SIZE_MAX when this run placed none there.
  size_t Find(const std::string& dir, const std::string& name) const {
    auto at = last_.find(Key(dir, name));
    return at == last_.end() ? SIZE_MAX : at->second;
  }
  static std::string Key(const std::string& dir, const std::string& name) {
    return dir + '\0' + os::UpperCase(name);
  }

 private:
  std::map<std::string, size_t> last_;
};

// Runs one kill and reports it; true when the utility ended well. `told`: as for TellNotStarted.
bool Kill(TicRun& run, KillHandover& handover, bool& told, const std::string& name,
          const AreaRecord* area) {
  // The old file is reported replaced only when the utility could be started and ended
  // well: a utility that is not there, or that failed, has replaced nothing, and the log
  // must not say otherwise.
  os::ProgramRun ran = RunKill(run, handover, name, area);
  std::string failure = ran.started() ? Failure(ran) : ran.reason;
  if (run.record.keep) {
    run.record.kills.push_back(
        {name, area != nullptr ? area->tag : std::string(), "replaced", failure.empty()});
  }
  if (!ran.started()) {
    TellNotStarted(run, told, ran,
                   "old files are not killed, the list files stay for the next run");
    return false;
  }
  if (!failure.empty()) {
    ReportInRed(run, "! RAFile " + failure + " on old file " + Shown(name) + " !");
    return false;
  }
  Report(run, "- Replaced old file: " + Shown(name));
  return true;
}

}  // namespace

std::vector<size_t> RunReplacementPass(TicRun& run, TicPassState& pass) {
  PlacedIndex placed(run, pass.placed);
  KillHandover handover(run);
  // Files removed so far, by PlacedIndex::Key: two requests matching one old file remove it
  // once.
  std::set<std::string> removed;
  std::vector<size_t> later;  // files of this run to remove once they are imported
  std::set<size_t> later_seen;
  for (const auto& request : run.replace_list) {
    const AreaRecord& own = run.areas[request.area];
    // The name may hold DOS wildcards; the search matches them like any directory search.
    std::string path = os::JoinPath(own.path, request.file_name);
    if (!os::Exists(path, os::Attr::kFile)) {
      // Unlike the common error alert, this one pauses before it turns back to grey.
      run.console.StartTone(440);
      run.console.SetColour(kLightRed);
      Report(run, "! File to Replace " + Shown(path) + " for Area " + Shown(request.area_tag) +
                      " not found !");
      run.console.Pause(100);
      run.console.SetColour(kLightGrey);
      run.console.StopTone();
      continue;
    }
    // The request replaces what was in the area (every area with REPLACEALL) before its own
    // file came: older files, and files this run placed before it, never its own file or one
    // placed after it. The pattern is matched here, and the utility is given the names: what
    // it removes is then exactly what is meant, and never one of the files no replacement may
    // reach, whatever the pattern and whatever the utility would match.
    std::map<std::string, std::vector<size_t>> old_files;  // folded name -> areas
    std::map<std::string, std::string> spelled;            // folded name -> name as found
    std::set<std::string> held;  // names that some area holds and that this request keeps
    std::set<std::string> dirs_seen;
    for (size_t a = 0; a < run.areas.size(); ++a) {
      if (!run.settings.replace_all && a != request.area) continue;
      const AreaRecord& area = run.areas[a];
      // Two areas in one directory hold the same files; the first of them speaks for both.
      if (!dirs_seen.insert(area.path).second) continue;
      for (const auto& name :
           os::FindFiles(os::JoinPath(area.path, request.file_name), os::Attr::kFile)) {
        std::string folded = os::UpperCase(name);
        std::string file = os::JoinPath(area.path, name);
        std::string kind = ReservedKind(run, pass.working_dirs, a, name);
        if (kind.empty() && (!IsPlainName(name) || name.front() == '-')) {
          kind = "a name the file-base utility cannot be given";
        }
        if (!kind.empty()) {
          held.insert(folded);
          Report(run, "? Replaces " + Shown(request.file_name) + " does not reach " + Shown(file) +
                          ": " + kind + " ?");
          continue;
        }
        size_t at = placed.Find(area.path, name);
        if (at != SIZE_MAX && at >= request.placed) {
          held.insert(folded);  // its own file, or one placed after it
          continue;
        }
        if (removed.count(PlacedIndex::Key(area.path, name)) != 0) continue;
        if (at != SIZE_MAX) {
          // Placed earlier in this run: its line is still in a list file, waiting for its
          // import. It is imported first and then killed, so that the file base never holds
          // an entry without its file or a file without its entry, whenever the run ends.
          held.insert(folded);
          removed.insert(PlacedIndex::Key(area.path, name));
          if (later_seen.insert(at).second) later.push_back(at);
          continue;
        }
        old_files[folded].push_back(a);
        // A name without wildcards is handed on as the TIC file gives it (the utility finds
        // it ignoring case, as the search did).
        spelled.emplace(folded, request.file_name.find_first_of("*?") != std::string::npos
                                    ? name
                                    : request.file_name);
      }
    }
    for (const auto& entry : old_files) {
      const std::string& name = spelled[entry.first];
      std::vector<const AreaRecord*> kills;
      if (!run.settings.replace_all) {
        kills.push_back(&own);
      } else if (held.count(entry.first) != 0) {
        // Some area keeps a file of this name: the others are named one by one.
        for (size_t a : entry.second) kills.push_back(&run.areas[a]);
      } else {
        kills.push_back(nullptr);  // every area
      }
      for (const AreaRecord* area : kills) {
        if (!Kill(run, handover, pass.rafile_failure_told, name, area)) continue;
        for (size_t a : entry.second) {
          if (area == nullptr || area == &run.areas[a]) {
            removed.insert(PlacedIndex::Key(run.areas[a].path, name));
          }
        }
      }
    }
  }
  run.console.SetColour(kLightGrey);
  return later;
}

void RunLateReplacements(TicRun& run, TicPassState& pass, const std::vector<size_t>& later) {
  KillHandover handover(run);
  for (size_t at : later) {
    std::string name(pass.placed.name(at));
    const AreaRecord& area = run.areas[pass.placed.area(at)];
    // A line that is still waiting for its import would name a file no longer there.
    if (os::ExistsExactly(area.ListName())) {
      ReportInRed(run, "! " + Shown(name) + " is not replaced: the list file " + area.ListName() +
                           " was not imported !");
      continue;
    }
    if (pass.rafile_failure_told) return;
    Kill(run, handover, pass.rafile_failure_told, name, &area);
  }
  run.console.SetColour(kLightGrey);
}

void RunKeepPass(TicRun& run, TicPassState& pass) {
  std::vector<Expired> expired =
      FilesOutsideKeep(pass.history, pass.rules, run.areas, HistoryNow());
  KillHandover handover(run);
  for (const auto& x : expired) {
    const AreaRecord& area = run.areas[x.area];
    // A name the utility would read otherwise than as one file name is never handed on (the
    // history is a file in the working directory, which anything may have written into).
    if (!NameProblem(x.name).empty() || x.name.front() == '-') continue;
    os::ProgramRun ran = RunKill(run, handover, x.name, &area);
    if (run.record.keep) {
      bool done = ran.started() && Failure(ran).empty();
      run.record.kills.push_back({x.name, area.tag, "kept no longer: " + x.why, done});
    }
    if (!ran.started()) {
      TellNotStarted(run, pass.rafile_failure_told, ran, "old files are not killed");
      return;
    }
    std::string failure = Failure(ran);
    if (!failure.empty()) {
      ReportInRed(run, "! RAFile " + failure + " on old file " + x.name + " !");
      continue;
    }
    Report(run, "- Killed old file " + x.name + " of area " + area.ListName() + ": " + x.why);
  }
}
