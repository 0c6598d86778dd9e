// The Windows OS layer on its own: names resolved by the file system and matched the DOS way,
// code page 437 names, devices, attributes, long paths, DOS error numbers, temporary files,
// appends, locks, and programs and batch files through the command interpreter.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>
// windows.h names its A/W pairs by macros; os::DeleteFile is the layer's own.
#undef DeleteFile

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/fatal.h"
#include "harness/platform.h"
#include "harness/temp_dir.h"
#include "os/os.h"

namespace fs = std::filesystem;

namespace {

class OsWin32 : public ::testing::Test {
 protected:
  // Creates a file whose modification time is `age` seconds before a fixed moment.
  void Make(const std::string& name, int age = 0, const std::string& content = "x") {
    std::ofstream(name, std::ios::binary) << content;
    if (age) test_platform::SetFileTime(name, 1700000000 - age);
  }
  static std::string Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The DOS number of the fatal error `f` ends with; 0 when it ends normally.
  static int FatalCode(const std::function<void()>& f) {
    try {
      f();
    } catch (const FatalError& e) {
      return e.code();
    }
    return 0;
  }
  TempDir tmp_{"os-win32", true};
};

TEST_F(OsWin32, SearchesMatchTheDosWayOldestFirstAndLeaveOutWhatIsNoNormalFile) {
  fs::create_directory("in");
  Make("in\\B.TIC", 30);
  Make("in\\a.tic", 10);
  Make("in\\C.Tic", 20);
  Make("in\\D.TIC.bak", 40);
  Make("in\\.dot.TIC", 50);
  Make("in\\HIDDEN.TIC", 60);
  SetFileAttributesW(L"in\\HIDDEN.TIC", FILE_ATTRIBUTE_HIDDEN);
  Make("in\\SYSTEM.TIC", 60);
  SetFileAttributesW(L"in\\SYSTEM.TIC", FILE_ATTRIBUTE_SYSTEM);
  fs::create_directory("in\\DIR.TIC");
  EXPECT_EQ(os::FindFiles("in\\*.TIC", os::Attr::kFile),
            (std::vector<std::string>{"B.TIC", "C.Tic", "a.tic"}));
  Make("in\\E.TIC", 10);  // the same time as a.tic: ties go by name
  EXPECT_EQ(os::FindFiles("in\\*.TIC", os::Attr::kFile),
            (std::vector<std::string>{"B.TIC", "C.Tic", "E.TIC", "a.tic"}));
  // Directories too with the directory attribute; "/" works as a separator as well.
  EXPECT_EQ(os::FindFiles("in/???.TIC", os::Attr::kDirectory),
            (std::vector<std::string>{"DIR.TIC"}));
  EXPECT_TRUE(os::FindFiles("nowhere\\*.TIC", os::Attr::kFile).empty());
  // A lookup without wildcard finds the real name; the directory part stays as given.
  EXPECT_EQ(os::Resolve("in\\b.tic", os::Attr::kFile), "in\\B.TIC");
  EXPECT_EQ(os::Resolve("IN\\b.tic", os::Attr::kFile), "IN\\B.TIC");
  EXPECT_EQ(os::Resolve("in\\HIDDEN.TIC", os::Attr::kFile), "");
  EXPECT_TRUE(os::Exists("IN", os::Attr::kDirectory));
  EXPECT_FALSE(os::Exists("IN", os::Attr::kFile));
  EXPECT_TRUE(os::ExistsExactly("in\\c.tic"));
  EXPECT_FALSE(os::ExistsExactly("in\\DIR.TIC"));
}

TEST_F(OsWin32, ShortAliasesNeverMatch) {
  // A long name may have an 8.3 alias such as LONGNA~1.TXT; only the real name counts.
  Make("longname.text");
  EXPECT_TRUE(os::FindFiles("*.TXT", os::Attr::kFile).empty());
  EXPECT_TRUE(os::FindFiles("LONGNA~1.*", os::Attr::kFile).empty());
  EXPECT_EQ(os::FindFiles("*.TEXT", os::Attr::kFile), std::vector<std::string>{"longname.text"});
}

// The existence test of a pattern asks the system only for the names with its letters before
// the first wildcard and stops at the first match; it must find exactly what a full search
// finds.
TEST_F(OsWin32, PatternExistenceAgreesWithTheFullSearch) {
  fs::create_directory("area");
  for (int i = 0; i < 300; ++i) Make("area\\OLD" + std::to_string(10000 + i) + ".ZIP");
  Make("area\\nodelist.a21");
  Make("area\\NODELIST");
  Make("area\\longname.text");
  Make("area\\HIDDEN.ZIP");
  SetFileAttributesW(L"area\\HIDDEN.ZIP", FILE_ATTRIBUTE_HIDDEN);
  fs::create_directory("area\\DIRNAME.ZIP");
  const char* patterns[] = {"OLD*.ZIP",   "old1029?.zip", "OLD2*",        "OLD*.ARJ",
                            "NODELIST.*", "NODELIST.A2?", "NODELIST*",    "NODE*.A22",
                            "HID*",       "DIRNAME.*",    "LONGNA*.TXT",  "LONGNAME.T*",
                            "OLE*",       "*.A21",        "?ODELIST.A21", "*"};
  for (const char* p : patterns) {
    std::string pattern = std::string("area\\") + p;
    EXPECT_EQ(os::Exists(pattern, os::Attr::kFile),
              !os::FindFiles(pattern, os::Attr::kFile).empty())
        << p;
  }
  EXPECT_TRUE(os::Exists("area\\old1029?.zip", os::Attr::kFile));
  EXPECT_FALSE(os::Exists("area\\OLD2*", os::Attr::kFile));
  EXPECT_FALSE(os::Exists("area\\HID*", os::Attr::kFile));
  EXPECT_FALSE(os::Exists("area\\DIRNAME.*", os::Attr::kFile));
  EXPECT_TRUE(os::Exists("area\\DIRNAME.*", os::Attr::kDirectory));
  EXPECT_FALSE(os::Exists("area\\LONGNA*.TXT", os::Attr::kFile));
}

TEST_F(OsWin32, NamesAreCodePage437) {
  // 0x81 is "ü" and 0xE1 "ß" in code page 437: the file gets the Unicode name, and a search
  // gives the bytes back.
  const std::string name = "M\x81nze\xE1.ZIP";
  {
    os::File f = os::File::Open(name, os::File::Mode::kCreate);
    f.WriteAll("data");
    f.Close();
  }
  EXPECT_TRUE(fs::exists(fs::path(L"M\u00FCnze\u00DF.ZIP")));
  EXPECT_EQ(os::FindFiles("M*.ZIP", os::Attr::kFile), std::vector<std::string>{name});
  // A name that code page 437 cannot hold is never found.
  std::ofstream(fs::path(L"\u0416.ZIP")) << "x";
  EXPECT_EQ(os::FindFiles("*.ZIP", os::Attr::kFile), std::vector<std::string>{name});
  os::DeleteFile(name);
  EXPECT_FALSE(fs::exists(fs::path(L"M\u00FCnze\u00DF.ZIP")));
}

TEST_F(OsWin32, DevicesAreNeverOpenedAsFiles) {
  fs::create_directory("in");
  for (const char* device : {"NUL", "nul.txt", "CON", "AUX.ZIP", "PRN", "COM1", "LPT9.TIC"}) {
    std::string path = std::string("in\\") + device;
    bool not_a_file = false;
    os::File f = os::File::OpenIfExists(path, os::File::Mode::kRead, &not_a_file);
    EXPECT_FALSE(f.is_open()) << device;
    EXPECT_TRUE(not_a_file) << device;
    EXPECT_EQ(FatalCode([&] { os::File::Open(path, os::File::Mode::kCreate); }), 5) << device;
    EXPECT_EQ(os::FindEntry(path).kind, os::Entry::kOther) << device;
    os::Lock lock;
    EXPECT_EQ(lock.OpenFile(path), os::Lock::Opened::kNotAFile) << device;
    EXPECT_FALSE(os::Exists(path, os::Attr::kFile)) << device;
  }
}

TEST_F(OsWin32, DosErrorNumbersOfFailedOperations) {
  Make("RO.ZIP");
  _chmod("RO.ZIP", _S_IREAD);
  fs::create_directory("dir");
  struct Case {
    const char* what;
    std::function<void()> op;
    int code;
  } cases[] = {
      {"read-only opened for bytes",
       [] { os::File::Open("RO.ZIP", os::File::Mode::kReadWithWriteAccess); }, 5},
      {"read-only created over", [] { os::File::Open("RO.ZIP", os::File::Mode::kCreate); }, 5},
      {"read-only appended to", [] { os::File::Open("RO.ZIP", os::File::Mode::kAppend); }, 5},
      {"read-only deleted", [] { os::DeleteFile("RO.ZIP"); }, 5},
      {"read-only read as text", [] { os::File::Open("RO.ZIP", os::File::Mode::kRead); }, 0},
      {"missing file", [] { os::File::Open("none.zip", os::File::Mode::kRead); }, 2},
      {"missing directory", [] { os::File::Open("nodir\\none.zip", os::File::Mode::kRead); }, 3},
      {"missing file deleted", [] { os::DeleteFile("none.zip"); }, 2},
      {"missing directory deleted", [] { os::DeleteFile("nodir\\none.zip"); }, 3},
      {"created in a missing directory",
       [] { os::File::Open("nodir\\new.zip", os::File::Mode::kCreate); }, 3},
      {"a directory opened", [] { os::File::Open("dir", os::File::Mode::kRead); }, 5},
      {"a directory deleted as a file", [] { os::DeleteFile("dir"); }, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(FatalCode(c.op), c.code) << c.what;
  EXPECT_TRUE(fs::exists("RO.ZIP"));
  EXPECT_FALSE(os::DeleteIfExists("none.zip"));
  _chmod("RO.ZIP", _S_IREAD | _S_IWRITE);
}

TEST_F(OsWin32, LongPathsWork) {
  // Well past MAX_PATH (260) in all: made through the layer's own "\\?\" form.
  std::string dir = fs::current_path().string();
  std::wstring wide = L"\\\\?\\" + fs::current_path().wstring();
  for (int i = 0; i < 6; ++i) {
    std::string part = std::string(50, static_cast<char>('a' + i));
    dir += "\\" + part;
    wide += L"\\" + std::wstring(part.begin(), part.end());
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr)) << GetLastError();
  }
  std::string file = dir + "\\DEEP.ZIP";
  ASSERT_GT(file.size(), 300u);
  {
    os::File f = os::File::Open(file, os::File::Mode::kCreate);
    f.WriteAll("deep");
    f.Close();
  }
  EXPECT_EQ(os::FindFiles(dir + "\\*.zip", os::Attr::kFile), std::vector<std::string>{"DEEP.ZIP"});
  EXPECT_TRUE(os::Exists(dir, os::Attr::kDirectory));
  os::File in = os::File::Open(file, os::File::Mode::kReadWithWriteAccess);
  EXPECT_EQ(in.ReadRest(), "deep");
  in.Close();
  os::DeleteFile(file);
  EXPECT_FALSE(os::Exists(file, os::Attr::kFile));
}

TEST_F(OsWin32, TemporaryFilesAreRenamedIntoPlaceOrGoAway) {
  Make("OLD.ZIP", 0, "old");
  {
    os::File t = os::File::CreateTemporary("OLD.ZIP");
    t.WriteAll("new");
    ASSERT_TRUE(t.CloseAndRename("OLD.ZIP"));
  }
  EXPECT_EQ(Slurp("OLD.ZIP"), "new");
  std::string leftover = ".kobrim-" + std::to_string(GetCurrentProcessId()) + ".tmp";
  EXPECT_FALSE(fs::exists(leftover));
  // A leftover of this process id (a run that is gone) is replaced; one not renamed goes.
  Make(leftover, 0, "stale");
  {
    os::File t = os::File::CreateTemporary("NEW.ZIP");
    t.WriteAll("half");
    EXPECT_TRUE(fs::exists(leftover));
  }
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_FALSE(fs::exists("NEW.ZIP"));
  // Those of runs that are gone are removed, those of live ones kept.
  Make(".kobrim-4000000000.tmp");
  fs::create_directories(".kobrim-4000000001.d\\sub");
  Make(".kobrim-4000000001.d\\sub\\FILE_ID.DIZ");
  std::string mine = ".kobrim-" + std::to_string(GetCurrentProcessId()) + ".d";
  fs::create_directory(mine);
  os::RemoveStaleTemporaries("");
  EXPECT_FALSE(fs::exists(".kobrim-4000000000.tmp"));
  EXPECT_FALSE(fs::exists(".kobrim-4000000001.d"));
  EXPECT_TRUE(fs::exists(mine));
}

TEST_F(OsWin32, AppendsCutsAndReadsAtAnOffset) {
  {
    os::File f = os::File::Open("LIST", os::File::Mode::kAppend);
    f.AppendWhole("A.ZIP one\r\n");
    f.AppendWhole("B.ZIP two\r\n");
    f.Close();
  }
  {
    os::File f = os::File::Open("LIST", os::File::Mode::kAppend);
    EXPECT_EQ(f.OpenedSize(), 22);
    f.AppendWhole("C.ZIP three\r\n");
    f.CutTo(11);
    f.AppendWhole("D.ZIP four\r\n");
    f.Close();
  }
  EXPECT_EQ(Slurp("LIST"), "A.ZIP one\r\nD.ZIP four\r\n");
  os::File r = os::File::Open("LIST", os::File::Mode::kRead);
  char head[5];
  EXPECT_EQ(r.ReadAt(head, sizeof head, 11), 5u);
  EXPECT_EQ(std::string(head, 5), "D.ZIP");
  // The position is where it was: the whole file is still to read.
  EXPECT_EQ(r.ReadRest(), "A.ZIP one\r\nD.ZIP four\r\n");
}

TEST_F(OsWin32, SameFileAndSameDirectory) {
  Make("A.ZIP");
  fs::create_directory("area");
  EXPECT_TRUE(os::SameFile("A.ZIP", "a.zip"));
  EXPECT_TRUE(os::SameFile("A.ZIP", "area\\..\\A.ZIP"));
  EXPECT_FALSE(os::SameFile("A.ZIP", "B.ZIP"));
  EXPECT_TRUE(os::SameDirectory("", "."));
  EXPECT_TRUE(os::SameDirectory("AREA", "area\\."));
  EXPECT_FALSE(os::SameDirectory("area", ""));
  os::File f = os::File::Open("a.zip", os::File::Mode::kRead);
  EXPECT_TRUE(os::FindEntry("A.ZIP").IsSameFileAs(f));
  EXPECT_EQ(os::FindEntry("area").kind, os::Entry::kOther);
  EXPECT_EQ(os::FindEntry("none").kind, os::Entry::kNone);
}

TEST_F(OsWin32, ALockIsHeldAgainstEveryOtherHolder) {
  os::Lock first, second;
  ASSERT_TRUE(first.TryAcquire(".kobrim.lock"));
  EXPECT_FALSE(second.TryAcquire(".kobrim.lock"));
  first = os::Lock();
  EXPECT_TRUE(second.TryAcquire(".kobrim.lock"));
  fs::create_directory("dir.lock");
  os::Lock third;
  EXPECT_EQ(third.OpenFile("dir.lock"), os::Lock::Opened::kNotAFile);
}

TEST_F(OsWin32, PathsSplitAndJoinTheDosWay) {
  EXPECT_EQ(os::Separator(), '\\');
  EXPECT_EQ(os::JoinPath("C:\\BBS\\IN", "A.TIC"), "C:\\BBS\\IN\\A.TIC");
  os::PathParts p = os::SplitPath("C:\\BBS\\FILES\\README.TXT");
  EXPECT_EQ(p.dir, "C:\\BBS\\FILES\\");
  EXPECT_EQ(p.name, "README");
  EXPECT_EQ(p.ext, ".TXT");
  p = os::SplitPath("D:FOO.ZIP");
  EXPECT_EQ(p.dir, "D:");
  EXPECT_EQ(p.name, "FOO");
  EXPECT_EQ(os::PathFromWorkDirectory("in\\A.ZIP"), "..\\in\\A.ZIP");
  EXPECT_EQ(os::PathFromWorkDirectory("C:\\in\\A.ZIP"), "C:\\in\\A.ZIP");
  EXPECT_EQ(os::PathFromWorkDirectory("\\in\\A.ZIP"), "\\in\\A.ZIP");
  EXPECT_EQ(os::SearchDirList("A.ZIP", "nowhere;.;x"), "");
  Make("A.ZIP");
  EXPECT_EQ(os::SearchDirList("a.zip", "nowhere;.;x"), "A.ZIP");
  fs::create_directory("sub");
  Make("sub\\B.ZIP");
  EXPECT_EQ(os::SearchDirList("b.zip", "nowhere;sub"), "sub\\B.ZIP");
}

TEST_F(OsWin32, ProgramsAndBatchFilesRunThroughTheSystem) {
  std::string comspec = os::GetEnv("COMSPEC");
  ASSERT_FALSE(comspec.empty());
  // The command line goes over as built; the exit code comes back.
  os::ProgramRun run = os::RunProgram(comspec, " /c exit 3");
  EXPECT_TRUE(run.started());
  EXPECT_EQ(run.exit_code, 3);
  os::ProgramRun missing = os::RunProgram("nowhere\\none.exe", "");
  EXPECT_EQ(missing.error, 2);
  EXPECT_EQ(missing.reason, "not found");
  Make("NOTAPROG.EXE", 0, "exit 0\r\n");
  EXPECT_FALSE(os::RunProgram("NOTAPROG.EXE", "").started());
  // A batch file runs through %COMSPEC% /c, in the directory given, with its redirection there.
  fs::create_directory("work");
  { std::ofstream("work\\vormid.bat", std::ios::binary) << "@echo listed>Files.$$$\r\n"; }
  EXPECT_EQ(os::RunBatch("work\\vormid.bat", "work"), 0);
  EXPECT_EQ(Slurp("work\\Files.$$$"), "listed\r\n");
  EXPECT_FALSE(fs::exists("Files.$$$"));
  { std::ofstream("vormid.bat", std::ios::binary) << "@echo here>Files.$$$\r\n"; }
  EXPECT_EQ(os::RunBatch("vormid.bat"), 0);
  EXPECT_EQ(Slurp("Files.$$$"), "here\r\n");
  // Standard input is the null device: a program that reads it ends at once.
  { std::ofstream("ask.bat", std::ios::binary) << "@set /p answer=>answered.txt\r\n"; }
  EXPECT_EQ(os::RunBatch("ask.bat"), 0);
  EXPECT_TRUE(fs::exists("answered.txt"));
}

}  // namespace

#endif  // _WIN32
