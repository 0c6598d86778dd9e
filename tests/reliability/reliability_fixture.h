// Shared set-up of the reliability tests: a case directory with an inbound directory full of
// TIC files and delivered files of known contents, and checks of where every file ended up.
#ifndef KOBRIM_TESTS_RELIABILITY_RELIABILITY_FIXTURE_H_
#define KOBRIM_TESTS_RELIABILITY_RELIABILITY_FIXTURE_H_

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/e2e.h"

// One delivered file as its TIC file announces it.
struct Delivery {
  std::string tic;      // TIC file name in the inbound directory
  std::string file;     // delivered file name
  std::string area;     // area tag (also the list file's name)
  std::string dir;      // the area's directory
  std::string desc;     // the TIC's description
  std::string content;  // the delivered file's bytes
};

class ReliabilityE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    UseFakeRafile();
  }

  // True when the file `rel` holds exactly `content` (compared here so that a failure does not
  // print megabytes of binary data).
  bool Holds(const std::string& rel, const std::string& content) const {
    return Exists(rel) && Read(rel) == content;
  }

  // Moves the case to a fresh directory <root_>/<name>, with its own bin/ and stand-in
  // Rafile.exe (earlier cases' directories stay as they were).
  void NewCase(const std::string& name) {
    dir_ = root_ + "/" + name;
    std::filesystem::create_directories(dir_ + "/bin");
    UseFakeRafile();
  }

  // A configuration with INBOUND in, KILLTIC and `areas` areas A0, A1, ... in area0, area1, ...
  void WriteAreasConfig(int areas, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> lines{"INBOUND", "in", "KILLTIC"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    for (int a = 0; a < areas; ++a) {
      lines.insert(lines.end(), {"AREA", "A" + std::to_string(a), std::to_string(10 + a),
                                 "area" + std::to_string(a)});
      MakeDir("area" + std::to_string(a));
    }
    MakeDir("in");
    WriteConfig(lines);
  }

  // `count` TIC files T000.TIC... with delivered files F000.ZIP... of up to `max_size` seeded
  // random bytes, spread over `areas` areas, written oldest first in name order.
  std::vector<Delivery> WriteDeliveries(int count, int areas, size_t max_size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Delivery> out;
    auto t = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < count; ++i) {
      char n[16];
      std::snprintf(n, sizeof n, "%03d", i);
      Delivery d;
      d.tic = std::string("T") + n + ".TIC";
      d.file = std::string("F") + n + ".ZIP";
      int a = static_cast<int>(random() % static_cast<unsigned>(areas));
      d.area = "A" + std::to_string(a);
      d.dir = "area" + std::to_string(a);
      d.desc = std::string("File number ") + n;
      d.content.resize(random() % (max_size + 1));
      for (char& c : d.content) c = static_cast<char>(random());
      Write("in/" + d.file, d.content);
      WriteTic("in/" + d.tic, {"Area " + d.area, "File " + d.file, "Desc " + d.desc});
      std::filesystem::last_write_time(Path("in/" + d.file), t);
      std::filesystem::last_write_time(Path("in/" + d.tic), t + std::chrono::milliseconds(1));
      t += std::chrono::milliseconds(2);
      out.push_back(std::move(d));
    }
    return out;
  }

  // A prefix that runs the program as an ordinary user, so that directory permissions bind
  // (they do not for root); the case's files are handed to that user first. Empty when not
  // root. Tests that need it skip when setpriv is missing (CanRunUnprivileged).
  static constexpr const char* kSetpriv = "/usr/bin/setpriv";
#ifdef _WIN32
  // Directory permissions of this kind are POSIX's.
  static bool CanRunUnprivileged() { return false; }
  std::vector<std::string> Unprivileged() { return {}; }
#else
  static bool CanRunUnprivileged() { return geteuid() != 0 || std::filesystem::exists(kSetpriv); }
  std::vector<std::string> Unprivileged() {
    if (geteuid() != 0) return {};
    for (auto& e : std::filesystem::recursive_directory_iterator(root_)) {
      if (lchown(e.path().c_str(), 65534, 65534) != 0) ADD_FAILURE() << e.path();
    }
    if (lchown(root_.c_str(), 65534, 65534) != 0) ADD_FAILURE() << root_;
    return {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
#endif

  // The lines of a file with CR LF or LF line ends.
  std::vector<std::string> Lines(const std::string& rel) const {
    std::vector<std::string> out;
    std::istringstream in(Read(rel));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  }

  // The list lines the stand-in Rafile.exe imported, "<list line>" by area number.
  std::multimap<int, std::string> Imported() const {
    std::multimap<int, std::string> out;
    for (const auto& line : Lines("ra/filebase.txt")) {
      std::istringstream words(line);
      int number;
      std::string uploader;
      words >> number >> uploader;
      std::string rest;
      std::getline(words, rest);
      out.emplace(number, rest.empty() ? rest : rest.substr(1));
    }
    return out;
  }
};

#endif  // KOBRIM_TESTS_RELIABILITY_RELIABILITY_FIXTURE_H_
