// A real power-cut test. KoBrim and the file-base utility run on a pass-through FUSE file system
// (logfs.cc) that logs every operation that changes what a disk holds, with its bytes, and
// every flush. From the log, the state a disk could hold after a power cut is rebuilt for every
// cut point (after each operation) under four persistence models:
//
//   kill      everything issued persists (what a killed process leaves);
//   delalloc  metadata persists in order, data not covered by a later flush is lost with the
//             size it added (delayed allocation);
//   zeroed    as delalloc, but such data leaves zeros of its length;
//   reorder   as delalloc, and the metadata operations after the last flush persist only in
//             part: per directory touched, only that directory's operations, or all but its.
//
// Every state is checked right after the cut (each delivered file whole in its area, or whole
// in the inbound with its TIC file) and after a recovery run of KoBrim and the utility on it
// (each file whole in its area with exactly one FILES.BBS entry, nothing else in the areas, no
// list file left). Run with the flush turned off (KOBRIM_SYNC=none) the same harness must find
// broken states: that shows it can fail.
//
// Needs root and /dev/fuse; it runs in CI (CI=true) or with KOBRIM_POWERCUT=1, and skips
// elsewhere, saying why. The figures of a run are printed as "powercut: ..." lines.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "base/crc32.h"
#include "history/history.h"
#include "reliability/reliability_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Op {
  char kind = 0;
  uint64_t ino = 0;
  int64_t number = 0;  // offset of W, size of T, flags of R
  std::string a, b;    // paths; W: the bytes
};

// What a disk holds: names of files (by the file they stand for), directories, contents.
struct Disk {
  std::map<std::string, uint64_t> names;
  std::set<std::string> dirs;
  std::map<uint64_t, std::string> data;
};

bool IsData(const Op& op) { return op.kind == 'W'; }
bool IsFlush(const Op& op) { return op.kind == 'B' || op.kind == 'S' || op.kind == 'Y'; }

std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The directories whose entries an operation changes.
std::vector<std::string> DirsOf(const Op& op) {
  switch (op.kind) {
    case 'C':
    case 'U':
    case 'M':
    case 'D':
      return {Parent(op.a)};
    case 'R':
    case 'L':
      return {Parent(op.a), Parent(op.b)};
    default:
      return {};
  }
}

// How a write that is not on the disk yet comes out.
enum class Lost { kKept, kDropped, kZeroed };

void Apply(Disk& d, const Op& op, Lost lost = Lost::kKept) {
  switch (op.kind) {
    case 'C':
      d.names[op.a] = op.ino;
      d.data[op.ino].clear();
      break;
    case 'W': {
      if (lost == Lost::kDropped) break;
      std::string& text = d.data[op.ino];
      size_t end = static_cast<size_t>(op.number) + op.b.size();
      if (text.size() < end) text.resize(end, '\0');
      if (lost == Lost::kZeroed) {
        std::fill(text.begin() + op.number, text.begin() + static_cast<long>(end), '\0');
      } else {
        text.replace(static_cast<size_t>(op.number), op.b.size(), op.b);
      }
      break;
    }
    case 'T':
      d.data[op.ino].resize(static_cast<size_t>(op.number), '\0');
      break;
    case 'R': {
      // RENAME_EXCHANGE (2) swaps; a plain or no-replace rename moves.
      auto from = d.names.find(op.a);
      if (from != d.names.end()) {
        uint64_t ino = from->second;
        if ((op.number & 2) != 0 && d.names.count(op.b)) {
          from->second = d.names[op.b];
          d.names[op.b] = ino;
        } else {
          d.names.erase(from);
          d.names[op.b] = ino;
        }
      } else if (d.dirs.count(op.a)) {
        std::set<std::string> moved;
        for (auto it = d.dirs.begin(); it != d.dirs.end();) {
          if (*it == op.a || it->rfind(op.a + "/", 0) == 0) {
            moved.insert(op.b + it->substr(op.a.size()));
            it = d.dirs.erase(it);
          } else {
            ++it;
          }
        }
        d.dirs.insert(moved.begin(), moved.end());
        std::map<std::string, uint64_t> names;
        for (auto& [name, ino] : d.names) {
          names[name.rfind(op.a + "/", 0) == 0 ? op.b + name.substr(op.a.size()) : name] = ino;
        }
        d.names.swap(names);
      }
      break;
    }
    case 'L': {
      auto from = d.names.find(op.a);
      if (from != d.names.end()) d.names[op.b] = from->second;
      break;
    }
    case 'U':
      d.names.erase(op.a);
      break;
    case 'M':
      d.dirs.insert(op.a);
      break;
    case 'D':
      d.dirs.erase(op.a);
      break;
    default:
      break;
  }
}

std::string Unhex(const std::string& hex) {
  std::string out(hex.size() / 2, '\0');
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  }
  return out;
}

std::vector<Op> ReadLog(const std::string& path) {
  std::vector<Op> ops;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Op op;
    words >> op.kind;
    switch (op.kind) {
      case 'C':
        words >> op.ino >> op.a;
        break;
      case 'W': {
        std::string hex;
        words >> op.ino >> op.number >> hex;
        op.b = Unhex(hex);
        break;
      }
      case 'T':
        words >> op.ino >> op.number;
        break;
      case 'S':
        words >> op.ino;
        break;
      case 'R':
        words >> op.number >> op.a >> op.b;
        break;
      case 'L':
        words >> op.a >> op.b;
        break;
      default:
        words >> op.a;
        break;
    }
    ops.push_back(std::move(op));
  }
  return ops;
}

// The persistence models, and for "reorder" which directory a state keeps or leaves out.
enum class Model { kKill, kDelalloc, kZeroed, kReorder };
const char* const kModelNames[] = {"kill", "delalloc", "zeroed", "reorder"};

struct Recipe {
  Model model;
  size_t cut;         // the operations 0..cut-1 were issued
  std::string dir;    // reorder: the directory
  bool only = false;  // reorder: only that directory's operations after the flush (else all but)
};

class Replay {
 public:
  Replay(Disk initial, std::vector<Op> ops) : initial_(std::move(initial)), ops_(std::move(ops)) {
    // A file made during the run gets an identity of its own: the backing file system reuses
    // the inode number of a file deleted earlier, which a state that keeps that file (its
    // delete not persisted) must not confuse with the new one.
    std::map<uint64_t, uint64_t> current;
    uint64_t next = uint64_t{1} << 48;
    for (Op& op : ops_) {
      if (op.kind == 'C') {
        current[op.ino] = next;
        op.ino = next++;
      } else if (op.kind == 'W' || op.kind == 'T' || op.kind == 'S') {
        auto it = current.find(op.ino);
        if (it != current.end()) op.ino = it->second;
      }
    }
    // For each write, the first later flush that covers it: a completed syncfs, or an fsync
    // of its file.
    covered_at_.assign(ops_.size(), SIZE_MAX);
    std::map<uint64_t, std::vector<size_t>> pending;
    std::vector<size_t> all;
    for (size_t i = 0; i < ops_.size(); ++i) {
      const Op& op = ops_[i];
      if (IsData(op)) {
        pending[op.ino].push_back(i);
        all.push_back(i);
      } else if (op.kind == 'B') {
        for (size_t w : all) covered_at_[w] = std::min(covered_at_[w], i);
        all.clear();
        pending.clear();
      } else if (op.kind == 'S') {
        for (size_t w : pending[op.ino]) covered_at_[w] = std::min(covered_at_[w], i);
        pending[op.ino].clear();
      }
    }
    // Full states at each completed syncfs, to start from.
    Disk d = initial_;
    for (size_t i = 0; i < ops_.size(); ++i) {
      Apply(d, ops_[i]);
      if (ops_[i].kind == 'B') checkpoints_[i + 1] = d;
    }
  }

  const std::vector<Op>& ops() const { return ops_; }

  // The directories whose entries the operations after the last flush before `cut` change.
  std::set<std::string> ReorderDirs(size_t cut) const {
    std::set<std::string> dirs;
    for (size_t i = LastFlush(cut); i < cut; ++i) {
      for (auto& d : DirsOf(ops_[i])) dirs.insert(d);
    }
    return dirs;
  }

  Disk Build(const Recipe& r) const {
    size_t from = 0;
    Disk d = initial_;
    auto cp = checkpoints_.upper_bound(r.cut);
    if (cp != checkpoints_.begin()) {
      --cp;
      from = cp->first;
      d = cp->second;
    }
    size_t flush = r.model == Model::kReorder ? LastFlush(r.cut) : 0;
    for (size_t i = from; i < r.cut; ++i) {
      const Op& op = ops_[i];
      if (r.model == Model::kKill) {
        Apply(d, op);
        continue;
      }
      if (IsData(op)) {
        bool durable = covered_at_[i] < r.cut;
        Apply(d, op,
              durable                     ? Lost::kKept
              : r.model == Model::kZeroed ? Lost::kZeroed
                                          : Lost::kDropped);
        continue;
      }
      if (r.model == Model::kReorder && i >= flush) {
        auto dirs = DirsOf(op);
        if (!dirs.empty()) {
          bool in_dir = std::find(dirs.begin(), dirs.end(), r.dir) != dirs.end();
          bool only_dir = std::all_of(dirs.begin(), dirs.end(),
                                      [&](const std::string& x) { return x == r.dir; });
          if (r.only ? !only_dir : in_dir) continue;
        }
      }
      Apply(d, op);
    }
    return d;
  }

 private:
  size_t LastFlush(size_t cut) const {
    for (size_t i = cut; i > 0; --i) {
      if (IsFlush(ops_[i - 1])) return i;
    }
    return 0;
  }

  Disk initial_;
  std::vector<Op> ops_;
  std::vector<size_t> covered_at_;
  std::map<size_t, Disk> checkpoints_;
};

// What a recovery run's outcome can depend on. The log only grows, and what it holds does not
// change what a run does: states that differ only in it are recovered once.
size_t KeyOf(const Disk& d) {
  std::string text;
  for (auto& [name, ino] : d.names) {
    if (name == "/kobrim.log") continue;
    text += name;
    text += '\0';
    auto it = d.data.find(ino);
    text += std::to_string(std::hash<std::string>()(it == d.data.end() ? "" : it->second));
    text += '\0';
  }
  for (auto& dir : d.dirs) text += dir + '\1';
  return std::hash<std::string>()(text);
}

// A file's bytes in `d` under `path`, or none.
const std::string* At(const Disk& d, const std::string& path) {
  auto n = d.names.find(path);
  if (n == d.names.end()) return nullptr;
  auto it = d.data.find(n->second);
  return it == d.data.end() ? nullptr : &it->second;
}

// In the inbound under its name, or held aside by a delete under ".kobrim-<pid>.del-<name>".
const std::string* InInbound(const Disk& d, const std::string& name) {
  if (const std::string* f = At(d, "/in/" + name)) return f;
  for (auto it = d.names.lower_bound("/in/.kobrim-"); it != d.names.end(); ++it) {
    if (it->first.rfind("/in/.kobrim-", 0) != 0) break;
    const std::string suffix = ".del-" + name;
    if (it->first.size() > suffix.size() &&
        it->first.compare(it->first.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return At(d, it->first);
    }
  }
  return nullptr;
}

class PowerCutE2E : public ReliabilityE2E {
 protected:
  struct Figures {
    size_t operations = 0, cut_points = 0, states = 0, distinct = 0, broken_after_cut = 0,
           broken_after_recovery = 0, recovery_runs = 0;
    std::map<std::string, size_t> states_by_model, broken_by_model;
    std::vector<std::string> examples;
    double seconds = 0;
  };

  // Why the test cannot run here, or "".
  static std::string WhyNot() {
#ifndef KOBRIM_POWERCUT_LOGFS
    return "libfuse3 was not found when the tests were built (tools/setup.sh installs it)";
#else
    const char* ci = getenv("CI");
    const char* asked = getenv("KOBRIM_POWERCUT");
    if (!(ci && std::string(ci) == "true") && !(asked && std::string(asked) == "1")) {
      return "the power-cut test runs in CI (CI=true) or with KOBRIM_POWERCUT=1";
    }
#ifdef KOBRIM_SANITIZED
    return "it runs in the plain build only (thousands of recovery runs; the sanitizer build "
           "runs every other test)";
#endif
    if (geteuid() != 0) return "it needs root to mount a FUSE file system";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "it needs /dev/fuse";
    if (!fs::exists("/usr/bin/fusermount3") && !fs::exists("/bin/fusermount3")) {
      return "it needs fusermount3 (package fuse3)";
    }
    return "";
#endif
  }

  // The case: a configuration with three areas and KILLTIC (and `extra` lines), `count`
  // deliveries.
  void SetUpCase(int count, const std::vector<std::string>& extra = {}) {
    WriteAreasConfig(3, extra);
    deliveries_ = WriteDeliveries(count, 3, 2000, 2101);
    UseFilebaseUtility();
    for (auto& d : deliveries_) {
      tics_[d.tic] = Read("in/" + d.tic);
    }
  }

  // The case of SetUpCase, with every file sent on to the downlinks 2:5020/5 and 2:5020/6 of
  // this system 2:5020/999: the TIC files come from its LINK 2:5020/1.
  void SetUpForwardCase(int count) {
    WriteAreasConfig(3, {"ADDRESS", "2:5020/999", "OUTBOUND", "out", "LINK", "2:5020/1", "Up1",
                         "LINK", "2:5020/5", "Down5", "LINK", "2:5020/6", "Down6", "DOWNLINK", "*",
                         "2:5020/5", "DOWNLINK", "*", "2:5020/6"});
    MakeDir("out");
    deliveries_ = WriteDeliveries(count, 3, 2000, 2101);
    UseFilebaseUtility();
    for (auto& d : deliveries_) {
      // The order of the TIC files is their age: it stays.
      auto age = fs::last_write_time(Path("in/" + d.tic));
      Write("in/" + d.tic, Read("in/" + d.tic) + "From 2:5020/1\r\nPw Up1\r\n");
      fs::last_write_time(Path("in/" + d.tic), age);
      tics_[d.tic] = Read("in/" + d.tic);
    }
    forwards_ = true;
  }

  // "" when each downlink's flow file names every delivered file once and, with "^", a whole
  // TIC file for it once, and no journal is left.
  std::string CheckForwards(const std::string& top) const {
    for (const char* flow : {"139c0005.flo", "139c0006.flo"}) {
      std::map<std::string, int> files, tics;
      size_t carets = 0;
      std::istringstream in(ReadFile(top + "/out/" + flow));
      for (std::string line; std::getline(in, line);) {
        if (line.find('\0') != std::string::npos) return std::string(flow) + " holds zeros";
        if (line.empty()) continue;
        if (line[0] != '^') {
          ++files[line.substr(line.rfind('/') + 1)];
          continue;
        }
        ++carets;
        std::string tic = ReadFile(line.substr(1));
        const std::string end = "Created by KoBrim 2.2\r\n";
        size_t at = tic.find("\r\nFile ");
        if (tic.size() < end.size() || tic.compare(tic.size() - end.size(), end.size(), end) != 0 ||
            at == std::string::npos) {
          return std::string(flow) + " names " + line.substr(1) + ", which is not whole";
        }
        at += 7;
        ++tics[tic.substr(at, tic.find("\r\n", at) - at)];
      }
      for (auto& each : deliveries_) {
        if (files[each.file] != 1 || tics[each.file] != 1) {
          return std::string(flow) + " names " + each.file + " " +
                 std::to_string(files[each.file]) + " times and " +
                 std::to_string(tics[each.file]) + " TIC files for it";
        }
      }
      if (carets != deliveries_.size()) return std::string(flow) + " names TIC files of no file";
    }
    if (!fs::is_empty(top + "/.kobrim-hub/queue")) return "a journal of forwards is left";
    return "";
  }

  Disk Snapshot(const std::string& top) {
    Disk d;
    for (auto& e : fs::recursive_directory_iterator(top)) {
      std::string rel = "/" + fs::relative(e.path(), top).string();
      struct stat st;
      lstat(e.path().c_str(), &st);
      if (S_ISDIR(st.st_mode)) {
        d.dirs.insert(rel);
      } else if (S_ISREG(st.st_mode)) {
        d.names[rel] = st.st_ino;
        std::ifstream in(e.path(), std::ios::binary);
        d.data[st.st_ino] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return d;
  }

  // Runs KoBrim once on the FUSE mount over the case directory; the log of what it did.
  // `prefix` is put before the program (a file-size limit, say), and the run must end with
  // `exit_code`.
  std::vector<Op> RunOnMount(const std::map<std::string, std::string>& extra_env,
                             const std::vector<std::string>& prefix = {}, int exit_code = 0) {
#ifdef KOBRIM_POWERCUT_LOGFS
    std::string backing = dir_, mount = root_ + "/mnt", log = root_ + "/logfs.log";
    fs::create_directories(mount);
    int daemon = StartProgram(KOBRIM_POWERCUT_LOGFS, {backing, mount, log}, "logfs");
    EXPECT_GT(daemon, 0);
    struct stat a, b;
    for (int i = 0; i < 500; ++i) {
      if (stat(mount.c_str(), &a) == 0 && stat(backing.c_str(), &b) == 0 && a.st_dev != b.st_dev) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto saved = env_;
    // Several batches of deletes in a run of a few hundred TIC files (a switch of the test
    // build, as is KOBRIM_SYNC).
    UseTestBuild();
    env_["KOBRIM_TEST_BATCH"] = "100";
    for (auto& [k, v] : extra_env) env_[k] = v;
    env_["LD_PRELOAD"] = KOBRIM_POWERCUT_PRELOAD;
    // A sanitizer build's runtime must otherwise come first.
    env_["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
    dir_ = mount;
    RunResult r = prefix.empty() ? Run() : Wait(Start({}, "logged", prefix), "logged");
    dir_ = backing;
    env_ = saved;
    EXPECT_EQ(r.exit_code, exit_code) << r.out << r.err;
    // Unmounted with the daemon's lazily as a last resort, so that the test never hangs on it.
    if (std::system(("fusermount3 -u '" + mount + "'").c_str()) != 0) {
      ADD_FAILURE() << "fusermount3 -u failed";
      std::system(("fusermount3 -u -z '" + mount + "'").c_str());
      Kill(daemon, SIGTERM);
    }
    Wait(daemon, "logfs");
    return ReadLog(log);
#else
    (void)extra_env;
    (void)prefix;
    (void)exit_code;
    return {};
#endif
  }

  // "" when every delivered file is whole in its area or whole in the inbound with its TIC file.
  std::string CheckAfterCut(const Disk& d) const {
    for (auto& each : deliveries_) {
      const std::string* placed = At(d, "/" + each.dir + "/" + each.file);
      if (placed && *placed == each.content) continue;
      const std::string* waiting = InInbound(d, each.file);
      const std::string* tic = InInbound(d, each.tic);
      if (waiting && *waiting == each.content && tic && *tic == tics_.at(each.tic)) continue;
      return each.file + (placed ? " torn in its area" : " not in its area") +
             (waiting ? (*waiting == each.content ? ", whole in the inbound without its TIC file"
                                                  : ", torn in the inbound")
                      : ", gone from the inbound");
    }
    // A TIC file being set aside and its file: each whole in the inbound or in BADTIC.
    for (auto& each : aside_) {
      const std::string* file = InInbound(d, each.file);
      if (!file || *file != each.content) file = At(d, "/bad/" + each.file);
      if (!file || *file != each.content)
        return each.file + " is neither whole in the inbound nor in bad";
      const std::string* tic = InInbound(d, each.tic);
      if (!tic || *tic != tics_.at(each.tic)) tic = At(d, "/bad/" + each.tic);
      if (!tic || *tic != tics_.at(each.tic))
        return each.tic + " is neither whole in the inbound nor in bad";
    }
    return "";
  }

  // Writes `d` into `top` (a fresh directory), names of one file as hard links.
  static void Materialize(const Disk& d, const std::string& top) {
    fs::remove_all(top);
    fs::create_directories(top);
    for (auto& dir : d.dirs) fs::create_directories(top + dir);
    std::map<uint64_t, std::string> first;
    for (auto& [name, ino] : d.names) {
      fs::create_directories(top + Parent(name));
      auto f = first.find(ino);
      if (f != first.end()) {
        fs::create_hard_link(f->second, top + name);
        continue;
      }
      first[ino] = top + name;
      std::ofstream out(top + name, std::ios::binary);
      auto it = d.data.find(ino);
      if (it != d.data.end()) out << it->second;
    }
  }

  // Runs KoBrim in `top` with the case's environment; its exit code.
  int RunIn(const std::string& top) const {
    std::vector<std::string> env_text;
    for (auto& [k, v] : env_) env_text.push_back(k + "=" + v);
    env_text.push_back("KOBRIM_SYNC=none");
    std::vector<char*> envp, argv;
    for (auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string program = KOBRIM_TEST_BINARY;
    argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, top.c_str());
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // "" when, after a recovery run in `top`, every file is whole in its area with exactly one
  // FILES.BBS entry, nothing else is in the areas and no list file is left.
  std::string CheckAfterRecovery(const std::string& top) const {
    // KoBrim's own directories are private (mode 700), which Materialize does not keep.
    if (forwards_ && fs::is_directory(top + "/.kobrim-hub")) {
      fs::permissions(top + "/.kobrim-hub", fs::perms::owner_all);
      for (auto& e : fs::recursive_directory_iterator(top + "/.kobrim-hub")) {
        if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all);
      }
    }
    int code = RunIn(top);
    if (code != 0) return "the recovery run ended with " + std::to_string(code);
    std::map<std::string, std::set<std::string>> expected;
    for (auto& each : deliveries_) {
      expected[each.dir].insert(each.file);
      if (ReadFile(top + "/" + each.dir + "/" + each.file) != each.content) {
        return each.file + " is not whole in its area after the recovery run";
      }
    }
    for (auto& [dir, files] : expected) {
      std::map<std::string, int> entries;
      std::istringstream bbs(ReadFile(top + "/" + dir + "/FILES.BBS"));
      std::string line;
      while (std::getline(bbs, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (!first.empty()) ++entries[first];
      }
      for (auto& f : files) {
        if (entries[f] != 1) {
          return f + " has " + std::to_string(entries[f]) + " FILES.BBS entries in " + dir;
        }
      }
      for (auto& e : fs::directory_iterator(top + "/" + dir)) {
        std::string name = e.path().filename().string();
        if (name != "FILES.BBS" && !files.count(name)) return "an extra " + name + " in " + dir;
      }
    }
    for (const char* list : {"A0", "A1", "A2"}) {
      if (fs::exists(top + "/" + list)) return std::string("the list file ") + list + " is left";
    }
    // What is set aside is whole in BADTIC with its reason, nothing of it is left in the inbound,
    // and no temporary file or record of a set-aside is left.
    for (auto& each : aside_) {
      if (ReadFile(top + "/bad/" + each.file) != each.content)
        return each.file + " is not whole in bad";
      if (ReadFile(top + "/bad/" + each.tic) != tics_.at(each.tic))
        return each.tic + " is not whole in bad";
      if (!fs::exists(top + "/bad/" + each.tic + ".why")) return each.tic + " has no reason in bad";
      if (fs::exists(top + "/in/" + each.file) || fs::exists(top + "/in/" + each.tic)) {
        return each.tic + " or its file is left in the inbound";
      }
    }
    if (!aside_.empty()) {
      for (auto& e : fs::directory_iterator(top + "/bad")) {
        std::string name = e.path().filename().string();
        if (name[0] == '.') return "a hidden " + name + " is left in bad";
      }
      if (fs::exists(top + "/in/.kobrim-aside")) return "the set-aside record is left";
    }
    if (forwards_) {
      std::string broken = CheckForwards(top);
      if (!broken.empty()) return broken;
    }
    if (history_) return CheckHistory(top);
    return "";
  }

  // "" when the history in `top` records each delivery exactly once, as it is in its area, and
  // nothing else: no placement is lost from it or doubled, none claimed that is not there.
  std::string CheckHistory(const std::string& top) const {
    std::map<std::string, int> recorded;
    for (const auto& e : ReadHistory(top + "/kobrim.his")) {
      std::string key = e.area + "/" + e.name;
      ++recorded[key];
      const Delivery* d = nullptr;
      for (auto& each : deliveries_) {
        if (each.area == e.area && each.file == e.name) d = &each;
      }
      if (d == nullptr) return "the history records " + key + ", which was never delivered";
      if (e.size != static_cast<int64_t>(d->content.size()) || e.crc != Crc32(d->content)) {
        return "the history records " + key + " with another size or CRC";
      }
      if (ReadFile(top + "/" + d->dir + "/" + d->file) != d->content) {
        return "the history records " + key + ", which is not in its area";
      }
    }
    for (auto& each : deliveries_) {
      int n = recorded[each.area + "/" + each.file];
      if (n != 1) return each.file + " is recorded " + std::to_string(n) + " times";
    }
    // The recovery run handles the TIC files the cut left again: none of them is a duplicate of
    // the placement it made itself.
    if (ReadFile(top + "/kobrim.log").find("duplicate") != std::string::npos) {
      return "the recovery run refused a delivery as a duplicate";
    }
    std::string bulletin = ReadFile(top + "/new.txt");
    for (auto& each : deliveries_) {
      if (bulletin.find(each.file + " ") == std::string::npos) {
        return each.file + " is not in the bulletin";
      }
    }
    return "";
  }

  Figures Check(const Replay& replay, bool recover) {
    Figures f;
    auto start = std::chrono::steady_clock::now();
    f.operations = replay.ops().size();
    f.cut_points = replay.ops().size() + 1;
    std::unordered_set<size_t> seen;
    std::vector<Recipe> to_recover;
    auto note = [&](const Recipe& r) {
      Disk d = replay.Build(r);
      ++f.states;
      ++f.states_by_model[kModelNames[static_cast<int>(r.model)]];
      std::string broken = CheckAfterCut(d);
      if (!broken.empty()) {
        ++f.broken_after_cut;
        ++f.broken_by_model[kModelNames[static_cast<int>(r.model)]];
        if (f.examples.size() < 5) {
          f.examples.push_back(std::string(kModelNames[static_cast<int>(r.model)]) + " cut " +
                               std::to_string(r.cut) + ": " + broken);
        }
      }
      if (seen.insert(KeyOf(d)).second) to_recover.push_back(r);
    };
    for (size_t cut = 0; cut <= replay.ops().size(); ++cut) {
      note({Model::kKill, cut, "", false});
      note({Model::kDelalloc, cut, "", false});
      note({Model::kZeroed, cut, "", false});
      for (auto& dir : replay.ReorderDirs(cut)) {
        note({Model::kReorder, cut, dir, true});
        note({Model::kReorder, cut, dir, false});
      }
    }
    f.distinct = to_recover.size();
    if (recover) {
      std::atomic<size_t> next{0};
      std::mutex mu;
      std::vector<std::thread> workers;
      // Flow files name files by their absolute paths: a case with forwards is recovered where
      // its run ran, one state after the other.
      int count = forwards_ ? 1 : 8;
      workers.reserve(static_cast<size_t>(count));
      for (int w = 0; w < count; ++w) {
        workers.emplace_back([&, w] {
          // In memory where there is a tmpfs: the recovery runs write little, but many files.
          std::string top = forwards_
                                ? root_ + "/mnt"
                                : (recover_dir_.path().empty() ? root_ : recover_dir_.path()) +
                                      "/recover" + std::to_string(w);
          for (size_t i; (i = next++) < to_recover.size();) {
            const Recipe& r = to_recover[i];
            Materialize(replay.Build(r), top);
            std::string broken = CheckAfterRecovery(top);
            std::lock_guard<std::mutex> lock(mu);
            ++f.recovery_runs;
            if (!broken.empty()) {
              // The state as the cut left it, to be looked at: kept with the case directory.
              if (f.broken_after_recovery == 0) Materialize(replay.Build(r), root_ + "/broken");
              ++f.broken_after_recovery;
              if (f.examples.size() < 10) {
                f.examples.push_back(std::string(kModelNames[static_cast<int>(r.model)]) + " cut " +
                                     std::to_string(r.cut) + " (" +
                                     replay.ops()[r.cut == 0 ? 0 : r.cut - 1].kind + " " +
                                     replay.ops()[r.cut == 0 ? 0 : r.cut - 1].a +
                                     "), after recovery: " + broken);
              }
            }
          }
        });
      }
      for (auto& t : workers) t.join();
    }
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return f;
  }

  static void Print(const std::string& name, const std::vector<Op>& ops, const Figures& f) {
    std::map<char, size_t> kinds;
    for (auto& op : ops) ++kinds[op.kind];
    std::printf("powercut: %s: %zu operations logged (", name.c_str(), f.operations);
    for (auto& [k, n] : kinds) std::printf(" %c=%zu", k, n);
    std::printf(" ), %zu cut points, %zu states (", f.cut_points, f.states);
    for (auto& [m, n] : f.states_by_model) std::printf(" %s=%zu", m.c_str(), n);
    std::printf(" ), %zu distinct, %zu recovery runs, broken after the cut %zu (", f.distinct,
                f.recovery_runs, f.broken_after_cut);
    for (auto& [m, n] : f.broken_by_model) std::printf(" %s=%zu", m.c_str(), n);
    std::printf(" ), broken after recovery %zu, %.1f s\n", f.broken_after_recovery, f.seconds);
    for (auto& e : f.examples) std::printf("powercut:   %s\n", e.c_str());
    std::fflush(stdout);
  }

  std::vector<Delivery> deliveries_;
  std::map<std::string, std::string> tics_;
  bool forwards_ = false;        // the case sends every file on (SetUpForwardCase)
  std::vector<Delivery> aside_;  // TIC files that are set aside, with their files, into bad/
  bool history_ = false;         // the recovery run is checked for the history and the bulletin too
  struct ShmDir {
    std::string path_;
    ShmDir() {
      char name[] = "/dev/shm/kobrim-powercut-XXXXXX";
      if (fs::is_directory("/dev/shm") && mkdtemp(name) != nullptr) path_ = name;
    }
    ~ShmDir() {
      std::error_code ec;
      if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
  } recover_dir_;
};

TEST_F(PowerCutE2E, NoCutPointLosesOrTearsAFile) {
  std::string why = WhyNot();
  if (!why.empty()) GTEST_SKIP() << why;
  SetUpCase(300);
  Disk initial = Snapshot(dir_);
  std::vector<Op> ops = RunOnMount({});
  ASSERT_FALSE(ops.empty());
  // The file is placed by a hard link where inbound and areas share a file system, as here.
  EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [](const Op& op) { return op.kind == 'L'; }));
  EXPECT_GE(std::count_if(ops.begin(), ops.end(), [](const Op& op) { return op.kind == 'B'; }), 3);
  Replay replay(initial, ops);
  Figures f = Check(replay, true);
  Print("flushed, placed by hard links", ops, f);
  EXPECT_EQ(f.broken_after_cut, 0u);
  EXPECT_EQ(f.broken_after_recovery, 0u);
}

TEST_F(PowerCutE2E, NoCutPointLosesOrTearsACopiedFile) {
  std::string why = WhyNot();
  if (!why.empty()) GTEST_SKIP() << why;
  SetUpCase(300);
  Disk initial = Snapshot(dir_);
  std::vector<Op> ops = RunOnMount({{"KOBRIM_COPY", "blocks"}});
  ASSERT_FALSE(ops.empty());
  Replay replay(initial, ops);
  Figures f = Check(replay, true);
  Print("flushed, copied", ops, f);
  EXPECT_EQ(f.broken_after_cut, 0u);
  EXPECT_EQ(f.broken_after_recovery, 0u);
}

TEST_F(PowerCutE2E, WithoutTheFlushCutPointsBreak) {
  // The same harness finds what a run without the flush before the deletes loses: it can fail.
  std::string why = WhyNot();
  if (!why.empty()) GTEST_SKIP() << why;
  SetUpCase(300);
  Disk initial = Snapshot(dir_);
  std::vector<Op> ops = RunOnMount({{"KOBRIM_SYNC", "none"}, {"KOBRIM_COPY", "blocks"}});
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const Op& op) { return op.kind == 'B'; }), 0);
  Replay replay(initial, ops);
  Figures f = Check(replay, false);
  Print("unflushed, copied", ops, f);
  EXPECT_GT(f.broken_after_cut, 0u);
  EXPECT_EQ(f.broken_by_model["kill"], 0u) << "a kill loses nothing: the page cache survives it";
}

TEST_F(PowerCutE2E, NoCutPointLosesDoublesOrClaimsAPlacementInTheHistory) {
  // With the duplicate check and the bulletin on: whatever a cut leaves of the history (a line
  // lost, torn, or kept while its placement was lost), the recovery run refuses nothing as a
  // duplicate of itself, and leaves each file recorded once, as it is in its area.
  std::string why = WhyNot();
  if (!why.empty()) GTEST_SKIP() << why;
  SetUpCase(120, {"DUPES", "5", "NEWFILES", "new.txt"});
  history_ = true;
  Disk initial = Snapshot(dir_);
  std::vector<Op> ops = RunOnMount({{"KOBRIM_COPY", "blocks"}});
  ASSERT_FALSE(ops.empty());
  Replay replay(initial, ops);
  Figures f = Check(replay, true);
  Print("flushed, copied, with the history", ops, f);
  EXPECT_EQ(f.broken_after_cut, 0u);
  EXPECT_EQ(f.broken_after_recovery, 0u);
}

TEST_F(PowerCutE2E, NoCutPointLosesASetAsideOrAFileThatDoesNotFit) {
  // Two TIC files set aside with their files into BADTIC (on the same file system: renames),
  // and one delivery larger than the run's file-size limit, which does not fit (its copy is
  // removed, it waits; the recovery runs have no limit and place it).
  std::string why = WhyNot();
  if (!why.empty()) GTEST_SKIP() << why;
  SetUpCase(40, {"BADTIC", "bad"});
  MakeDir("bad");
  for (int i = 0; i < 2; ++i) {
    Delivery a;
    a.tic = "S00" + std::to_string(i) + ".TIC";
    a.file = "S00" + std::to_string(i) + ".ZIP";
    a.content = std::string(100, static_cast<char>('s' + i));
    Write("in/" + a.file, a.content);
    WriteTic("in/" + a.tic, {"Area A0", "File " + a.file, "Desc d", "Size 1"});
    tics_[a.tic] = Read("in/" + a.tic);
    aside_.push_back(a);
  }
  Delivery& big = deliveries_[7];
  big.content = std::string(300000, 'b');
  Write("in/" + big.file, big.content);
  Disk initial = Snapshot(dir_);
  std::vector<Op> ops =
      RunOnMount({{"KOBRIM_COPY", "blocks"}}, {"/usr/bin/prlimit", "--fsize=200000"}, 101);
  ASSERT_FALSE(ops.empty());
  Replay replay(initial, ops);
  Figures f = Check(replay, true);
  Print("flushed, copied, with set-asides and a file that does not fit", ops, f);
  EXPECT_EQ(f.broken_after_cut, 0u);
  EXPECT_EQ(f.broken_after_recovery, 0u);
}

}  // namespace

TEST_F(PowerCutE2E, NoCutPointLosesOrDoublesAForward) {
  std::string why = WhyNot();
  if (!why.empty()) GTEST_SKIP() << why;
  SetUpForwardCase(12);
  Disk initial = Snapshot(dir_);
  // Three batches, each with its journal of forwards.
  std::vector<Op> ops = RunOnMount({{"KOBRIM_TEST_BATCH", "8"}});
  ASSERT_FALSE(ops.empty());
  Replay replay(initial, ops);
  Figures f = Check(replay, true);
  Print("flushed, placed by links, sent on to two downlinks", ops, f);
  EXPECT_EQ(f.broken_after_cut, 0u);
  EXPECT_EQ(f.broken_after_recovery, 0u);
}
