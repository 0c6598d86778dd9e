/*
 * Runs the configured hook commands for one delivered file and turns how each went into console
 * and log lines, an entry in the run's record and, for BEFORE hooks, a refusal text. A command is
 * split into words first and its macros are filled in afterwards, word by word. The captured
 * output is split into lines, of which the last ones are shown and the very last is also kept for
 * the record and the refusal. Matching by area and name is shared between the run itself and the
 * query whether there is anything to run.
 */
#include "tic/hooks.h"

#include "base/quoted.h"
#include "config/area_table.h"
#include "os/os.h"
#include "report/report.h"
#include "tic/tic_run.h"

namespace {

// The lines of a hook's output shown in the log, at most, and the width each is cut to.
constexpr size_t kOutputLinesShown = 5;
constexpr size_t kOutputLineWidth = 200;

// The value of the macro that `word` holds at `at` (just after a "%"), with its length in
// `*length`; false when no macro begins there.
bool MacroAt(const std::string& word, size_t at, const HookFacts& facts, std::string* value,
             size_t* length) {
  struct Macro {
    const char* name;
    const std::string HookFacts::*field;
  };
  static const Macro kMacros[] = {{"FILE", &HookFacts::file},
                                  {"NAME", &HookFacts::name},
                                  {"AREA", &HookFacts::area},
                                  {"DIR", &HookFacts::dir},
                                  {"TIC", &HookFacts::tic}};
  // `at` may equal the word's size, when the "%" is its last character; the bound keeps that case
  // from being read as a macro, and the "%" then stays.
  if (at < word.size() && word[at] == '%') {
    *value = "%";
    *length = 1;
    return true;
  }
  for (const Macro& m : kMacros) {
    std::string name = m.name;
    // Only the start of the rest is compared, so a macro needs no delimiter after it: "%NAMEX"
    // gives the name followed by "X".
    if (os::SameIgnoringCase(word.substr(at, name.size()), name)) {
      *value = facts.*m.field;
      *length = name.size();
      return true;
    }
  }
  return false;
}

// The output's lines (CR LF, LF or CR end one), without the empty ones.
std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The `<=` lets empty output through once, as one empty piece that is dropped. After the last
  // piece `start` is size + 1, which ends the loop.
  while (start <= output.size()) {
    size_t end = output.find_first_of("\r\n", start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    // The empty piece between a CR and its LF goes here too, as do lines of blanks and tabs.
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// How a hook went, in words: "" when it succeeded.
std::string Failure(const os::WatchedRun& ran, int timeout) {
  if (!ran.started()) return "could not be started: " + ran.reason;
  // Tested before the signal, so that a run ended for its time is reported as that even when a
  // signal is set as well.
  if (ran.timed_out) {
    return "ran longer than " + std::to_string(timeout) + " seconds and was ended";
  }
  if (ran.signal != 0) return "was ended by signal " + std::to_string(ran.signal);
  if (ran.exit_code != 0) return "ended with exit code " + std::to_string(ran.exit_code);
  return {};
}

}  // namespace

bool HookMatches(const HookEntry& hook, const std::string& area_tag, const std::string& name) {
  if (!os::MatchesWildcard(hook.file_mask, name)) return false;
  if (hook.area_tag == "*") return true;
  AreaRecord pattern;
  pattern.tag = hook.area_tag;
  return TagMatches(pattern, os::UpperCase(area_tag));
}

bool AnyHookFor(const Settings& settings, bool before, const std::string& area_tag,
                const std::string& name) {
  for (const auto& hook : settings.hooks) {
    if (hook.before == before && HookMatches(hook, area_tag, name)) return true;
  }
  return false;
}

std::vector<std::string> HookWords(const std::string& command, const HookFacts& facts) {
  std::vector<std::string> words = os::CommandWords(command);
  for (size_t w = 1; w < words.size(); ++w) {
    const std::string& word = words[w];
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
      std::string value;
      size_t length = 0;
      if (word[i] == '%' && MacroAt(word, i + 1, facts, &value, &length)) {
        out += value;
        // Skips the macro's name; the loop's own step covers the "%". For "%NAME.old" `i` goes
        // from 0 to 4, then to 5, the dot. The value put in is not scanned again, so a "%DIR"
        // inside a file name stays as it is.
        i += length;
      } else {
        out += word[i];
      }
    }
    words[w] = out;
  }
  return words;
}

std::string EscapedLine(const std::string& text, size_t width) {
  std::string quoted = Quoted(text);
  std::string line = quoted.substr(1, quoted.size() - 2);
  // The dots come on top of `width`: a cut line has `width` + 3 bytes.
  if (line.size() > width) line = line.substr(0, width) + "...";
  return line;
}

std::string RunHooks(TicRun& run, bool before, const std::string& tic_name,
                     const HookFacts& facts) {
  const Settings& s = run.settings;
  const char* when = before ? "BEFORE" : "AFTER";
  for (const auto& hook : s.hooks) {
    if (hook.before != before || !HookMatches(hook, facts.area, facts.name)) continue;
    std::vector<std::string> words = HookWords(hook.command, facts);
    run.console.Flush();
    os::WatchedRun ran = os::RunWatched(words, s.hook_timeout);
    std::vector<std::string> lines = OutputLines(ran.output);
    std::string last = lines.empty() ? std::string() : EscapedLine(lines.back(), kOutputLineWidth);
    std::string failure = Failure(ran, s.hook_timeout);
    if (run.record.keep) {
      RunRecord::Hook h;
      h.before = before;
      h.command = hook.command;
      h.tic = tic_name;
      h.file = facts.name;
      h.started = ran.started();
      h.timed_out = ran.timed_out;
      // A signal is kept as 128 plus its number, so signal 9 gives 137; a run that timed out keeps
      // its exit code as reported.
      h.exit_code = ran.signal != 0 && !ran.timed_out ? 128 + ran.signal : ran.exit_code;
      h.last_line = last;
      h.reason = ran.reason;
      run.record.hooks.push_back(std::move(h));
    }
    std::string head = std::string("Hook ") + when + " " + words[0] + " for " + facts.name;
    if (failure.empty()) {
      run.console.WriteLine("- " + head + ": exit code 0");
      if (run.logging()) run.log.WriteLine("- " + head + ": exit code 0");
    } else {
      run.console.SetColour(kLightRed);
      std::string line = "! " + head + " " + failure + (before ? "" : " (the file stays)");
      line = line.substr(0, kMessageLength);
      run.console.WriteLine(line);
      if (run.logging()) run.log.WriteLine(line);
    }
    size_t first = lines.size() > kOutputLinesShown ? lines.size() - kOutputLinesShown : 0;
    for (size_t i = first; i < lines.size(); ++i) {
      std::string line = "  | " + EscapedLine(lines[i], kOutputLineWidth);
      run.console.WriteLine(line);
      if (run.logging()) run.log.WriteLine(line);
    }
    run.console.SetColour(kLightGrey);
    run.console.EmptyLine();
    if (failure.empty() || !before) continue;
    // Worded without a subject, because the caller puts the TIC file's name in front.
    std::string reason = "is refused by the BEFORE hook " + words[0] + ": it " + failure;
    if (!last.empty()) reason += ", last output \"" + last + "\"";
    return reason;
  }
  return {};
}
