// A pass-through FUSE file system for the power-cut test: every operation is done on a backing
// directory, and every one that changes what a disk would hold is logged first, with its bytes,
// in the order the daemon carries them out (one thread), together with every flush. The test
// rebuilds from the log what a disk could hold after a power cut at any point.
//
//   logfs <backing directory> <mount point> <log file>
//
// Log lines (numbers decimal, data in hexadecimal, paths as seen from the mount's root):
//   C <ino> <path>            a file created (empty)
//   W <ino> <offset> <hex>    bytes written
//   T <ino> <size>            a file cut or grown to a size
//   R <flags> <from> <to>     a rename (flags as renameat2's)
//   L <from> <to>             a second name
//   U <path>                  a name removed
//   M <path> / D <path>       a directory made / removed
//   S <ino>                   fsync of a file
//   Y <path>                  fsync of a directory
//   B                         a completed syncfs (see barrier_preload.c)
// <ino> is the backing file's inode number: the file a name stands for.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

namespace {

std::string g_backing;
FILE* g_log = nullptr;

// The name a completed syncfs looks up (never created): "<prefix><pid>-<count>".
constexpr const char kBarrierPrefix[] = ".kobrim-powercut-barrier-";

std::string Real(const char* path) { return g_backing + path; }

void Log(const std::string& line) {
  fputs(line.c_str(), g_log);
  fputc('\n', g_log);
  fflush(g_log);
}

std::string Ino(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "0";
  return std::to_string(st.st_ino);
}

std::string InoOfPath(const char* path) {
  struct stat st;
  if (lstat(Real(path).c_str(), &st) != 0) return "0";
  return std::to_string(st.st_ino);
}

int Result(int rc) { return rc < 0 ? -errno : rc; }

void* Init(struct fuse_conn_info*, struct fuse_config* cfg) {
  // Every lookup and every attribute reaches the daemon: a barrier's lookup is never answered
  // from a cache, and the kernel never holds writes back (no writeback cache).
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->hard_remove = 1;
  cfg->use_ino = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  const char* base = strrchr(path, '/');
  if (base != nullptr && strncmp(base + 1, kBarrierPrefix, sizeof kBarrierPrefix - 1) == 0) {
    Log("B");
    return -ENOENT;
  }
  if (fi != nullptr) return Result(fstat(static_cast<int>(fi->fh), st));
  return Result(lstat(Real(path).c_str(), st));
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  DIR* d = opendir(Real(path).c_str());
  if (d == nullptr) return -errno;
  while (struct dirent* e = readdir(d)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(e->d_type) << 12;
    if (fill(buf, e->d_name, &st, 0, static_cast<enum fuse_fill_dir_flags>(0)) != 0) break;
  }
  closedir(d);
  return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
  int fd = open(Real(path).c_str(), fi->flags & ~O_CREAT);
  if (fd < 0) return -errno;
  if ((fi->flags & O_TRUNC) != 0) Log("T " + Ino(fd) + " 0");
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
  int fd = open(Real(path).c_str(), fi->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  Log("C " + Ino(fd) + " " + path);
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  return Result(static_cast<int>(pread(static_cast<int>(fi->fh), buf, size, offset)));
}

int Write(const char*, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  static const char kHex[] = "0123456789abcdef";
  std::string line = "W " + Ino(static_cast<int>(fi->fh)) + " " + std::to_string(offset) + " ";
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(buf[i]);
    line += kHex[c >> 4];
    line += kHex[c & 15];
  }
  ssize_t n = pwrite(static_cast<int>(fi->fh), buf, size, offset);
  if (n < 0) return -errno;
  if (static_cast<size_t>(n) != size)
    line.resize(line.size() - 2 * (size - static_cast<size_t>(n)));
  Log(line);
  return static_cast<int>(n);
}

int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  int rc = fi != nullptr ? ftruncate(static_cast<int>(fi->fh), size)
                         : truncate(Real(path).c_str(), size);
  if (rc != 0) return -errno;
  Log("T " + (fi != nullptr ? Ino(static_cast<int>(fi->fh)) : InoOfPath(path)) + " " +
      std::to_string(size));
  return 0;
}

int Rename(const char* from, const char* to, unsigned int flags) {
  if (renameat2(AT_FDCWD, Real(from).c_str(), AT_FDCWD, Real(to).c_str(), flags) != 0) {
    return -errno;
  }
  Log("R " + std::to_string(flags) + " " + from + " " + to);
  return 0;
}

int Link(const char* from, const char* to) {
  if (link(Real(from).c_str(), Real(to).c_str()) != 0) return -errno;
  Log(std::string("L ") + from + " " + to);
  return 0;
}

int Unlink(const char* path) {
  if (unlink(Real(path).c_str()) != 0) return -errno;
  Log(std::string("U ") + path);
  return 0;
}

int MkDir(const char* path, mode_t mode) {
  if (mkdir(Real(path).c_str(), mode) != 0) return -errno;
  Log(std::string("M ") + path);
  return 0;
}

int RmDir(const char* path) {
  if (rmdir(Real(path).c_str()) != 0) return -errno;
  Log(std::string("D ") + path);
  return 0;
}

int Fsync(const char*, int, struct fuse_file_info* fi) {
  if (fsync(static_cast<int>(fi->fh)) != 0) return -errno;
  Log("S " + Ino(static_cast<int>(fi->fh)));
  return 0;
}

int FsyncDir(const char* path, int, struct fuse_file_info*) {
  Log(std::string("Y ") + path);
  return 0;
}

int Release(const char*, struct fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int Chmod(const char* path, mode_t mode, struct fuse_file_info*) {
  return Result(chmod(Real(path).c_str(), mode));
}

int Chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info*) {
  return Result(lchown(Real(path).c_str(), uid, gid));
}

int Utimens(const char* path, const struct timespec tv[2], struct fuse_file_info*) {
  return Result(utimensat(AT_FDCWD, Real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int Access(const char* path, int mask) { return Result(access(Real(path).c_str(), mask)); }

int StatFs(const char* path, struct statvfs* st) { return Result(statvfs(Real(path).c_str(), st)); }

int ReadLink(const char* path, char* buf, size_t size) {
  ssize_t n = readlink(Real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: logfs <backing directory> <mount point> <log file>\n");
    return 2;
  }
  g_backing = argv[1];
  g_log = fopen(argv[3], "w");
  if (g_log == nullptr) {
    perror(argv[3]);
    return 1;
  }
  struct fuse_operations ops {};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.truncate = Truncate;
  ops.rename = Rename;
  ops.link = Link;
  ops.unlink = Unlink;
  ops.mkdir = MkDir;
  ops.rmdir = RmDir;
  ops.fsync = Fsync;
  ops.fsyncdir = FsyncDir;
  ops.release = Release;
  ops.chmod = Chmod;
  ops.chown = Chown;
  ops.utimens = Utimens;
  ops.access = Access;
  ops.statfs = StatFs;
  ops.readlink = ReadLink;
  // One thread, in the foreground: the log's order is the order the operations were done in.
  char* args[] = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s"), nullptr};
  return fuse_main(4, args, &ops, nullptr);
}
