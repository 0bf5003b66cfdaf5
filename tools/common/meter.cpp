#include "meter.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "dirs.h"

void Meter::Set(const std::string& path, uint64_t size) {
  uint64_t& held = sizes[path];
  total = total - held + size;
  held = size;
}

void Meter::Forget(const std::string& path) {
  auto it = sizes.find(path);
  if (it == sizes.end()) return;
  total -= it->second;
  sizes.erase(it);
  madeAt.erase(path);
}

void Meter::Look(const std::string& path, bool reread, int depth) {
  struct stat st;
  if (fstatat(tmpFd, path.empty() ? "." : path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Forget(path);
    return;
  }
  if (!path.empty()) {
    Set(path, S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0);
    if (fd >= 0) madeAt.try_emplace(path, ++seen);
  }
  if (!S_ISDIR(st.st_mode) || depth > 64 || Over()) return;
  if (fd >= 0) {
    std::string watched = root + (path.empty() ? "" : "/" + path);
    int wd =
        inotify_add_watch(fd, watched.c_str(),
                          IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                              IN_DELETE | IN_ATTRIB | IN_DONT_FOLLOW | IN_ONLYDIR);
    // A directory that cannot be watched could grow unseen.
    if (wd < 0) {
      watchFailed = true;
      return;
    }
    auto [known, fresh] = dirOfWatch.try_emplace(wd, path);
    if (!fresh && known->second == path && !reread) return;
    known->second = path;
  }
  int dfd = path.empty()
                ? dup(tmpFd)
                : openat(tmpFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return;
  for (const auto& n : Entries(dfd)) Look(path.empty() ? n : path + "/" + n, reread, depth + 1);
  close(dfd);
}

void Meter::Rescan() {
  sizes.clear();
  total = 0;
  Look("", true);
  std::erase_if(madeAt, [this](const auto& e) { return !sizes.contains(e.first); });
}

void Meter::Drain() {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    bool rescan = false;
    std::string looked;  // the entry just taken in: its next events say nothing new
    for (ssize_t off = 0; off < n;) {
      auto* ev = reinterpret_cast<inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) rescan = true;
      auto dir = dirOfWatch.find(ev->wd);
      if (dir == dirOfWatch.end() || ev->len == 0) continue;
      std::string path = dir->second.empty() ? ev->name : dir->second + "/" + ev->name;
      // A directory that leaves takes its entries along: count afresh.
      if ((ev->mask & (IN_DELETE | IN_MOVED_FROM)) && (ev->mask & IN_ISDIR))
        rescan = true;
      else if (ev->mask & (IN_DELETE | IN_MOVED_FROM))
        Forget(path);
      else if (path != looked) {
        Look(path);
        last = path;
      }
      looked = ev->mask & (IN_DELETE | IN_MOVED_FROM) ? std::string() : path;
    }
    if (rescan) Rescan();
    // Room for one more event of the longest name was left: nothing
    // was waiting behind these, and asking again would only say so.
    if (static_cast<size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buf) return;
  }
}

void StartMeter(Meter& m, int tmpFd, const std::string& dir) {
  m.tmpFd = tmpFd;
  m.root = dir;
  m.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  m.dirOfWatch.clear();
  m.madeAt.clear();
  m.Rescan();
}

void LowerFileSize(pid_t pid, uint64_t limit, Meter& m) {
  rlimit rl = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  if (pid == m.extractor) {
    if (limit >= m.extractorLimit) return;
    if (prlimit(pid, RLIMIT_FSIZE, &rl, nullptr) == 0) m.extractorLimit = limit;
    return;
  }
  rlimit old;
  if (prlimit(pid, RLIMIT_FSIZE, nullptr, &old) == 0 && old.rlim_cur > rl.rlim_cur)
    prlimit(pid, RLIMIT_FSIZE, &rl, nullptr);
}

void LimitFileSize(pid_t pid, Meter& m) {
  uint64_t left = m.total < m.byteLimit ? m.byteLimit - m.total : 0;
  auto it = m.sizes.find(m.last);
  uint64_t current = it == m.sizes.end() ? 0 : it->second;
  LowerFileSize(pid, current + left, m);
}

void* MapStack(size_t size) {
  void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  return stack == MAP_FAILED ? nullptr : stack;
}

namespace {

const size_t kCloserStack = 64 * 1024;

struct AsideClose {
  int fd;    // the inotify instance
  int gate;  // read end: at its end of file this process has closed its copy
};

// The closer holds only the two descriptors, so no reader of our output
// waits for it, and makes system calls alone: it runs beside this process.
__attribute__((no_sanitize_address)) int CloseWhenLast(void* arg) {
  const AsideClose a = *static_cast<const AsideClose*>(arg);
  int low = std::min(a.fd, a.gate), high = std::max(a.fd, a.gate);
  if (low > 0) syscall(SYS_close_range, 0u, static_cast<unsigned>(low - 1), 0u);
  if (high > low + 1)
    syscall(SYS_close_range, static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0u);
  syscall(SYS_close_range, static_cast<unsigned>(high + 1), ~0u, 0u);
  char c;
  syscall(SYS_read, a.gate, &c, 1);  // no handler can interrupt it: stop signals are held
  syscall(SYS_close, a.fd);
  return 0;
}

}  // namespace

int StartCloser(int fd) {
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) return -1;
  if (void* stack = MapStack(kCloserStack)) {
    // The arguments live in the helper's own mapping, which this process
    // never touches again.
    auto* a = static_cast<AsideClose*>(stack);
    *a = {fd, gate[0]};
    if (clone(CloseWhenLast, static_cast<char*>(stack) + kCloserStack, CLONE_VM | SIGCHLD, a) >=
        0) {
      close(gate[0]);
      return gate[1];
    }
    munmap(stack, kCloserStack);
  }
  close(gate[0]);
  close(gate[1]);
  return -1;
}

void CloseAside(int fd, int gate) {
  close(fd);
  if (gate >= 0) close(gate);  // the helper's copy is now the last
}
