// End-to-end test fixture: every case gets a fresh directory and a clean environment, runs the
// real kobrim there and looks at what it printed, its exit code and the files it left. A failed
// case keeps its directory and says where it is.
#ifndef KOBRIM_TESTS_HARNESS_E2E_H_
#define KOBRIM_TESTS_HARNESS_E2E_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

class E2E : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Paths are relative to the case's working directory unless absolute.
  std::string Path(const std::string& rel) const;
  void Write(const std::string& rel, const std::string& content);
  // Writes an executable file (a POSIX script with its #! line).
  void WriteExecutable(const std::string& rel, const std::string& content);
  void MakeDir(const std::string& rel);
  // The bytes of a file that must be there: a missing or unreadable file fails the case (and
  // gives "").
  std::string Read(const std::string& rel) const;
  // The bytes of a file that may be missing: "" when it is.
  std::string ReadIfExists(const std::string& rel) const;
  bool Exists(const std::string& rel) const;
  // The names in a directory, sorted.
  std::vector<std::string> List(const std::string& rel = ".") const;

  // A configuration "KoBrim.cfg" from lines joined by CR LF.
  void WriteConfig(const std::vector<std::string>& lines);
  // A TIC file from lines joined by CR LF.
  void WriteTic(const std::string& rel, const std::vector<std::string>& lines);
  // A complete TIC file in/<tic> for `file` of `area`, delivered beside it with the contents
  // "contents of <file>", and a Replaces line when `replaces` is given.
  void DeliverTic(const std::string& tic, const std::string& area, const std::string& file,
                  const std::string& replaces = "");

  // Puts a copy of the compiled stand-in (tests/fakes/standin.cc) at `rel`, told what to do by
  // `settings` (the key=value lines of its .standin file).
  void UseStandin(const std::string& rel, const std::map<std::string, std::string>& settings);
  // Puts the stand-in Rafile.exe into <dir>/ra and sets RA to it.
  void UseFakeRafile();
  // The command lines the stand-in recorded ("<cwd>|<args>" per line, cwd shown as "."); ""
  // when it never ran.
  std::string RafileRecord() const;

  // Sets RA to the directory of the file-base utility built with KoBrim (filebase/ of the build).
  void UseFilebaseUtility();
  // Runs `program` with `args` in the case's directory and environment, like Run.
  RunResult RunProgram(const std::string& program, const std::vector<std::string>& args);
  // Starts `program` like RunProgram without waiting for it, its output going to
  // <root_>/<name>.out and .err; Wait(pid, name) collects it.
  int StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& name);

  // Runs kobrim with `args` in the case's directory, with `env` as its whole environment.
  RunResult Run(const std::vector<std::string>& args = {});
  // Starts kobrim like Run without waiting for it, its output going to <root_>/<name>.out and
  // .err; `prefix` is put before the program (e.g. {"/usr/bin/prlimit", "--fsize=4096"}).
  // Returns the process id (-1 when it could not be started); Wait(pid, name) collects it.
  int Start(const std::vector<std::string>& args, const std::string& name,
            const std::vector<std::string>& prefix = {});
  RunResult Wait(int pid, const std::string& name);
  // The process id of another KoBrim run that is still busy, for the temporary files it owns.
  // On POSIX a process of kobrim's own program name (a copy of sleep) started for the case and
  // ended with it (EndLiveRun); a live process of another program is no run of ours. On
  // Windows, where a run is known by its id alone, this test's own id.
  int StartLiveRun();
  void EndLiveRun(int pid);
  // The same under the process id `pid` (Linux: clone3 with a chosen id, which needs root);
  // -1 where that cannot be had. Ended with EndLiveRunAs.
  int StartLiveRunAs(int pid);
  void EndLiveRunAs(int pid);
  // True when the child `pid` of Start has ended (it is still to be collected with Wait).
  static bool Ended(int pid);
  // Sends `signal` to the child `pid` of Start. On Windows, which has no signals, it and what it
  // started are ended at once, with the exit code 128 + `signal`.
  static void Kill(int pid, int signal);
  // Runs kobrim with its standard output on the open descriptor `fd` (-1: closed); `out` stays
  // empty. On Windows only -1 is taken.
  RunResult RunWithStdout(int fd, const std::vector<std::string>& args = {});
  // True when RunOnTerminal can run (script(1) on POSIX; Windows has no pseudo-terminal here).
  static bool HaveTerminal();
  // Runs kobrim on a pseudo-terminal (through script(1)); `out` is what the terminal showed.
  // `prefix` is put before the program as for Start.
  RunResult RunOnTerminal(const std::vector<std::string>& args = {},
                          const std::vector<std::string>& prefix = {});

  // The program that Run and Start run: the shipped kobrim, or with UseTestBuild the test build,
  // which has the switches that tests set through the environment (src/tic/test_switches.h).
  std::string kobrim_ = KOBRIM_BINARY;
  void UseTestBuild() { kobrim_ = KOBRIM_TEST_BINARY; }

  std::string root_;  // holds the working directory and captured output
  std::string dir_;   // the working directory of the run
  std::map<std::string, std::string> env_;
};

// `text` with the platform's separator "\\" shown as "/" (unchanged on POSIX), so that one
// expected text serves both builds.
std::string Slashes(std::string text);

// Joins lines with CR LF after each.
std::string CrLf(const std::vector<std::string>& lines);

#endif  // KOBRIM_TESTS_HARNESS_E2E_H_
