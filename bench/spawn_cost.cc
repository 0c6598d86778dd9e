// What starting a program costs on this machine, for scenario 4 of bench/run.sh.
//
//   spawn_cost N PROGRAM ARGS...   starts PROGRAM N times one after the other (standard output
//                                  to /dev/null, each waited for) and prints the mean time of
//                                  one run in microseconds
//   spawn_cost --relay PROGRAM ARGS...
//                                  starts PROGRAM once, waits and exits with its status: a
//                                  program that does nothing but start another, as an
//                                  adapter does at the least
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

int Run(char** argv, bool quiet) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "spawn_cost: cannot start %s: %s\n", argv[0], std::strerror(rc));
    return 127;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--relay") == 0) return Run(argv + 2, false);
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: spawn_cost N PROGRAM ARGS... | spawn_cost --relay PROGRAM ARGS...\n");
    return 2;
  }
  int n = std::atoi(argv[1]);
  if (n <= 0) return 2;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    if (Run(argv + 2, true) == 127) return 1;
  }
  std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  std::printf("%.0f\n", spent.count() / n);
  return 0;
}
