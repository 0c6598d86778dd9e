// What redirected console output carries: the code page 437 characters as UTF-8 where it goes
// to the journal or the locale is UTF-8, the bytes unchanged otherwise or when KOBRIM_CONSOLE
// asks for them; the log always keeps the bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "harness/e2e.h"
#include "harness/platform.h"

namespace {

class ConsoleTextE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    MakeDir("in");
    MakeDir("area");
    UseFakeRafile();
    WriteConfig({"INBOUND", "in", "KILLTIC", "AREA", "FOO", "12", "area"});
  }
};

// "<device>:<inode>" of the file at `path`, as systemd gives JOURNAL_STREAM.
std::string DeviceAndInode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

TEST_F(ConsoleTextE2E, JournalAndUtf8LocaleGetCodePage437AsUtf8UnlessBytesAreAskedFor) {
  SKIP_ON_WINDOWS("the journal and the locale of redirected output are POSIX matters");
  // 0xAF and box drawing from a TIC file's description.
  const std::string desc = "Tool \xaf\xc4\xc4\xb3 new";
  const std::string as_utf8 = "Tool \xc2\xbb\xe2\x94\x80\xe2\x94\x80\xe2\x94\x82 new";
  enum Journal { kNone, kThisOutput, kAnotherFile };
  struct Case {
    const char* what;
    const char* lang;
    Journal journal;
    const char* console;  // KOBRIM_CONSOLE, nullptr: not set
    bool utf8;
  } cases[] = {
      {"C locale, no journal: the bytes", "C", kNone, nullptr, false},
      {"UTF-8 locale, redirected", "C.UTF-8", kNone, nullptr, true},
      {"a UTF-8 locale by another spelling", "en_US.utf8", kNone, nullptr, true},
      {"the journal, C locale", "C", kThisOutput, nullptr, true},
      {"JOURNAL_STREAM inherited, output elsewhere", "C", kAnotherFile, nullptr, false},
      {"UTF-8 locale, bytes asked for", "C.UTF-8", kNone, "bytes", false},
      {"the journal, bytes asked for", "C", kThisOutput, "bytes", false},
      {"another value asks for nothing", "C.UTF-8", kNone, "raw", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (n++ > 0) {
      TearDown();
      SetUp();
    }
    WriteTic("in/A.TIC", {"Area FOO", "File A.ZIP", "Desc " + desc});
    Write("in/A.ZIP", "a");
    Write("other", "");
    env_["LANG"] = c.lang;
    if (c.console) env_["KOBRIM_CONSOLE"] = c.console;
    std::string out_path = Path("console.out");
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (c.journal == kThisOutput) env_["JOURNAL_STREAM"] = DeviceAndInode(out_path);
    if (c.journal == kAnotherFile) env_["JOURNAL_STREAM"] = DeviceAndInode(Path("other"));
    RunResult r = RunWithStdout(fd);
    close(fd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string out = Read("console.out");
    std::string shown = "+ Import A.ZIP " + (c.utf8 ? as_utf8 : desc) + "\n";
    EXPECT_NE(out.find(shown), std::string::npos) << out;
    EXPECT_EQ(out.find(c.utf8 ? desc : as_utf8), std::string::npos) << out;
    // The log keeps the bytes of the TIC file, whatever the console gets.
    EXPECT_NE(Read("kobrim.log").find("+ Import A.ZIP " + desc + "\r\n"), std::string::npos);
  }
}

}  // namespace
