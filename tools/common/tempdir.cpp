#include "tempdir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dirs.h"

namespace {

std::string TempBase() {
  const char* t = getenv("TMPDIR");
  if (t && t[0] == '/') return t;
  return "/tmp";
}

}  // namespace

std::string UserTempDir() { return TempBase() + "/zipglass-unpack-" + std::to_string(geteuid()); }

int OpenUserTempDir(std::string& why) {
  std::string dir = UserTempDir();
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(dir.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      why = strerror(errno);
      return -1;
    }
    fd = open(dir.c_str(), flags);
  }
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    why = errno == ELOOP || errno == ENOTDIR ? "not a directory" : strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    why = st.st_uid != geteuid() ? "it belongs to another user" : "others may enter it";
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

// When a process started, in clock ticks since boot: with its pid it names
// that one process, even after the pid has been given to another.
std::string StartTime(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "0";
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return "0";
  std::string_view stat(buf, static_cast<size_t>(n));
  size_t p = stat.rfind(')');  // the command name may hold blanks and parentheses
  if (p == std::string::npos) return "0";
  // Field 22, counting the pid as 1 and the name as 2.
  std::string_view rest = stat.substr(p + 1), field;
  for (int i = 3; i <= 22; ++i) {
    size_t from = rest.find_first_not_of(" \t\n");
    if (from == std::string_view::npos) break;
    size_t to = rest.find_first_of(" \t\n", from);
    field = rest.substr(from, to == std::string_view::npos ? to : to - from);
    rest = to == std::string_view::npos ? std::string_view() : rest.substr(to);
  }
  return field.empty() ? "0" : std::string(field);
}

}  // namespace

// A temporary directory is named for its owner: PID-START-XXXXXX. Those
// whose owner is gone (killed before it could clean up) are removed; those
// of a live run, and any other name, are left alone.
void RemoveOrphans(int userFd) {
  for (const auto& name : Entries(userFd)) {
    size_t dash1 = name.find('-'), dash2 = name.find('-', dash1 + 1);
    if (dash1 == std::string::npos || dash2 == std::string::npos) continue;
    std::string pidText = name.substr(0, dash1), start = name.substr(dash1 + 1, dash2 - dash1 - 1);
    if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos ||
        pidText.size() > 9)
      continue;
    pid_t pid = static_cast<pid_t>(std::stol(pidText));
    struct stat st;
    if (fstatat(userFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    bool alive = pid > 0 && (kill(pid, 0) == 0 || errno == EPERM) && StartTime(pid) == start;
    if (!alive) RemoveTree(userFd, name);
  }
}

// Makes this run's directory in the user's one, named for this process
// (see RemoveOrphans); its name, or "" with errno set.
std::string MakeRunDir(int userFd) {
  std::string owner = std::to_string(getpid()) + "-" + StartTime(getpid()) + "-";
  const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return "";
    std::string name = owner;
    for (unsigned char c : r) name += letters[c % (sizeof letters - 1)];
    if (mkdirat(userFd, name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) return "";
  }
  return "";
}

bool NoRoomLeft(int fd) {
  // A write is cut at the last free block, so less than a large write's
  // worth is what a full disk shows.
  const uint64_t kSlack = 1 << 20;
  struct statvfs vfs;
  return fstatvfs(fd, &vfs) == 0 && static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < kSlack;
}
