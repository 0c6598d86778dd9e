// HOOK: the operator's programs run for each delivered file of matching areas and names, before
// it is placed (BEFORE, which may refuse the delivery) and once it is in its area (AFTER).
#ifndef KOBRIM_TIC_HOOKS_H_
#define KOBRIM_TIC_HOOKS_H_

#include <string>
#include <vector>

#include "config/settings.h"

struct TicRun;

// What a hook's macros stand for.
struct HookFacts {
  std::string file;  // %FILE: the file's full path (in the inbound before, in its area after)
  std::string name;  // %NAME: the stored name
  std::string area;  // %AREA: the area tag of the TIC file
  std::string dir;   // %DIR: the area's directory
  std::string tic;   // %TIC: the TIC file's full path
};

// True when the hook is for this area tag (exactly, "*" for every area, or by its prefix before
// a wildcard as an AREA tag) and this stored name (its mask, ignoring case).
bool HookMatches(const HookEntry& hook, const std::string& area_tag, const std::string& name);
// True when some hook of `settings` of that kind (BEFORE or not) matches.
bool AnyHookFor(const Settings& settings, bool before, const std::string& area_tag,
                const std::string& name);
// The words of the command line (split as a batch line is), the macros replaced in every word
// but the first (the program is the operator's): %FILE %NAME %AREA %DIR %TIC and %% for "%",
// in any letter case; any other "%" stays. A macro's value stays inside its word, whatever it
// holds.
std::vector<std::string> HookWords(const std::string& command, const HookFacts& facts);
// `text` shown safely in one log line: control bytes as \xNN (a tab as \t), cut to `width`
// bytes.
std::string EscapedLine(const std::string& text, size_t width);

// Runs every matching hook of that kind in configuration order, each for at most HOOKTIMEOUT
// seconds, and logs how each went with the last lines of its output. BEFORE hooks stop at the
// first that does not succeed (not started, a non-zero exit, ended by a signal, timed out):
// the result is then the reason the delivery is refused, naming the hook, its exit code and its
// last line of output; "" when all succeeded. AFTER hooks all run; one that fails is a warning,
// and the result is always "".
std::string RunHooks(TicRun& run, bool before, const std::string& tic_name, const HookFacts& facts);

#endif  // KOBRIM_TIC_HOOKS_H_
