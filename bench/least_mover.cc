// least_mover: the least work a durable TIC mover does, for bench/run.sh to measure KoBrim
// against. It checks nothing and is not a tool for real inbounds.
//
//   least_mover [--no-sync] [--link] [--threads N] [--utility PROGRAM] [CONFIG]
//
// Reads INBOUND and the AREA entries (tag, number, directory) of CONFIG (default KoBrim.cfg,
// every other keyword ignored), lists the inbound directory once, and per "*.TIC" file: reads
// it (File, Area and Desc lines), copies the file it names under a temporary name into its
// area's directory (copy_file_range, else blocks of 1 MiB), renames the copy into place, and
// writes one list line into the area's list file (named like the tag, in the current
// directory) and one log line into kobrim.log, one write each into files that stay open for
// the run. When every TIC file is done, one syncfs per file system written puts the copies on
// the disk (left out with --no-sync), and then the delivered files and the TIC files are
// deleted.
//
// With --link it is the least link mover: instead of copying, it link()s the delivered file
// into the area under the temporary name and renames that into place (no time or mode given to
// it); where the area is on another file system it copies.
//
// --threads N spreads the deletes over N threads; --utility PROGRAM starts PROGRAM once per
// area that got files, after the deletes ("PROGRAM import <number> <tag>"), and waits for it.
// The mission floor that bench/run.sh's scenario 13 measures is
// "least_mover --link --threads 8 --utility <a do-nothing static program>".
//
// No lookups ignoring case, no type tests, no queue order, no file base: a TIC file that
// names no file or an unknown area is passed over. Exit status 0, or 1 on a failed copy.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace {

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
    if (pos < text.size() && text[pos - 1] == '\r' && text[pos] == '\n') ++pos;
  }
  return lines;
}

bool ReadAll(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[16384];
  ssize_t n;
  // A TIC file fits one read; only a full buffer asks for more.
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buffer) break;
  }
  close(fd);
  return n >= 0;
}

// Copies all of `in` into `out`: the kernel copy, or a block loop where it cannot.
bool Copy(int in, int out) {
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  static std::vector<char> buffer(1 << 20);
  ssize_t n;
  while ((n = read(in, buffer.data(), buffer.size())) > 0) {
    if (write(out, buffer.data(), static_cast<size_t>(n)) != n) return false;
  }
  return n == 0;
}

// Copies `source` to the new file `temp`.
bool CopyTo(const std::string& source, const std::string& temp) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool copied = out >= 0 && Copy(in, out);
  close(in);
  if (out >= 0) close(out);
  return copied;
}

struct Area {
  std::string dir;
  std::string tag;
  std::string number;
  int list_fd = -1;
};

}  // namespace

int main(int argc, char** argv) {
  bool sync = true;
  bool by_link = false;
  unsigned threads = 1;
  const char* utility = nullptr;
  const char* config = "KoBrim.cfg";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-sync") == 0) {
      sync = false;
    } else if (std::strcmp(argv[i], "--link") == 0) {
      by_link = true;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (std::strcmp(argv[i], "--utility") == 0 && i + 1 < argc) {
      utility = argv[++i];
    } else {
      config = argv[i];
    }
  }

  std::string text;
  if (!ReadAll(config, text)) {
    std::fprintf(stderr, "least_mover: cannot read %s\n", config);
    return 1;
  }
  std::vector<std::string> cfg = Lines(text);
  std::string inbound = ".";
  std::vector<Area> areas;
  std::unordered_map<std::string, size_t> by_tag;
  for (size_t i = 0; i < cfg.size(); ++i) {
    std::string key = Upper(cfg[i]);
    if (key == "INBOUND" && i + 1 < cfg.size()) {
      inbound = cfg[++i];
    } else if (key == "AREA" && i + 3 < cfg.size()) {
      Area area;
      area.tag = Upper(cfg[i + 1]);
      area.number = cfg[i + 2];
      area.dir = cfg[i + 3];
      by_tag.emplace(area.tag, areas.size());
      areas.push_back(area);
      i += 3;
    }
  }

  std::vector<std::string> tics;
  if (DIR* dir = opendir(inbound.c_str())) {
    while (dirent* entry = readdir(dir)) {
      size_t len = std::strlen(entry->d_name);
      if (len > 4 && Upper(entry->d_name + len - 4) == ".TIC") tics.push_back(entry->d_name);
    }
    closedir(dir);
  }

  int log_fd = open("kobrim.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log_fd < 0) return 1;
  std::vector<std::string> deletes;
  unsigned long serial = 0;
  for (const std::string& name : tics) {
    std::string tic_path = inbound + "/" + name;
    std::string tic;
    if (!ReadAll(tic_path, tic)) continue;
    std::string file, tag, desc;
    for (const std::string& line : Lines(tic)) {
      size_t blank = line.find(' ');
      std::string key = Upper(line.substr(0, blank));
      std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
      if (key == "FILE") {
        file = value;
      } else if (key == "AREA") {
        tag = Upper(value);
      } else if (key == "DESC") {
        desc = value;
      }
    }
    auto found = by_tag.find(tag);
    if (file.empty() || found == by_tag.end()) continue;
    Area& area = areas[found->second];

    std::string source = inbound + "/" + file;
    char temp_name[64];
    std::snprintf(temp_name, sizeof temp_name, "/.least_mover.%ld.%lu", static_cast<long>(getpid()),
                  serial++);
    std::string temp = area.dir + temp_name;
    bool linked = by_link && link(source.c_str(), temp.c_str()) == 0;
    if (by_link && !linked && errno == ENOENT) continue;
    if (by_link && !linked && errno != EXDEV) {
      std::fprintf(stderr, "least_mover: cannot link %s\n", source.c_str());
      return 1;
    }
    if (!linked && !CopyTo(source, temp)) {
      if (errno == ENOENT) continue;
      std::fprintf(stderr, "least_mover: cannot copy %s\n", source.c_str());
      return 1;
    }
    if (rename(temp.c_str(), (area.dir + "/" + file).c_str()) != 0) return 1;

    if (area.list_fd < 0) {
      area.list_fd = open(area.tag.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (area.list_fd < 0) return 1;
    }
    std::string line = file + " " + desc + "\r\n";
    if (write(area.list_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return 1;
    line = "+ Import " + line;
    if (write(log_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    deletes.push_back(std::move(source));
    deletes.push_back(std::move(tic_path));
  }

  // One flush of the working directory's file system and of each other one an area is on.
  if (sync) {
    std::set<dev_t> synced;
    struct stat st;
    if (fstat(log_fd, &st) != 0 || syncfs(log_fd) != 0) return 1;
    synced.insert(st.st_dev);
    for (const Area& area : areas) {
      if (area.list_fd < 0 || stat(area.dir.c_str(), &st) != 0 ||
          !synced.insert(st.st_dev).second) {
        continue;
      }
      int fd = open(area.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || syncfs(fd) != 0) return 1;
      close(fd);
    }
  }
  // Each thread deletes every threads-th path.
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&deletes, t, threads] {
      for (size_t i = t; i < deletes.size(); i += threads) unlink(deletes[i].c_str());
    });
  }
  for (std::thread& each : pool) each.join();
  for (Area& area : areas) {
    if (area.list_fd < 0) continue;
    close(area.list_fd);
    if (utility == nullptr) continue;
    char* args[] = {const_cast<char*>(utility), const_cast<char*>("import"),
                    const_cast<char*>(area.number.c_str()), const_cast<char*>(area.tag.c_str()),
                    nullptr};
    pid_t pid;
    int status;
    if (posix_spawn(&pid, utility, nullptr, nullptr, args, environ) != 0 ||
        waitpid(pid, &status, 0) != pid) {
      return 1;
    }
  }
  close(log_fd);
  return 0;
}
