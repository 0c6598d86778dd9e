// A run that has nothing to place leaves the inbound as a watcher sees it: no file closed after
// writing, none made, removed or renamed, no attribute changed. A systemd path unit with
// PathChanged on the inbound (the Debian package's kobrim.path) is then not started again by
// KoBrim's own run, which would otherwise start the next one, for ever.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "harness/e2e.h"

namespace {

class InboundWatchE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    MakeDir("area");
    UseFakeRafile();
    WriteConfig({"INBOUND", "in", "KILLTIC", "AREA", "FOO", "1", "area"});
  }

  // What a PathChanged watch on the inbound sees during one run, one "<event> <name>" a line.
  std::vector<std::string> ChangesSeenDuring(const std::vector<std::string>& args = {}) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    // The events systemd watches for PathChanged on a directory.
    uint32_t mask = IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    EXPECT_GE(inotify_add_watch(fd, Path("in").c_str(), mask), 0);
    RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        std::string what = e->mask & IN_CLOSE_WRITE ? "closed after writing"
                           : e->mask & IN_ATTRIB    ? "attributes changed"
                           : e->mask & IN_CREATE    ? "made"
                           : e->mask & IN_DELETE    ? "removed"
                                                    : "moved";
        seen.push_back(what + " " + (e->len > 0 ? std::string(e->name) : "."));
        p += sizeof(inotify_event) + e->len;
      }
    }
    close(fd);
    return seen;
  }
};

TEST_F(InboundWatchE2E, RunsWithNothingToPlaceChangeNothingAWatcherSees) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
  } cases[] = {
      {"an empty inbound", [] {}},
      {"a TIC file waiting for its file",
       [this] {
         WriteTic("in/A.TIC", {"Area FOO", "File A.ZIP", "Desc x"});
       }},
      {"a TIC file of an undefined area",
       [this] {
         WriteTic("in/B.TIC", {"Area NONE", "File B.ZIP", "Desc x"});
         Write("in/B.ZIP", "b");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    // The first run makes the lock file; from then on the inbound stays as it is.
    Run();
    EXPECT_EQ(ChangesSeenDuring(), std::vector<std::string>{});
    EXPECT_EQ(ChangesSeenDuring(), std::vector<std::string>{});
  }
}

// A run that places a file changes the inbound (the delivered file and its TIC file go), and the
// run after it, with nothing left to do, changes nothing.
TEST_F(InboundWatchE2E, TheRunAfterAPlacementChangesNothing) {
  WriteTic("in/A.TIC", {"Area FOO", "File A.ZIP", "Desc x"});
  Write("in/A.ZIP", "a");
  std::vector<std::string> placing = ChangesSeenDuring();
  EXPECT_FALSE(placing.empty());
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
  EXPECT_EQ(Read("area/A.ZIP"), "a");
  EXPECT_EQ(ChangesSeenDuring(), std::vector<std::string>{});
}

}  // namespace
#endif  // __linux__
