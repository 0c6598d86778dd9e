// REPORT: the account of every run as JSON, written whole at its end, also when the run ends
// with a fatal error, as far as the run got.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/crc32.h"
#include "harness/platform.h"
#include "reliability/reliability_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Names = std::vector<std::string>;

class RunReportE2E : public ReliabilityE2E {
 protected:
  // INBOUND in, KILLTIC, BADTIC bad, REPORT out/run.json, area FOO (12) in area, then `extra`.
  void ReportCase(const std::string& name, const Names& extra = {}) {
    NewCase(name);
    for (const char* d : {"in", "area", "bad", "out"}) MakeDir(d);
    Names lines{"INBOUND",      "in",   "KILLTIC", "BADTIC", "bad", "REPORT",
                "out/run.json", "AREA", "FOO",     "12",     "area"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteConfig(lines);
  }
  json Report() const { return json::parse(Read("out/run.json")); }
};

std::string Hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// One run with each kind of outcome: a file placed (its description's code page 437 bytes as
// UTF-8) that replaces an old one, TIC files that wait and one set aside, each with its stable
// code, the utility's runs, a hook, and the counts.
TEST_F(RunReportE2E, EveryOutcomeOfARunIsInTheReport) {
  ReportCase("all", {"HOOK", "AFTER", "*", "*", "bin/hook.exe %NAME"});
  UseStandin("bin/hook.exe", {{"say", "told \x01"}});
  const std::string bytes = "new release";
  Write("in/NEW.ZIP", bytes);
  WriteTic("in/NEW.TIC", {"Area FOO", "File NEW.ZIP", "Desc Caf\x82 \xb0\xdb \"q\" \\",
                          "From 1:2/3", "Crc " + Hex(Crc32(bytes)), "Replaces OLD.ZIP"});
  Write("area/OLD.ZIP", "old");
  WriteTic("in/MISS.TIC", {"Area FOO", "File MISS.ZIP", "Desc d"});
  WriteTic("in/UNDEF.TIC", {"Area NOPE", "File U.ZIP", "Desc d"});
  WriteTic("in/UNSAFE.TIC", {"Area FOO", "File ../x", "Desc d"});
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  json doc = Report();
  const std::regex stamp("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
  EXPECT_TRUE(std::regex_match(doc["started"].get<std::string>(), stamp));
  EXPECT_TRUE(std::regex_match(doc["ended"].get<std::string>(), stamp));
  EXPECT_LE(doc["started"].get<std::string>(), doc["ended"].get<std::string>());
  EXPECT_EQ(doc["exit_code"], 0);
  EXPECT_TRUE(doc["fatal_error"].is_null());
  EXPECT_EQ(doc["placed"], json::parse(R"([{"tic": "NEW.TIC", "area": "FOO", "name": "NEW.ZIP",
      "size": 11, "crc": ")" + Hex(Crc32(bytes)) +
                                       R"(", "from": "1:2/3",
      "description": "Café ░█ \"q\" \\"}])"));
  std::set<std::tuple<std::string, std::string, std::string>> held;
  for (const auto& h : doc["held"]) {
    held.insert(
        {h["tic"].get<std::string>(), h["state"].get<std::string>(), h["code"].get<std::string>()});
    EXPECT_FALSE(h["reason"].get<std::string>().empty()) << h;
  }
  EXPECT_EQ(held, (std::set<std::tuple<std::string, std::string, std::string>>{
                      {"MISS.TIC", "waiting", "file-missing"},
                      {"UNDEF.TIC", "waiting", "undefined-area"},
                      {"UNSAFE.TIC", "set-aside", "unsafe-name"}}));
  EXPECT_EQ(doc["kills"], json::parse(R"([{"name": "OLD.ZIP", "area": "FOO", "why": "replaced",
      "done": true}])"));
  Names commands;
  for (const auto& u : doc["utility_runs"]) {
    commands.push_back(u["command"].get<std::string>());
    EXPECT_EQ(u["started"], true);
    EXPECT_EQ(u["exit_code"], 0);
  }
  EXPECT_EQ(commands, (Names{"kill OLD.ZIP 12", "import 12 FOO /UKOBrim /ERASE"}));
  ASSERT_EQ(doc["hooks"].size(), 1u);
  EXPECT_EQ(doc["hooks"][0]["when"], "AFTER");
  EXPECT_EQ(doc["hooks"][0]["file"], "NEW.ZIP");
  EXPECT_EQ(doc["hooks"][0]["exit_code"], 0);
  EXPECT_EQ(doc["hooks"][0]["last_line"], "told \\x01");
  EXPECT_EQ(doc["summary"]["placed"], 1);
  EXPECT_EQ(doc["summary"]["areas"], 1);
  EXPECT_EQ(doc["summary"]["waiting"], 2);
  EXPECT_EQ(doc["summary"]["waiting_by_reason"]["file-missing"], 1);
  EXPECT_EQ(doc["summary"]["waiting_by_reason"]["undefined-area"], 1);
  EXPECT_EQ(doc["summary"]["set_aside"], 1);
  // Written whole: nothing is left beside it, and the next run writes it anew.
  EXPECT_EQ(List("out"), Names{"run.json"});
  r = Run();
  doc = Report();
  EXPECT_TRUE(doc["placed"].empty());
  EXPECT_EQ(doc["held"].size(), 2u);
}

// A run that ends with a fatal error still leaves its report, with the exit code, the error and
// what was done before it.
TEST_F(RunReportE2E, FatalRunReportsAsFarAsItGot) {
  ReportCase("fatal");
  Write("in/A.ZIP", "first");
  WriteTic("in/A.TIC", {"Area FOO", "File A.ZIP", "Desc first"});
  Write("in/B.ZIP", "second");
  WriteTic("in/B.TIC", {"Area FOO", "File B.ZIP", "Desc second"});
  // A.TIC comes first; B.ZIP finds a read-only file under its name in the area.
  ASSERT_TRUE(test_platform::SetFileTime(Path("in/A.TIC"), 1000000000));
  Write("area/B.ZIP", "old");
  fs::permissions(Path("area/B.ZIP"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  RunResult r = Run();
  fs::permissions(Path("area/B.ZIP"), fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(r.exit_code, 5) << r.out << r.err;
  json doc = Report();
  EXPECT_EQ(doc["exit_code"], 5);
  EXPECT_EQ(Slashes(doc["fatal_error"].get<std::string>()).rfind("Runtime error 005 at ", 0), 0u)
      << doc["fatal_error"];
  ASSERT_EQ(doc["placed"].size(), 1u);
  EXPECT_EQ(doc["placed"][0]["name"], "A.ZIP");
  EXPECT_EQ(doc["summary"]["placed"], 1);

  // Fatal while the configuration is read: the report says so, with nothing done.
  ReportCase("config", {"AREA", "BAR", "12x", "area"});
  r = Run();
  ASSERT_EQ(r.exit_code, 106) << r.out << r.err;
  doc = Report();
  EXPECT_EQ(doc["exit_code"], 106);
  EXPECT_EQ(doc["fatal_error"], "Runtime error 106 at read area number 12x. not a number");
  EXPECT_TRUE(doc["placed"].empty());
}

}  // namespace
