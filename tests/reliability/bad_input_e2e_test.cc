// Hostile and broken input, end to end: TIC files and configurations with NUL bytes, binary
// garbage, lines of 100,000 characters, no line ends, a Ctrl-Z first, every unsafe name form,
// garbage numbers. Each gives its documented message or runtime error and nothing else: no
// crash, no hang, and nothing outside the case's directory is touched.
#include <gtest/gtest.h>

#include <random>

#include "base/quoted.h"
#include "reliability/reliability_fixture.h"

namespace {

constexpr size_t kHuge = 100000;

std::string Garbage(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

class BadInputE2E : public ReliabilityE2E {
 protected:
  // A case with one area FILES in area/, KILLTIC, the delivered file in/GOOD.ZIP and a
  // sentinel file beside the case directory, where a path from outside could reach.
  void NewBadCase(const std::string& name, const std::string& config_tail = "") {
    NewCase(name);
    MakeDir("in");
    MakeDir("area");
    Write("KoBrim.cfg",
          CrLf({"INBOUND", "in", "KILLTIC", "AREA", "files", "1", "area"}) + config_tail);
    Write("in/GOOD.ZIP", "good");
    Write(root_ + "/outside/secret", "secret");
  }

  std::string LogAfterStart() const {
    std::string log = Read("kobrim.log");
    size_t at = log.rfind("KoBrim running at ");
    return at == std::string::npos ? "" : log.substr(log.find("\r\n", at) + 2);
  }

  void ExpectOutsideUntouched(const std::string& what) {
    EXPECT_EQ(List(root_ + "/outside"), std::vector<std::string>{"secret"}) << what;
    EXPECT_EQ(Read(root_ + "/outside/secret"), "secret") << what;
  }
};

// The log of a run that placed GOOD.ZIP with the description `desc`.
std::string Placed(const std::string& desc) {
  return ("+ Import GOOD.ZIP " + desc).substr(0, 255) +
         "\r\n+ RAFile ran on AREA FILES successfully.\r\n";
}

TEST_F(BadInputE2E, TicFiles) {
  struct Case {
    std::string name;
    std::string tic;   // the TIC file's bytes
    std::string log;   // what the run logs after its start line
    std::string list;  // the list line written for GOOD.ZIP, "" when it is not placed
  };
  const std::string good = "Area FILES\r\nFile GOOD.ZIP\r\n";
  const std::string x(kHuge, 'x');
  // What a TIC file that cannot be acted on lacks, said at every run.
  auto lacks = [](const std::string& what) {
    return "! BAD.TIC lacks " + what + "; it waits !\r\n";
  };
  const std::string lacks_all =
      lacks("an Area line, a File line and a description (a Desc or LDesc line)");
  std::vector<Case> cases = {
      {"nul_in_desc", good + std::string("Desc a\0b\r\n", 10), Placed(std::string("a\0b", 3)),
       std::string("GOOD.ZIP a\0b", 12)},
      {"nul_in_file", std::string("Area FILES\r\nFile GOOD\0.ZIP\r\nDesc d\r\n", 36),
       // The NUL shown written out, as every control character of a name.
       "? BAD.TIC names unsafe file GOOD\\x00.ZIP: holds a control character ?\r\n", ""},
      {"nul_in_area", std::string("Area FI\0LES\r\nFile GOOD.ZIP\r\nDesc d\r\n", 36),
       "? BAD.TIC uses undefined area FI\\x00LES ?\r\n", ""},
      {"only_nuls", std::string(5000, '\0'), lacks_all, ""},
      {"garbage", Garbage(4096, 1), lacks_all, ""},
      {"garbage_after_good_lines", good + "Desc d\r\n" + Garbage(4096, 2), Placed("d"),
       "GOOD.ZIP d"},
      {"huge_desc", good + "Desc " + x + "\r\n", Placed(std::string(250, 'x')),
       "GOOD.ZIP " + std::string(250, 'x')},
      {"huge_junk_line_first", x + "\r\n" + good + "Desc d\r\n", Placed("d"), "GOOD.ZIP d"},
      // Refused as what it is, not cut to a shorter name that is then looked for in vain.
      {"huge_file", "Area FILES\r\nFile " + std::string(kHuge, 'A') + "\r\nDesc d\r\n",
       ("? BAD.TIC names unsafe file " + std::string(1024, 'A')).substr(0, 255) + "\r\n", ""},
      {"huge_area", "Area " + std::string(kHuge, 'f') + "\r\n",
       ("? BAD.TIC uses undefined area " + std::string(250, 'F')).substr(0, 255) + "\r\n", ""},
      {"no_line_ends", "Area FILES File GOOD.ZIP Desc d",
       "? BAD.TIC uses undefined area FILES FILE GOOD.ZIP DESC D ?\r\n", ""},
      {"no_line_ends_huge", "Area FILES " + x,
       ("? BAD.TIC uses undefined area FILES " + std::string(239, 'X')).substr(0, 255) + "\r\n",
       ""},
      {"ctrl_z_first", "\x1a" + good + "Desc d\r\n", lacks_all, ""},
      {"ctrl_z_before_desc", good + "\x1a" + "Desc d\r\n",
       lacks("a description (a Desc or LDesc line)"), ""},
      {"empty", "", lacks_all, ""},
      {"lf_only", "Area FILES\nFile GOOD.ZIP\nDesc d\n", Placed("d"), "GOOD.ZIP d"},
      {"cr_only", "Area FILES\rFile GOOD.ZIP\rDesc d\r", Placed("d"), "GOOD.ZIP d"},
      // Trailing blanks are no part of a DOS name: the file is GOOD.ZIP.
      {"file_with_trailing_blanks", "Area FILES\r\nFile GOOD.ZIP \t \r\nDesc d\r\n", Placed("d"),
       "GOOD.ZIP d"},
  };

  // Every unsafe form of a File value: nothing of the TIC file is acted on. The names a shell
  // would read but a file system stores as they are (the second half) are taken: with no such
  // file delivered, the TIC file waits for it.
  const std::string slash = "holds \"/\", which separates directories or drives";
  const std::string blank = "holds a blank, which a file list cannot carry";
  const std::string control = "holds a control character";
  const std::pair<std::string, std::string> files[] = {
      {"", "is empty"},
      {".", "is made only of dots"},
      {"..", "is made only of dots"},
      {"../outside/secret", slash},
      // An absolute path begins with its drive on Windows.
      {root_ + "/outside/secret", std::string("holds \"") + root_[root_.find_first_of("/\\:")] +
                                      "\", which separates directories or drives"},
      {"/etc/passwd", slash},
      {"a/b", slash},
      {"a\\b", "holds \"\\\", which separates directories or drives"},
      {"C:GOOD.ZIP", "holds \":\", which separates directories or drives"},
      {" GOOD.ZIP", blank},
      {"GOOD ZIP", blank},
      {"GOOD.ZIP \x01", blank},
      {"a\tb", control},
      {"a\x1b[2Jb", control},
      {"a\x7f", control},
      {"a\x01"
       "b",
       control},
      {"*.ZIP", "holds the wildcard \"*\""},
      {"GOOD.ZI?", "holds the wildcard \"?\""},
      {"a|b", "holds \"|\", which Windows does not allow in a name"},
      {"a<b", "holds \"<\", which Windows does not allow in a name"},
      {"a>b", "holds \">\", which Windows does not allow in a name"},
      {"a\"b", "holds \"\"\", which Windows does not allow in a name"},
      {"NUL", "names a device"},
      {"com1.zip", "names a device"},
      {".GOOD.ZIP", "begins with a dot, which hides the file from every search"},
      {"a;b", ""},
      {"a&b", ""},
      {"a^b", ""},
      {"a%PATH%", ""},
      {"a(b)", ""},
      {"a`b`", ""},
      {"$(id)", ""},
      {"a,b", ""},
      {"a=b", ""},
      {"a+b", ""},
      {"[a]", ""},
      {"a!b!", ""}};
  for (const auto& [f, why] : files) {
    cases.push_back({"file " + f, "Area FILES\r\nFile " + f + "\r\nDesc d\r\n",
                     why.empty()
                         ? "! Cannot find file " + f + " in in !\r\n"
                         : "? BAD.TIC names unsafe file " + Shown(f) + ": " + why + " ?\r\n",
                     ""});
  }
  // Every unsafe form of a Replaces value (shown whole): no request is queued, the file is
  // placed as usual.
  const std::pair<std::string, std::string> unsafe_replaces[] = {
      {"", "is empty"},
      {".", "is made only of dots"},
      {"..", "is made only of dots"},
      {"../outside/secret", slash},
      {"/etc/passwd", slash},
      {"a/b", slash},
      {"a\\b", "holds \"\\\", which separates directories or drives"},
      {"C:X", "holds \":\", which separates directories or drives"},
      {"a b", blank},
      {"a\tb", control},
      {std::string("a\0b", 3), control},
      {"a|b", "holds \"|\", which Windows does not allow in a name"}};
  for (const auto& [v, why] : unsafe_replaces) {
    cases.push_back(
        {"unsafe_replaces", good + "Desc d\r\nReplaces " + v + "\r\n",
         "? BAD.TIC replaces unsafe name " + Shown(v) + ": " + why + " ?\r\n" + Placed("d"),
         "GOOD.ZIP d"});
  }

  int n = 0;
  for (const auto& c : cases) {
    std::string what = c.name + " (case " + std::to_string(n) + ")";
    NewBadCase("tic" + std::to_string(n++));
    Write("in/BAD.TIC", c.tic);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << what << r.err;
    EXPECT_EQ(r.err, "") << what;
    // Every run with a TIC file ends with its summary line.
    std::string log = LogAfterStart();
    size_t summary = log.rfind("+ Placed ");
    ASSERT_NE(summary, std::string::npos) << what << log;
    EXPECT_EQ(log.substr(0, summary), c.log) << what;
    ExpectOutsideUntouched(what);
    if (c.list.empty()) {
      EXPECT_EQ(Read("in/GOOD.ZIP"), "good") << what;
      EXPECT_TRUE(Holds("in/BAD.TIC", c.tic)) << what;
      EXPECT_EQ(List("area"), std::vector<std::string>{}) << what;
      EXPECT_FALSE(Exists("ra/filebase.txt")) << what;
    } else {
      EXPECT_EQ(Read("area/GOOD.ZIP"), "good") << what;
      EXPECT_EQ(List("in"), std::vector<std::string>{".kobrim.lock"}) << what;
      EXPECT_EQ(Read("ra/filebase.txt"), "1 KOBrim " + c.list + "\n") << what;
    }
    if (HasFailure()) break;
  }
}

TEST_F(BadInputE2E, Configurations) {
  struct Case {
    std::string name;
    std::string tail;  // configuration text after INBOUND, KILLTIC and the area FILES
    int exit_code;
    std::string err;
    std::string log;  // what the run logs after its start line
  };
  const std::string none = "! No TIC files found in in !\r\n";
  auto area = [](const std::string& number) { return CrLf({"AREA", "more", number, "area"}); };
  auto bad_number = [](const std::string& token) {
    return "Runtime error 106 at read area number " + token + ".\nnot a number\n";
  };
  auto out_of_range = [](const std::string& token) {
    return "Runtime error 201 at area number " + token + ".\nvalue out of range\n";
  };
  std::vector<Case> cases = {
      {"letters_after_digits", area("12x"), 106, bad_number("12x"), ""},
      {"too_big_for_32_bits", area("99999999999"), 106, bad_number("99999999999"), ""},
      {"hex_too_big", area("$FFFFFFFFF"), 106, bad_number("$FFFFFFFFF"), ""},
      {"hex_minus_one", area("$FFFFFFFF"), 201, out_of_range("$FFFFFFFF"), ""},
      {"negative", area("-1"), 201, out_of_range("-1"), ""},
      {"above_65535", area("65536"), 201, out_of_range("65536"), ""},
      {"hex_above_65535", area("$10000"), 201, out_of_range("$10000"), ""},
      {"sign_alone", area("+"), 106, bad_number("+"), ""},
      {"dollar_alone", area("$"), 106, bad_number("$"), ""},
      {"two_signs", area("--1"), 106, bad_number("--1"), ""},
      {"exponent", area("1e3"), 106, bad_number("1e3"), ""},
      {"c_hex", area("0x10"), 106, bad_number("0x10"), ""},
      {"high_bytes", area("\xef\xbc\x91"), 106, bad_number("\xef\xbc\x91"), ""},
      {"huge_number", area(std::string(kHuge, '9')), 106, bad_number(std::string(255, '9')), ""},
      {"huge_hex", area("$" + std::string(kHuge, 'F')), 106,
       bad_number("$" + std::string(254, 'F')), ""},
      {"nuls_before_number", "AREA\r\nmore\r\n" + std::string("\0\0 7\r\n", 6) + "area\r\n", 0, "",
       none},
      {"control_bytes_after_number", area("12\x01\x02junk"), 0, "", none},
      {"huge_keyword_line", std::string(kHuge, 'K') + "\r\n", 0, "", none},
      {"huge_tag_line", CrLf({"AREA", std::string(kHuge, 't'), "2", "area"}), 0, "",
       ("! Warning: KoBrim.cfg line 9: area tag " + std::string(255, 'T')).substr(0, 255) + "\r\n" +
           none},
      {"huge_directory_line", CrLf({"AREA", "more", "2", std::string(kHuge, 'd')}), 0, "",
       ("! MORE uses nonexistant directory " + std::string(255, 'd')).substr(0, 255) + "\r\n" +
           none},
      {"garbage", Garbage(100000, 3), 0, "", none},
      {"nul_bytes_everywhere",
       std::string(1000, '\0') + std::string("AREA\0\r\n", 7) + std::string(1000, '\0'), 0, "",
       none},
  };

  int n = 0;
  for (const auto& c : cases) {
    std::string what = c.name + " (case " + std::to_string(n) + ")";
    NewBadCase("cfg" + std::to_string(n++), c.tail);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, c.exit_code) << what << r.err;
    EXPECT_EQ(r.err, c.err) << what;
    // A runtime error and its reason are the log's last lines too.
    std::string error_line;
    for (char ch : c.err) error_line += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(LogAfterStart(), c.log + error_line) << what;
    ExpectOutsideUntouched(what);
    EXPECT_EQ(Read("in/GOOD.ZIP"), "good") << what;
    if (HasFailure()) break;
  }

  // A huge INBOUND value, and a configuration of garbage alone (no INBOUND at all).
  NewBadCase("cfg_huge_inbound");
  Write("KoBrim.cfg", "INBOUND\r\n" + std::string(kHuge, 'i') + "\r\n");
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LogAfterStart(),
            ("! Warning: KoBrim.cfg line 2: INBOUND directory \"" + std::string(255, 'i'))
                    .substr(0, 255) +
                "\r\n" + ("! No TIC files found in " + std::string(255, 'i')).substr(0, 255) +
                "\r\n");
  NewBadCase("cfg_garbage_only");
  Write("KoBrim.cfg", Garbage(100000, 4));
  r = Run();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(LogAfterStart(), "! No INBOUND directory in KOBRIM.CFG. Please read the DOCS !\r\n");
  ExpectOutsideUntouched("garbage only");
}

}  // namespace
