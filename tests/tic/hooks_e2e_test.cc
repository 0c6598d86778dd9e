// HOOK: the operator's programs run for each delivered file, each macro's value one argument
// whatever it holds; a BEFORE hook that fails, hangs or takes the file away refuses the
// delivery, an AFTER hook that fails only warns; a hook that hangs is ended with what it started.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "reliability/reliability_fixture.h"

namespace {

using Names = std::vector<std::string>;

class HooksE2E : public ReliabilityE2E {
 protected:
  // A case <root_>/<name>: INBOUND in, KILLTIC, area FOO (number 12) in area, BADTIC bad when
  // `bad_tic`, then `extra` configuration lines.
  void HookCase(const std::string& name, const Names& extra, bool bad_tic = true) {
    NewCase(name);
    MakeDir("in");
    MakeDir("area");
    Names lines{"INBOUND", "in", "KILLTIC", "AREA", "FOO", "12", "area"};
    if (bad_tic) {
      MakeDir("bad");
      lines.insert(lines.end(), {"BADTIC", "bad"});
    }
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteConfig(lines);
  }
  // A stand-in hook program at bin/<name>.exe that records its arguments bracketed into
  // hooks.record under `name`, with further stand-in settings.
  void HookProgram(const std::string& name, std::map<std::string, std::string> settings = {}) {
    settings.emplace("record", Path("hooks.record"));
    settings.emplace("form", "bracketed");
    settings.emplace("name", name);
    UseStandin("bin/" + name + ".exe", settings);
  }
  // The log of the last run, from its start line on.
  std::string LastLog() const {
    std::string log = Read("kobrim.log");
    size_t at = log.rfind("KoBrim running at ");
    return at == std::string::npos ? "" : log.substr(log.find("\r\n", at) + 2);
  }
  std::string Record() const { return Slashes(ReadIfExists("hooks.record")); }
};

// Every macro is one argument whatever the names hold (blanks, ";", "$(...)", "&", quotes,
// "%"; a delivered name cannot hold a blank, a TIC file's name can), a quoted part of the command
// line stays one word, and nothing is interpreted: no shell ever sees the words. Hooks run in
// configuration order, only where area and mask match.
TEST_F(HooksE2E, MacrosAreWholeArgumentsAndNothingIsInterpreted) {
  struct Case {
    const char* tic;
    const char* file;
  } cases[] = {
      {"PLAIN.TIC", "PLAIN.ZIP"},
      {"a b;$(touch pwned)&.TIC", "x;$(touch${IFS}pwned)&y.zip"},
      {"q'\"`echo`.TIC", "%NAME%&&ping.zip"},
      {"semi;rm -rf x.TIC", "$HOME;x`id`'.zip"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    HookCase(
        "case" + std::to_string(n++),
        {"HOOK", "BEFORE", "FOO",   "*",     "bin/first.exe %FILE %NAME %AREA %DIR %TIC %% 100%%",
         "HOOK", "AFTER",  "F*",    "*.ZIP", "bin/after.exe \"one %NAME word\" %FILE",
         "HOOK", "BEFORE", "OTHER", "*",     "bin/never.exe %NAME",
         "HOOK", "AFTER",  "*",     "*.TXT", "bin/never.exe %NAME"});
    HookProgram("first");
    HookProgram("after");
    HookProgram("never");
#ifdef _WIN32
    // Windows names take no double quote, "|" or "?".
    if (std::string(c.file).find_first_of("\"|") != std::string::npos ||
        std::string(c.tic).find_first_of("\"|") != std::string::npos) {
      continue;
    }
#endif
    DeliverTic(c.tic, "FOO", c.file);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string file = c.file;
    EXPECT_EQ(Record(), "first [in/" + file + "] [" + file + "] [FOO] [area] [in/" + c.tic +
                            "] [%] [100%]\n" + "after [one " + file + " word] [area/" + file +
                            "]\n");
    EXPECT_TRUE(Exists("area/" + file));
    EXPECT_FALSE(Exists("pwned"));
    EXPECT_FALSE(Exists("in/pwned"));
  }
}

// How a hook's end decides the delivery: BEFORE exit 0 places the file, anything else refuses
// it (set aside with the hook's name, exit code and last output line as the reason, or left
// waiting without BADTIC); an AFTER hook's failure is a warning and the file stays.
TEST_F(HooksE2E, ExitCodesDecideBeforeAndOnlyWarnAfter) {
  struct Case {
    const char* what;
    const char* when;
    std::map<std::string, std::string> hook;  // stand-in settings
    bool bad_tic;
    Names area;       // what area/ holds afterwards
    Names inbound;    // what in/ holds afterwards
    Names bad;        // what bad/ holds afterwards
    std::string log;  // a line the log must hold
    std::string why;  // bad/T.TIC.why when set aside
  } cases[] = {
      {"BEFORE succeeds",
       "BEFORE",
       {{"say", "clean"}},
       true,
       {"A.ZIP"},
       {},
       {},
       "- Hook BEFORE bin/hook.exe for A.ZIP: exit code 0\r\n  | clean\r\n",
       ""},
      {"BEFORE fails",
       "BEFORE",
       {{"say", "scanning"}, {"say_err", "FOUND Eicar\x1b[2J"}, {"exit", "3"}},
       true,
       {},
       {},
       {"A.ZIP", "T.TIC", "T.TIC.why"},
       "! Hook BEFORE bin/hook.exe for A.ZIP ended with exit code 3\r\n  | scanning\r\n"
       "  | FOUND Eicar\\x1B[2J\r\n",
       "T.TIC: is refused by the BEFORE hook bin/hook.exe: it ended with exit code 3, last output "
       "\"FOUND Eicar\\x1B[2J\"; its file A.ZIP is A.ZIP\r\n"},
      {"BEFORE fails without BADTIC",
       "BEFORE",
       {{"exit", "1"}},
       false,
       {},
       {"A.ZIP", "T.TIC"},
       {},
       "? T.TIC is refused by the BEFORE hook bin/hook.exe: it ended with exit code 1 ?\r\n",
       ""},
      {"BEFORE takes the file away",
       "BEFORE",
       {{"remove", "in/A.ZIP"}},
       true,
       {},
       {},
       {"T.TIC", "T.TIC.why"},
       "",
       "T.TIC: is refused: its file A.ZIP is gone or was changed by the BEFORE hooks\r\n"},
      {"AFTER fails",
       "AFTER",
       {{"say", "import failed"}, {"exit", "2"}},
       true,
       {"A.ZIP"},
       {},
       {},
       "! Hook AFTER bin/hook.exe for A.ZIP ended with exit code 2 (the file stays)\r\n"
       "  | import failed\r\n",
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HookCase("case" + std::to_string(n++), {"HOOK", c.when, "*", "*", "bin/hook.exe %NAME"},
             c.bad_tic);
    HookProgram("hook", c.hook);
    DeliverTic("T.TIC", "FOO", "A.ZIP");
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    Names area;
    for (const auto& name : List("area")) {
      if (name != "FILES.BBS") area.push_back(name);
    }
    EXPECT_EQ(area, c.area);
    Names inbound;
    for (const auto& name : List("in")) {
      if (name[0] != '.') inbound.push_back(name);
    }
    EXPECT_EQ(inbound, c.inbound);
    if (c.bad_tic) {
      EXPECT_EQ(List("bad"), c.bad);
    }
    EXPECT_NE(LastLog().find(c.log), std::string::npos) << LastLog();
    if (!c.why.empty()) {
      EXPECT_EQ(ReadIfExists("bad/T.TIC.why"), c.why);
    }
  }
}

// A hook that is not there refuses the delivery like one that fails.
TEST_F(HooksE2E, HookThatCannotStartRefusesTheDelivery) {
  HookCase("missing", {"HOOK", "BEFORE", "*", "*", "bin/nothere.exe %FILE"});
  DeliverTic("T.TIC", "FOO", "A.ZIP");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(List("bad"), (Names{"A.ZIP", "T.TIC", "T.TIC.why"}));
  EXPECT_NE(Read("bad/T.TIC.why").find("could not be started: not found"), std::string::npos);
}

// A hook that hangs is ended after HOOKTIMEOUT together with what it started: the delivery is
// refused, and the program the hook left running never gets to write its file.
TEST_F(HooksE2E, HangingHookIsEndedWithWhatItStarted) {
  HookCase("hang", {"HOOKTIMEOUT", "1", "HOOK", "BEFORE", "*", "*", "bin/hang.exe"});
  UseStandin("bin/late.exe", {{"sleep", "2"}, {"write", Path("late.done")}});
  HookProgram("hang", {{"spawn", Path("bin/late.exe")}, {"sleep", "60"}});
  DeliverTic("T.TIC", "FOO", "A.ZIP");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(List("bad"), (Names{"A.ZIP", "T.TIC", "T.TIC.why"}));
  EXPECT_NE(Read("bad/T.TIC.why").find("ran longer than 1 seconds and was ended"),
            std::string::npos);
  // Long enough for the program it started to have written its file, were it still running.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(Exists("late.done"));
}

}  // namespace
