// A runtime error says why, in words, on the line after "Runtime error <n> at <location>.": on
// standard error, and in the log where the log can still be written. The conditions are real
// ones: a read-only mount, a full file system, a directory the run may not write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/e2e.h"
#include "harness/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnshare = "/usr/bin/unshare";

class FatalReasonE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    MakeDir("area");
    UseFakeRafile();
    WriteConfig({"INBOUND", "in", "AREA", "FILES", "1", "area"});
  }

  // The prefix that runs kobrim in a mount namespace of its own (as root of a user namespace
  // where not root) after the shell commands `mounts`; empty when this system allows no such
  // namespace (a container without user namespaces, say).
  std::vector<std::string> InMountNamespace(const std::string& mounts) {
    if (!fs::exists(kUnshare)) return {};
    std::string probe = std::string(kUnshare) + " -rm /bin/sh -c '/bin/mount -t tmpfs none " +
                        Path("in") + "' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) return {};
    return {kUnshare, "-rm", "/bin/sh", "-c", "set -e; " + mounts + "; exec \"$@\"", "sh"};
  }

  std::string LogTail() const {
    std::string log = Read("kobrim.log");
    size_t at = log.find("Runtime error");
    return at == std::string::npos ? log : log.substr(at);
  }
};

#ifndef _WIN32  // mount namespaces and POSIX permissions
// The working directory on a read-only file system (the manual's binkd recipe under a service with
// ProtectSystem=strict): the log cannot even be created, so the reason is on standard error only.
// The shell enters the directory again after mounting it read-only over itself.
TEST_F(FatalReasonE2E, ReadOnlyWorkingDirectory) {
  std::vector<std::string> prefix =
      InMountNamespace("/bin/mount --bind '" + dir_ + "' '" + dir_ +
                       "'; /bin/mount -o remount,bind,ro '" + dir_ + "'; cd '" + dir_ + "'");
  if (prefix.empty()) GTEST_SKIP() << "no mount namespaces here (unshare -rm)";
  RunResult r = Wait(Start({}, "ro", prefix), "ro");
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_EQ(r.err, "Runtime error 005 at open kobrim.log.\nread-only file system\n");
  EXPECT_FALSE(Exists("kobrim.log"));
}

// An area on a file system that is full before the copy is complete: the partial copy goes, and
// the message (in the log, on another file system) says why with the system's reason; no
// runtime error, but the exit code of one.
TEST_F(FatalReasonE2E, FullFileSystemUnderTheArea) {
  std::vector<std::string> prefix =
      InMountNamespace("/bin/mount -t tmpfs -o size=64k none '" + Path("area") + "'");
  if (prefix.empty()) GTEST_SKIP() << "no mount namespaces here (unshare -rm)";
  WriteTic("in/A.TIC", {"Area FILES", "File A.ZIP", "Desc d"});
  Write("in/A.ZIP", std::string(512 * 1024, 'a'));
  RunResult r = Wait(Start({}, "full", prefix), "full");
  EXPECT_EQ(r.exit_code, 101) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(Read("kobrim.log")
                .find("! A.ZIP does not fit in area: 524288 bytes, 65536 bytes free (no space "
                      "left on device) !\r\n"),
            std::string::npos)
      << Read("kobrim.log");
  EXPECT_EQ(Read("in/A.ZIP").size(), 512u * 1024);
  EXPECT_TRUE(Exists("in/A.TIC"));
}

// A working directory that the run's user may not write: the log cannot be created.
TEST_F(FatalReasonE2E, WorkingDirectoryWithoutWritePermission) {
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root without setpriv";
    for (auto& e : fs::recursive_directory_iterator(root_)) {
      ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
    }
    ASSERT_EQ(lchown(root_.c_str(), 65534, 65534), 0);
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  RunResult r = Wait(Start({}, "denied", prefix), "denied");
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_EQ(r.err, "Runtime error 005 at open kobrim.log.\npermission denied\n");
}

#endif

// Errors without a system error behind them name what the number means.
TEST_F(FatalReasonE2E, ProgramsOwnErrorsHaveReasonsToo) {
  struct Case {
    std::string number;
    int exit_code;
    std::string err;
  } cases[] = {
      {"12x", 106, "Runtime error 106 at read area number 12x.\nnot a number\n"},
      {"65536", 201, "Runtime error 201 at area number 65536.\nvalue out of range\n"},
  };
  for (const auto& c : cases) {
    WriteConfig({"INBOUND", "in", "AREA", "FILES", c.number, "area"});
    fs::remove(Path("kobrim.log"));
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, c.exit_code) << c.number;
    EXPECT_EQ(r.err, c.err) << c.number;
    std::string logged = c.err;
    for (size_t at = 0; (at = logged.find('\n', at)) != std::string::npos; at += 2) {
      logged.replace(at, 1, "\r\n");
    }
    EXPECT_EQ(LogTail(), logged) << c.number;
  }
}

}  // namespace
