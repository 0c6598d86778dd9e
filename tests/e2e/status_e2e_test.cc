// kobrim --status: each TIC file with what the next run would do with it and why, the files no
// TIC file names, what BADTIC holds and what was placed lately; nothing is changed by looking.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "harness/platform.h"
#include "reliability/reliability_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Names = std::vector<std::string>;

class StatusE2E : public ReliabilityE2E {
 protected:
  // Every file under the case directory with its bytes and time: what "nothing changed" means.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      std::string rel = fs::relative(e.path(), dir_).generic_string();
      if (e.is_directory()) {
        files[rel] = "dir";
      } else {
        files[rel] = Read(rel) + "@" +
                     std::to_string(fs::last_write_time(e.path()).time_since_epoch().count());
      }
    }
    return files;
  }
};

std::string Hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

TEST_F(StatusE2E, TellsWhatWaitsAndWhyAndChangesNothing) {
  NewCase("status");
  for (const char* d : {"in", "area", "bad"}) MakeDir(d);
  WriteConfig({"INBOUND", "in", "KILLTIC", "BADTIC", "bad", "AREA", "FOO", "12", "area", "LINK",
               "1:2/3", "secret"});
  // A run first, for the history.
  WriteTic("in/PLACED.TIC", {"Area FOO", "File PLACED.ZIP", "Desc d", "From 1:2/3", "Pw secret"});
  Write("in/PLACED.ZIP", "placed");
  ASSERT_EQ(Run().exit_code, 0);
  ASSERT_TRUE(Exists("area/PLACED.ZIP"));

  const std::string ok = "all of it";
  struct Case {
    std::string tic;
    Names lines;                // after Area/File/Desc unless they are given
    std::string file_contents;  // "" for no file
    std::string code;
  } cases[] = {
      {"READY.TIC",
       {"Area FOO", "File READY.ZIP", "Desc d", "Size 9", "Crc " + Hex(Crc32(ok))},
       ok,
       "ready"},
      {"MISSING.TIC", {"Area FOO", "File MISSING.ZIP", "Desc d"}, "", "file-missing"},
      {"SHORT.TIC", {"Area FOO", "File SHORT.ZIP", "Desc d", "Size 100"}, ok, "still-arriving"},
      {"LONG.TIC", {"Area FOO", "File LONG.ZIP", "Desc d", "Size 2"}, ok, "larger-than-size"},
      {"BROKEN.TIC",
       {"Area FOO", "File BROKEN.ZIP", "Desc d", "Size 9", "Crc 1234"},
       ok,
       "damaged"},
      {"NOAREA.TIC", {"Area BAR", "File N.ZIP", "Desc d"}, "", "undefined-area"},
      {"HALF.TIC", {"Area FOO", "File HALF.ZIP"}, "", "incomplete"},
      {"UNSAFE.TIC", {"Area FOO", "File x.PKT", "Desc d"}, "", "unsafe-name"},
      {"SENDER.TIC",
       {"Area FOO", "File S.ZIP", "Desc d", "From 1:2/3", "Pw wrong"},
       ok,
       "sender-refused"},
  };
  for (auto& c : cases) {
    // Every TIC file but SENDER.TIC comes from the link with its password.
    if (c.tic != "SENDER.TIC") c.lines.insert(c.lines.end(), {"From 1:2/3", "Pw secret"});
    WriteTic("in/" + c.tic, c.lines);
    std::string file = c.lines[1].substr(5);
    if (!c.file_contents.empty()) Write("in/" + file, c.file_contents);
  }
  // Unannounced: an old stray file is told; a young one, old mail and a TIC file's own file
  // are not.
  time_t two_hours_ago = std::time(nullptr) - 7200;
  Write("in/STRAY.ZIP", "stray");
  Write("in/YOUNG.ZIP", "young");
  Write("in/0000FFFF.MO1", "mail");
  Write("in/00010002.PKT", "packet");
  for (const char* f : {"in/STRAY.ZIP", "in/0000FFFF.MO1", "in/00010002.PKT", "in/READY.ZIP"}) {
    ASSERT_TRUE(test_platform::SetFileTime(Path(f), two_hours_ago));
  }
  Write("bad/OLD.TIC", "Area FOO\r\n");
  Write("bad/OLD.TIC.why", "OLD.TIC: has unreadable Size x\r\n");

  auto before = Snapshot();
  RunResult r = Run({"--status", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Snapshot(), before);
  json doc = json::parse(r.out);
  std::map<std::string, std::string> codes;
  for (const auto& t : doc["tic_files"]) {
    codes[t["tic"].get<std::string>()] = t["code"].get<std::string>();
    EXPECT_FALSE(t["reason"].get<std::string>().empty()) << t;
  }
  std::map<std::string, std::string> expected;
  for (const auto& c : cases) expected[c.tic] = c.code;
  EXPECT_EQ(codes, expected);
  ASSERT_EQ(doc["unannounced"].size(), 1u) << doc["unannounced"];
  EXPECT_EQ(doc["unannounced"][0]["name"], "STRAY.ZIP");
  EXPECT_GE(doc["unannounced"][0]["age_seconds"].get<int64_t>(), 7000);
  EXPECT_EQ(doc["set_aside"], json::parse(R"([{"tic": "OLD.TIC", "age_seconds": )" +
                                          doc["set_aside"][0]["age_seconds"].dump() +
                                          R"(, "reason": "has unreadable Size x"}])"));
  ASSERT_EQ(doc["placed"].size(), 1u);
  EXPECT_EQ(doc["placed"][0]["area"], "FOO");
  EXPECT_EQ(doc["placed"][0]["last_day"], 1);
  EXPECT_EQ(doc["placed"][0]["last_week"], 1);
  EXPECT_EQ(doc["placed"][0]["newest"], "PLACED.ZIP");

  // The table tells the same, one line a TIC file.
  r = Run({"--status"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Snapshot(), before);
  for (const auto& c : cases) {
    EXPECT_NE(r.out.find("  " + c.tic), std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("TIC files in in: 9 (1 ready, 8 waiting)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  STRAY.ZIP "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("YOUNG.ZIP"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("has unreadable Size x"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  FOO        1        1 "), std::string::npos) << r.out;
}

// Without a configuration there is nothing to tell: exit status 1 and the reason, no output.
TEST_F(StatusE2E, MissingConfigurationIsTold) {
  RunResult r = Run({"--status", "--json", "NONE.CFG"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Cannot find KOBRIM.CFG"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists("kobrim.log"));
}

}  // namespace
