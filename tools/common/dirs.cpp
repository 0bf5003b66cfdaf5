#include "dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// Read straight from dirFd: a run reads its directories several times, and
// a stream over a copy of the descriptor costs several calls more each time.
std::vector<std::string> Entries(int dirFd) {
  std::vector<std::string> names;
  if (lseek(dirFd, 0, SEEK_SET) != 0) return names;  // it may have been read before
  alignas(dirent64) char buf[32768];
  for (;;) {
    ssize_t n = getdents64(dirFd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      auto* e = reinterpret_cast<dirent64*>(buf + off);
      off += e->d_reclen;
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

int OpenSubdir(int parentFd, const std::string& name) {
  fchmodat(parentFd, name.c_str(), 0700, 0);
  return openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void RemoveTree(int parentFd, const std::string& name) {
  struct stat st;
  if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    int fd = OpenSubdir(parentFd, name);
    if (fd >= 0) {
      for (const auto& n : Entries(fd)) RemoveTree(fd, n);
      close(fd);
    }
    unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
  } else {
    unlinkat(parentFd, name.c_str(), 0);
  }
}
