#include "moves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dirs.h"
#include "dosname.h"
#include "output.h"

namespace {

enum class Placed { Done, NotRegular, CrossDevice, Failed };

// Moves fromDir/fromName onto toDir/name. An existing regular file is
// replaced; anything else there (a link, a directory, a device) is left
// alone. rename() replaces a directory entry and never writes through a link.
Placed PlaceEntry(int fromDir, const char* fromName, int toDir, const std::string& name) {
  if (renameat2(fromDir, fromName, toDir, name.c_str(), RENAME_NOREPLACE) == 0) return Placed::Done;
  if (errno == EXDEV) return Placed::CrossDevice;
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return Placed::Failed;
  struct stat st;
  if (fstatat(toDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    return Placed::NotRegular;
  if (renameat(fromDir, fromName, toDir, name.c_str()) == 0) return Placed::Done;
  return errno == EXDEV ? Placed::CrossDevice : Placed::Failed;
}

// The target lies on another file system: copy into a fresh private name in
// the target, keep the date, then rename it into place.
Placed CopyEntry(int fromDir, const char* fromName, const struct stat& st, int toDir,
                 const std::string& name) {
  int in = openat(fromDir, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return Placed::Failed;
  std::string tmp;
  int out = -1;
  for (int n = 0; n < 100 && out < 0; ++n) {
    tmp = ".zgcopy-" + std::to_string(getpid()) + "-" + std::to_string(n);
    out = openat(toDir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 st.st_mode & 0666);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    close(in);
    return Placed::Failed;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    for (ssize_t off = 0; off < r;) {
      ssize_t w = write(out, buf + off, static_cast<size_t>(r - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(out, times);
  if (close(out) != 0) ok = false;
  close(in);
  Placed p = ok ? PlaceEntry(toDir, tmp.c_str(), toDir, name) : Placed::Failed;
  if (p != Placed::Done) unlinkat(toDir, tmp.c_str(), 0);
  return p;
}

struct Member {
  std::string path;  // relative to the temporary directory
  std::string name;  // its last part
  struct stat st;
  uint64_t made = UINT64_MAX;  // when the extractor made it; unknown: last
};

// The regular files the extractor left, the archive's top level first and
// each level in name order.
std::vector<Member> CollectMembers(int tmpFd, const char* tool) {
  std::vector<Member> files;
  std::vector<std::pair<std::string, int>> dirs{{"", 0}};  // breadth first
  for (size_t next = 0; next < dirs.size(); ++next) {
    auto [dir, depth] = dirs[next];
    int fd = dir.empty() ? dup(tmpFd) : OpenSubdir(tmpFd, dir);
    if (fd < 0) continue;
    for (const auto& name : Entries(fd)) {
      std::string path = dir.empty() ? name : dir + "/" + name;
      struct stat st;
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (depth < 64) dirs.emplace_back(path, depth + 1);
      } else if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
        // Only plain files with one link: no symbolic or hard links, no devices.
        files.push_back({path, name, st});
      } else {
        ToolSay(tool, "skipped " + CleanFileName(name) + " (not a regular file)");
      }
    }
    close(fd);
  }
  return files;
}

}  // namespace

// Every member goes under its DOS name; the names are distinct, so no
// member replaces another. They go in the order the extractor made them, as
// a DOS archiver writes them, so the target lists them in the archive's
// order and of equal names the first keeps the plain one; a member it was
// not seen making (no watch, lost events) follows in the order found.
bool MoveFiles(int tmpFd, int targetFd, const char* tool,
               const std::unordered_map<std::string, uint64_t>& madeAt) {
  bool whole = true;
  std::vector<Member> files = CollectMembers(tmpFd, tool);
  for (auto& m : files)
    if (auto it = madeAt.find(m.path); it != madeAt.end()) m.made = it->second;
  std::stable_sort(files.begin(), files.end(),
                   [](const Member& a, const Member& b) { return a.made < b.made; });
  std::vector<std::string> leaves;
  for (const auto& m : files) leaves.push_back(m.name);
  std::vector<std::string> dosNames = MakeDosNames(leaves);
  for (size_t i = 0; i < files.size(); ++i) {
    // The extractor has ended, so what was collected still holds.
    const char* from = files[i].path.c_str();
    const std::string& dos = dosNames[i];
    const struct stat& st = files[i].st;
    mode_t mode = (st.st_mode & 0666) | 0600;
    if ((st.st_mode & 07777) != mode) fchmodat(tmpFd, from, mode, 0);
    Placed p = PlaceEntry(tmpFd, from, targetFd, dos);
    if (p == Placed::CrossDevice) p = CopyEntry(tmpFd, from, st, targetFd, dos);
    if (p == Placed::NotRegular)
      ToolSay(tool, "not replaced: " + dos + " (not a regular file in the target)");
    else if (p != Placed::Done)
      ToolSay(tool, "cannot write " + dos + ": " + strerror(errno));
    whole = whole && p == Placed::Done;
  }
  return whole;
}
