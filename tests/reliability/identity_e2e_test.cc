// What is deleted and what is refused: a delete after the flush takes only the file that was
// placed, a file with a second name is never published, and an inbound that cannot be read is
// an error, not an empty inbound.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include "reliability/reliability_fixture.h"

namespace {

namespace fs = std::filesystem;

class IdentityE2E : public ReliabilityE2E {
 protected:
  // Waits until the file `rel` exists (a minute at most).
  bool AwaitFile(const std::string& rel) {
    for (int i = 0; i < 6000; ++i) {
      if (Exists(rel)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Puts `content` under `rel` the way a mailer finishes a file: written beside it, then renamed
  // over the name.
  void RenameOver(const std::string& rel, const std::string& content) {
    Write(rel + ".part", content);
    fs::rename(Path(rel + ".part"), Path(rel));
  }
};

TEST_F(IdentityE2E, ANewerFileRenamedOverTheNameBeforeTheDeletesStaysForTheNextRun) {
  // The run stops between the flush and the deletes; meanwhile the mailer renames a second
  // delivery of F000.ZIP, and its TIC file, over the names just placed. Those stay, as a new
  // delivery, and the next run places them; the other delivery goes as usual.
  WriteAreasConfig(1);
  std::vector<Delivery> d = WriteDeliveries(2, 1, 3000, 21);
  UseTestBuild();
  env_["KOBRIM_TEST_PAUSE"] = Path("go");
  int pid = Start({}, "paused");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(AwaitFile("go.paused"));
  const std::string newer = "the second delivery of F000.ZIP";
  RenameOver("in/F000.ZIP", newer);
  RenameOver("in/T000.TIC", CrLf({"Area A0", "File F000.ZIP", "Desc Second"}));
  Write("go", "");
  RunResult r = Wait(pid, "paused");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Holds("area0/F000.ZIP", d[0].content));
  EXPECT_TRUE(Holds("in/F000.ZIP", newer));
  EXPECT_TRUE(Exists("in/T000.TIC"));
  EXPECT_TRUE(Holds("area0/F001.ZIP", d[1].content));
  EXPECT_FALSE(Exists("in/F001.ZIP"));
  EXPECT_FALSE(Exists("in/T001.TIC"));
  // Nothing is left aside under a hidden name.
  EXPECT_EQ(List("in"), (std::vector<std::string>{".kobrim.lock", "F000.ZIP", "T000.TIC"}));

  env_.erase("KOBRIM_TEST_PAUSE");
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Holds("area0/F000.ZIP", newer));
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
  EXPECT_NE(Read("kobrim.log").find("+ Import F000.ZIP Second"), std::string::npos);
}

TEST_F(IdentityE2E, AFileOrTicFileRewrittenInPlaceDuringTheRunIsANewDeliveryThatStays) {
  // The run stops between the flush and the deletes; meanwhile the mailer writes a second
  // delivery of F000.ZIP, and its TIC file, in place (open, cut, write) under the names just
  // placed. The placed file keeps the bytes its list line describes, and both new files stay
  // for the next run, which places them.
  UseTestBuild();
  WriteAreasConfig(1);
  std::vector<Delivery> d = WriteDeliveries(2, 1, 3000, 26);
  env_["KOBRIM_TEST_PAUSE"] = Path("go");
  int pid = Start({}, "paused");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(AwaitFile("go.paused"));
  const std::string newer = "the second delivery of F000.ZIP, written in place";
  const std::string tic = CrLf({"Area A0", "File F000.ZIP", "Desc Second"});
  for (const auto& [rel, text] : {std::pair{"in/F000.ZIP", newer}, std::pair{"in/T000.TIC", tic}}) {
    std::ofstream out(Path(rel), std::ios::binary | std::ios::trunc);
    out << text;
  }
  Write("go", "");
  RunResult r = Wait(pid, "paused");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Holds("area0/F000.ZIP", d[0].content));
  EXPECT_TRUE(Holds("in/F000.ZIP", newer));
  EXPECT_TRUE(Holds("in/T000.TIC", tic));
  EXPECT_TRUE(Holds("area0/F001.ZIP", d[1].content));
  EXPECT_EQ(List("in"), (std::vector<std::string>{".kobrim.lock", "F000.ZIP", "T000.TIC"}));

  env_.erase("KOBRIM_TEST_PAUSE");
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Holds("area0/F000.ZIP", newer));
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
}

#ifndef _WIN32
// A process id that no process has.
long DeadProcessId() {
  for (long pid = 4194000; pid > 1000; --pid) {
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return pid;
  }
  return 0;
}
#endif

TEST_F(IdentityE2E, AFileHeldAsideByAKilledRunGoesBackUnderItsName) {
#ifdef _WIN32
  GTEST_SKIP() << "a process id that no process has is found with kill(2)";
#else
  // A run killed while it held a file aside to delete it: at the next run the file is back
  // under its name (placed again when it was the one placed), or, when a newer file has the
  // name by now, that newer file is the one that stays.
  WriteAreasConfig(1);
  std::vector<Delivery> d = WriteDeliveries(2, 1, 2000, 22);
  long dead = DeadProcessId();
  ASSERT_NE(dead, 0);
  const std::string aside = "in/.kobrim-" + std::to_string(dead) + ".del-";
  fs::rename(Path("in/F000.ZIP"), Path(aside + "F000.ZIP"));
  Write(aside + "F001.ZIP", "an older copy");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Holds("area0/F000.ZIP", d[0].content));
  EXPECT_TRUE(Holds("area0/F001.ZIP", d[1].content));
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
#endif
}

TEST_F(IdentityE2E, AWholeBatchHeldAsideByAKilledRunIsPutBackAndFinished) {
#ifdef _WIN32
  GTEST_SKIP() << "a process id that no process has is found with kill(2)";
#else
  // A run killed after it had moved every name of a batch aside, before it deleted them: files
  // placed by a hard link (the area's name and the hidden one the same file), their lines written,
  // their TIC files held aside too. The next run puts every name back, finishes each placement
  // (one line each, not two) and then deletes them all in a batch of its own.
  constexpr int kFiles = 40;
  WriteAreasConfig(2);
  std::vector<Delivery> d = WriteDeliveries(kFiles, 2, 700, 25);
  long dead = DeadProcessId();
  ASSERT_NE(dead, 0);
  const std::string aside = "in/.kobrim-" + std::to_string(dead) + ".del-";
  std::multimap<int, std::string> expected;
  std::map<std::string, std::string> lines;
  for (const auto& x : d) {
    std::error_code ec;
    fs::create_hard_link(Path("in/" + x.file), Path(x.dir + "/" + x.file), ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    fs::rename(Path("in/" + x.file), Path(aside + x.file));
    fs::rename(Path("in/" + x.tic), Path(aside + x.tic));
    lines[x.area] += x.file + " " + x.desc + "\r\n";
    expected.emplace(10 + std::stoi(x.area.substr(1)), x.file + " " + x.desc);
  }
  for (const auto& [list, text] : lines) Write(list, text);
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("names unsafe file"), std::string::npos) << r.out;
  for (const auto& x : d) EXPECT_TRUE(Holds(x.dir + "/" + x.file, x.content)) << x.file;
  EXPECT_EQ(Imported(), expected);
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
#endif
}

TEST_F(IdentityE2E, HeldNamesAndTemporariesWhoseProcessIdIsInUseAreSettledByTheLockHolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the process id of the test is that of no temporary name under wine";
#else
  // A run cut off (a power cut) leaves a file held aside and a temporary file in the inbound;
  // after a restart their process id belongs to another program (here: this test). The run
  // that holds the inbound's lock knows that no other run uses them: the held file goes back
  // under its name and is placed, and the temporary file goes.
  WriteAreasConfig(1);
  std::vector<Delivery> d = WriteDeliveries(1, 1, 900, 27);
  const std::string own = "in/.kobrim-" + std::to_string(getpid());
  fs::rename(Path("in/" + d[0].file), Path(own + ".del-" + d[0].file));
  Write(own + ".tmp", "a copy cut short");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Cannot find file"), std::string::npos) << r.out;
  EXPECT_TRUE(Holds("area0/" + d[0].file, d[0].content));
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
#endif
}

TEST_F(IdentityE2E, AHardLinkedDeliveryIsRefusedLikeASymbolicLinkAndNothingMoves) {
  // A mailer never gives a received file a second name: a hard link to a private file is
  // refused like a symlink, with the same message, and stays where it is, as does its TIC
  // file.
  WriteAreasConfig(1);
  Write("private.txt", "secret");
#ifndef _WIN32
  chmod(Path("private.txt").c_str(), 0600);
#endif
  std::error_code ec;
  fs::create_hard_link(Path("private.txt"), Path("in/HARD.ZIP"), ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  WriteTic("in/HARD.TIC", {"Area A0", "File HARD.ZIP", "Desc Linked"});
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string refused =
      "? HARD.TIC names unsafe file HARD.ZIP: a link or special file stands under that name ?";
  EXPECT_NE(r.out.find(refused), std::string::npos) << r.out;
  EXPECT_NE(Read("kobrim.log").find(refused + "\r\n"), std::string::npos);
  EXPECT_EQ(List("area0"), std::vector<std::string>{});
  EXPECT_TRUE(Holds("in/HARD.ZIP", "secret"));
  EXPECT_TRUE(Exists("in/HARD.TIC"));
  EXPECT_FALSE(Exists("A0"));
}

TEST_F(IdentityE2E, APlacementByHardLinkThatAKilledRunLeftIsFinishedNotRefused) {
  // A run that placed a file by a hard link into its area and ended before deleting the inbound
  // name leaves the delivered file with two names, the second one its placed file: that is
  // no hard link from elsewhere. The next run finishes the placement: one list line, the
  // inbound name and the TIC file gone, the placed file as it was.
  WriteAreasConfig(1);
  std::vector<Delivery> d = WriteDeliveries(1, 1, 500, 24);
  std::error_code ec;
  fs::create_hard_link(Path("in/" + d[0].file), Path("area0/" + d[0].file), ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  Write("A0", d[0].file + " " + d[0].desc + "\r\n");
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("names unsafe file"), std::string::npos) << r.out;
  EXPECT_TRUE(Holds("area0/" + d[0].file, d[0].content));
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
  EXPECT_EQ(Imported(), (std::multimap<int, std::string>{{10, d[0].file + " " + d[0].desc}}));
}

TEST_F(IdentityE2E,
       AHardLinkLeftUnderATemporaryNameWhoseIdIsInUseAgainIsRemovedAndThePlacementMade) {
#ifdef _WIN32
  GTEST_SKIP() << "wine counts one name for every file";
#else
  // A run cut off (a power cut) between its hard link into the area and the rename leaves the
  // delivered file's second name under its temporary name. After a restart its process id soon
  // belongs to another program (here: this test), so the temporary file is not removed as a
  // dead run's; it must not make the delivered file look like a hard link from elsewhere.
  WriteAreasConfig(1);
  std::vector<Delivery> d = WriteDeliveries(1, 1, 500, 25);
  const std::string left = "area0/.kobrim-" + std::to_string(getpid()) + ".tmp";
  std::error_code ec;
  fs::create_hard_link(Path("in/" + d[0].file), Path(left), ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("names unsafe file"), std::string::npos) << r.out;
  EXPECT_TRUE(Holds("area0/" + d[0].file, d[0].content));
  EXPECT_FALSE(Exists(left));
  EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"});
  EXPECT_EQ(Imported(), (std::multimap<int, std::string>{{10, d[0].file + " " + d[0].desc}}));
#endif
}

TEST_F(IdentityE2E, AnInboundThatCannotBeReadIsAnErrorWithItsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "directory permissions of this kind are POSIX's";
#else
  // A directory that exists but may not be read is no empty inbound: the run says why, in the
  // log too, and ends with the DOS number of the failure instead of reporting success.
  if (!CanRunUnprivileged()) GTEST_SKIP() << "needs setpriv to run as an ordinary user";
  WriteAreasConfig(1);
  WriteDeliveries(1, 1, 100, 23);
  std::vector<std::string> as_user = Unprivileged();
  ASSERT_EQ(chmod(Path("in").c_str(), 0300), 0);
  RunResult r = Wait(Start({}, "unreadable", as_user), "unreadable");
  chmod(Path("in").c_str(), 0755);
  EXPECT_EQ(r.exit_code, 5) << r.out;
  const std::string said = "! Cannot read INBOUND directory in: permission denied !";
  EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("No TIC files found"), std::string::npos) << r.out;
  std::string log = Read("kobrim.log");
  EXPECT_NE(log.find(said + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Runtime error 005 at search in/*.TIC."), std::string::npos) << log;
  EXPECT_TRUE(Exists("in/T000.TIC"));
#endif
}

}  // namespace
