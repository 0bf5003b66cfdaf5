#include "unpack.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "dosname.h"
#include "host/dospath.h"

#if __has_include(<linux/landlock.h>)
#include <linux/landlock.h>
#endif

namespace {

volatile sig_atomic_t gSignal = 0;
void OnSignal(int sig) { gSignal = sig; }

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool gLastWasCr = false;

std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

void Say(const ArchiverJob& job, const std::string& msg) {
  ToolWrite(std::string(job.toolName) + ": " + msg + "\n");
}

// "-o", "/WA", "/m", "/R" are switches; a host path such as "/srv/x.zip" is
// not (a slash switch is one to three letters and names nothing on the host).
bool IsSwitch(const std::string& a) {
  if (a.size() >= 2 && a[0] == '-') return true;
  if (a.size() < 2 || a.size() > 4 || a[0] != '/') return false;
  for (size_t i = 1; i < a.size(); ++i)
    if (!isalnum(static_cast<unsigned char>(a[i]))) return false;
  struct stat st;
  return lstat(a.c_str(), &st) != 0;
}

// The names in a directory, read straight from dirFd: a run reads its
// directories several times, and a stream over a copy of the descriptor
// costs several calls more each time.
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
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Opens a subdirectory without following a link; makes it searchable first,
// since an archive may carry directories without permissions.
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
};

// The regular files the extractor left, the archive's top level first and
// each level in name order, so the plainest DOS names go to the top.
std::vector<Member> CollectMembers(int tmpFd, const ArchiverJob& job) {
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
        Say(job, "skipped " + CleanFileName(name) + " (not a regular file)");
      }
    }
    close(fd);
  }
  return files;
}

// Moves every member into the target under its DOS name; the names are
// distinct, so no member replaces another.
void MoveFiles(int tmpFd, int targetFd, const ArchiverJob& job) {
  std::vector<Member> files = CollectMembers(tmpFd, job);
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
      Say(job, "not replaced: " + dos + " (not a regular file in the target)");
    else if (p != Placed::Done)
      Say(job, "cannot write " + dos + ": " + strerror(errno));
  }
}

// Where the kernel allows it, the extractor may change files only below its
// own directory, so even links it makes itself cannot carry a write outside.
// The rules are made here; the extractor's process takes them on just before
// its exec. -1 without support: the extractor then runs as is.
int WriteConfinement(const std::string& dir) {
#if defined(LANDLOCK_CREATE_RULESET_VERSION) && defined(SYS_landlock_create_ruleset)
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return -1;
  uint64_t access = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                    LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                    LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                    LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
  if (abi >= 2) access |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  if (abi >= 3) access |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  landlock_ruleset_attr attr = {};
  attr.handled_access_fs = access;
  int rs = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (rs < 0) return -1;
  landlock_path_beneath_attr beneath = {};
  beneath.allowed_access = access;
  beneath.parent_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  bool ruled = beneath.parent_fd >= 0 &&
               syscall(SYS_landlock_add_rule, rs, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
  if (beneath.parent_fd >= 0) close(beneath.parent_fd);
  if (!ruled) {
    close(rs);
    return -1;
  }
  return rs;
#else
  (void)dir;
  return -1;
#endif
}

// Watches what an extractor writes into its directory: every entry and its
// size, kept up to date from inotify events, so a run that passes the limits
// is stopped while it writes rather than after.
struct Meter {
  uint64_t byteLimit = 0;
  size_t entryLimit = 0;
  int fd = -1;  // inotify; -1: sizes are read only when asked
  int tmpFd = -1;
  std::string root;  // the directory's path, for the watches
  std::unordered_map<int, std::string> dirOfWatch;
  std::unordered_map<std::string, uint64_t> sizes;  // every entry below the directory
  uint64_t total = 0;
  std::string last;  // the entry written last
  bool watchFailed = false;
  // The file-size limit the extractor's own process has: only this process
  // lowers it, so it is known without asking.
  pid_t extractor = -1;
  uint64_t extractorLimit = 0;

  bool Over() const { return total > byteLimit || sizes.size() > entryLimit || watchFailed; }

  void Set(const std::string& path, uint64_t size) {
    uint64_t& held = sizes[path];
    total = total - held + size;
    held = size;
  }
  void Forget(const std::string& path) {
    auto it = sizes.find(path);
    if (it == sizes.end()) return;
    total -= it->second;
    sizes.erase(it);
  }

  // Takes in path (a new or changed entry). A directory is watched and, the
  // first time or when asked, read, since the extractor may have filled it
  // before the watch was set.
  void Look(const std::string& path, bool reread = false, int depth = 0) {
    struct stat st;
    if (fstatat(tmpFd, path.empty() ? "." : path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Forget(path);
      return;
    }
    if (!path.empty()) Set(path, S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0);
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

  void Rescan() {
    sizes.clear();
    total = 0;
    Look("", true);
  }

  // Takes in the events waiting.
  void Drain() {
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
};

// The extractor may make no file larger than what is left of the limit plus
// what the file it writes already holds; the kernel then stops the write
// that would pass it.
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

// One byte with room for one descriptor: how the extractor's listener
// reaches the stand-in.
struct FdMessage {
  char byte = 0;
  iovec iov = {&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg = {};
  FdMessage() {
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
};

// Every open the extractor makes that could write waits until this process
// has counted what the files already hold and lowered the extractor's
// file-size limit to what is left. An extractor writes one file after
// another, so none of them can then carry the directory past the limit. The
// filter that pauses them; empty without kernel support, and the inotify
// watch alone keeps count.
std::vector<sock_filter> OpenFilter() {
  std::vector<sock_filter> f;
#if defined(SECCOMP_FILTER_FLAG_NEW_LISTENER) && defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE) && \
    (defined(__x86_64__) || defined(__aarch64__))
  // Only opens that can write or create pause: the extractor's reads (the
  // loader's libraries, the archive) go on at once. openat2 and creat cannot
  // be told apart by their flags here, so they always pause.
  struct Open {
    uint32_t nr;
    int flagsArg;  // -1: always pauses
  };
#if defined(__x86_64__)
  const uint32_t arch = AUDIT_ARCH_X86_64;
  const Open opens[] = {{__NR_openat, 2}, {__NR_open, 1}, {__NR_creat, -1}, {__NR_openat2, -1}};
#else
  const uint32_t arch = AUDIT_ARCH_AARCH64;
  const Open opens[] = {{__NR_openat, 2}, {__NR_openat2, -1}};
#endif
  const uint32_t writes = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
  const size_t n = sizeof opens / sizeof opens[0];
  // Layout: header (4), one test per call, allow, then a flags test for
  // argument 1 and one for argument 2 (2 each), allow, pause.
  const size_t arg1 = 4 + n + 1, arg2 = arg1 + 2, allow = arg2 + 2, pause = allow + 1;
  auto ahead = [](size_t from, size_t to) { return static_cast<uint8_t>(to - from - 1); };
  auto argWord = [](int k) { return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * k); };
  f = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (size_t i = 0; i < n; ++i) {
    size_t to = opens[i].flagsArg == 1 ? arg1 : opens[i].flagsArg == 2 ? arg2 : pause;
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, opens[i].nr, ahead(f.size(), to), 0));
  }
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  for (int k = 1; k <= 2; ++k) {
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argWord(k)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, writes, ahead(f.size(), pause),
                         ahead(f.size(), allow)));
  }
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
#endif
  return f;
}

#if defined(SECCOMP_IOW) && !defined(SECCOMP_IOCTL_NOTIF_SET_FLAGS)
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#define SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP (1UL << 0)
#endif

// The listener the extractor's process sent before its exec, or -1.
int ReceiveListener(int sock) {
  FdMessage m;
  if (recvmsg(sock, &m.msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) return -1;
  cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
  if (!c || c->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  memcpy(&fd, CMSG_DATA(c), sizeof fd);
#ifdef SECCOMP_IOCTL_NOTIF_SET_FLAGS
  // A paused open goes from the extractor to this process and back: each
  // side wakes the other on the processor it runs on, rather than waiting
  // for another one to be woken. Older kernels refuse; the opens still pause.
  ioctl(fd, SECCOMP_IOCTL_NOTIF_SET_FLAGS, SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP);
#endif
  return fd;
}

// One paused open: count, lower the limit, let it go on. False when the
// count is already past a limit (the open is then never let go).
bool AnswerOpen(int listener, Meter& meter) {
#if defined(SECCOMP_IOCTL_NOTIF_RECV) && defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE)
  seccomp_notif req = {};
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req) != 0) return true;
  meter.Drain();
  if (meter.Over()) return false;
  uint64_t left = meter.total < meter.byteLimit ? meter.byteLimit - meter.total : 0;
  LowerFileSize(static_cast<pid_t>(req.pid), left, meter);
  seccomp_notif_resp resp = {};
  resp.id = req.id;
  resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
#else
  (void)listener;
  (void)meter;
#endif
  return true;
}

enum class Ended { Exited, Signal, OverLimit };

uint64_t MonotonicMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// The stack of a process that shares this one's memory (no copy of it is
// made): the extractor's until its exec, the closer's for its whole life.
// Such a process only makes calls, since its thread-local data (errno) is
// this process's.
void* MapStack(size_t size) {
  void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  return stack == MAP_FAILED ? nullptr : stack;
}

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

// Closing an inotify instance that had watches waits in the kernel until
// they have retired, for as long as the whole system's use of inotify makes
// it (up to tens of milliseconds). A process of a moment, which no one waits
// for, makes that last close once this process has dropped its own copy.
// It is started while the extractor runs, so its start costs the end
// nothing. Returns its gate (closing it lets the helper go on), or -1 when
// there is no helper and the close is made here. The helper's stack stays
// mapped until both have ended.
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

// What the extractor's process does between its start and its exec, with
// everything it needs made ready here: it borrows this process's memory
// until the exec, so it only makes calls and writes nothing but the
// listener's number into message and, when it fails, err.
struct ExtractorStart {
  const char* program;  // the path found on PATH
  char* const* argv;
  const char* dir;
  pid_t parent;
  const sigset_t* mask;
  rlimit fileSize;
  int nullFd, outFd, archiveFd;
  int confinement;    // Landlock rules, or -1
  sock_fprog filter;  // no instructions: opens do not pause
  int sock;           // where the listener goes, or -1
  FdMessage* message;
  int err = 0;  // the errno of a start that failed before the exec
};

__attribute__((no_sanitize_address)) int StartExtractor(void* arg) {
  ExtractorStart& s = *static_cast<ExtractorStart*>(arg);
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != s.parent) return 127;
  for (int sig : kStopSignals) signal(sig, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  sigprocmask(SIG_SETMASK, s.mask, nullptr);
  setrlimit(RLIMIT_FSIZE, &s.fileSize);
  if (s.nullFd >= 0) dup2(s.nullFd, 0);
  dup2(s.outFd, 1);
  dup2(s.outFd, 2);
  if (s.archiveFd >= 0 && s.archiveFd != 3) dup2(s.archiveFd, 3);
  if (s.archiveFd >= 0) fcntl(3, F_SETFD, 0);
  if (chdir(s.dir) == 0) {
#ifdef SYS_landlock_restrict_self
    if (s.confinement >= 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
      syscall(SYS_landlock_restrict_self, s.confinement, 0);
#endif
#ifdef SECCOMP_FILTER_FLAG_NEW_LISTENER
    if (s.filter.len > 0 && s.sock >= 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
      int listener = static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                              SECCOMP_FILTER_FLAG_NEW_LISTENER, &s.filter));
      if (listener >= 0) {
        memcpy(CMSG_DATA(CMSG_FIRSTHDR(&s.message->msg)), &listener, sizeof listener);
        sendmsg(s.sock, &s.message->msg, MSG_NOSIGNAL);
        close(listener);
      }
    }
#endif
    execv(s.program, s.argv);
  }
  s.err = errno;
  return 127;
}

// The file execvp would start for name, found once here: the extractor's
// process then makes one exec rather than one per PATH entry. Relative
// entries (and empty ones, the current directory) are taken from dir, where
// that process makes its exec. 0 and the path, or the errno execvp would
// have ended with.
int FindOnPath(const std::string& name, const std::string& dir, std::string& found) {
  if (name.find('/') != std::string::npos) {
    found = name;
    return 0;
  }
  const char* env = getenv("PATH");
  std::string_view path = env ? env : "/bin:/usr/bin";  // execvp's own default
  int err = ENOENT;
  for (size_t i = 0; i <= path.size();) {
    size_t j = std::min(path.find(':', i), path.size());
    std::string entry(path.substr(i, j - i));
    i = j + 1;
    if (entry.empty() || entry[0] != '/') entry = dir + (entry.empty() ? "" : "/" + entry);
    std::string candidate = entry + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) != 0) continue;
    // A file there that cannot be run is passed over, as execvp does, but
    // it decides the error when nothing else is found.
    if (!S_ISREG(st.st_mode) || access(candidate.c_str(), X_OK) != 0) {
      err = EACCES;
      continue;
    }
    found = candidate;
    return 0;
  }
  return err;
}

// Runs one extractor in dir, in a process group of its own that dies with
// this process, with its output passed on through ToolWrite. code is its
// exit status (128 + signal when killed); missing is set when the program
// could not be started at all.
Ended RunExtractor(const std::vector<std::string>& args, int tmpFd, const std::string& dir,
                   int archiveFd, const sigset_t& openMask, Meter& meter, int& code, bool& missing,
                   int& startErrno) {
  missing = false;
  code = 1;
  std::string program;
  if (int err = FindOnPath(args[0], dir, program)) {
    missing = true;
    startErrno = err;
    code = 127;
    return Ended::Exited;
  }
  int out[2], sock[2];
  if (pipe2(out, O_CLOEXEC) != 0) return Ended::Exited;
  const size_t stackSize = 256 * 1024;
  void* stack = MapStack(stackSize);
  if (!stack) {
    close(out[0]);
    close(out[1]);
    return Ended::Exited;
  }
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock) != 0) sock[0] = sock[1] = -1;
  meter.tmpFd = tmpFd;
  meter.root = dir;
  meter.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  meter.dirOfWatch.clear();
  meter.Rescan();

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<sock_filter> filter = OpenFilter();
  FdMessage message;
  cmsghdr* c = CMSG_FIRSTHDR(&message.msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  ExtractorStart start = {};
  start.program = program.c_str();
  start.argv = argv.data();
  start.dir = dir.c_str();
  start.parent = getpid();
  start.mask = &openMask;
  start.fileSize = {static_cast<rlim_t>(meter.byteLimit), static_cast<rlim_t>(meter.byteLimit)};
  start.nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  start.outFd = out[1];
  start.archiveFd = archiveFd;
  start.confinement = WriteConfinement(dir);
  start.filter = {static_cast<unsigned short>(filter.size()), filter.data()};
  start.sock = sock[1];
  start.message = &message;
  // This process waits until the extractor's has made its exec.
  pid_t pid = clone(StartExtractor, static_cast<char*>(stack) + stackSize,
                    CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  int cloneErrno = errno;
  munmap(stack, stackSize);
  for (int fd : {out[1], sock[1], start.nullFd, start.confinement})
    if (fd >= 0) close(fd);
  if (pid < 0) {
    if (sock[0] >= 0) close(sock[0]);
    close(out[0]);
    close(meter.fd);
    meter.fd = -1;
    startErrno = cloneErrno;
    return Ended::Exited;
  }
  setpgid(pid, pid);  // either side may come first
  // What its process set before the exec, or a lower limit it inherited.
  meter.extractor = pid;
  meter.extractorLimit = meter.byteLimit;
  if (start.err != 0) {
    missing = true;
    startErrno = start.err;
  }
  int listener = sock[0] >= 0 ? ReceiveListener(sock[0]) : -1;
  if (sock[0] >= 0) close(sock[0]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int closer = meter.fd >= 0 ? StartCloser(meter.fd) : -1;
  bool outOpen = true, over = false;
  char buf[4096];
  // While opens pause, the output is passed on at most once a tick (or a
  // bufferful): a line passed at every open would wake the door for every
  // file, and the door's turns are taken from the extractor too.
  std::string held;
  uint64_t passedAt = MonotonicMs();
  auto pass = [&] {
    if (!held.empty()) ToolWrite(held);
    held.clear();
    passedAt = MonotonicMs();
  };
  bool mayHaveEnded = true;  // its pidfd says when; without one, every pass asks
  for (;;) {
    siginfo_t info = {};
    // Seen, not yet reaped: the group can still be killed by its number.
    if (mayHaveEnded &&
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      break;
    if (gSignal) break;
    // While opens pause, each of them is when the count must be right: the
    // output and the watch are read then and on a short tick, since waking
    // for every line and every event takes turns from the extractor.
    bool paced = listener >= 0;
    pollfd p[4];
    nfds_t n = 0;
    if (outOpen && !paced) p[n++] = {out[0], POLLIN, 0};
    if (meter.fd >= 0 && !paced) p[n++] = {meter.fd, POLLIN, 0};
    nfds_t end = n;
    if (pidFd >= 0) p[n++] = {pidFd, POLLIN, 0};
    nfds_t opens = n;
    if (listener >= 0) p[n++] = {listener, POLLIN, 0};
    // Without a pidfd the end is looked for on the tick too.
    timespec tick = {0, (paced ? 10 : 20) * 1000 * 1000};
    bool ticks = paced || pidFd < 0;
    if (ppoll(p, n, ticks ? &tick : nullptr, &openMask) < 0 && errno != EINTR) break;
    mayHaveEnded = pidFd < 0 || p[end].revents != 0;
    if (listener >= 0 && (p[opens].revents & POLLIN) && !AnswerOpen(listener, meter)) {
      over = true;
      break;
    }
    if (listener >= 0 && (p[opens].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      close(listener);
      listener = -1;
    }
    for (;;) {
      ssize_t got = outOpen ? read(out[0], buf, sizeof buf) : -1;
      if (got > 0) {
        held.append(buf, static_cast<size_t>(got));
        // A pipe gives all it holds: a short read emptied it.
        if (static_cast<size_t>(got) < sizeof buf) break;
        continue;
      }
      if (got == 0) outOpen = false;
      break;
    }
    if (!paced || held.size() >= sizeof buf || MonotonicMs() - passedAt >= 10) pass();
    if (meter.fd >= 0) {
      meter.Drain();
      if (meter.Over()) {
        over = true;
        break;
      }
      LimitFileSize(pid, meter);
    }
  }
  pass();
  // Whatever the group still runs goes with the extractor.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (outOpen) {
    ssize_t got = read(out[0], buf, sizeof buf);
    if (got <= 0) break;
    if (!over) ToolWrite(buf, static_cast<size_t>(got));
  }
  close(out[0]);
  if (pidFd >= 0) close(pidFd);
  if (listener >= 0) close(listener);
  if (meter.fd >= 0) CloseAside(meter.fd, closer);
  meter.fd = -1;
  // The final count is taken from the directory itself.
  meter.Rescan();
  if (WIFEXITED(status)) code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
  // An extractor that met the limit and failed was stopped by it, whether
  // it died of SIGXFSZ or took the refused write as an error.
  bool stopped = (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) ||
                 (meter.total >= meter.byteLimit && code != 0);
  if (over || meter.Over() || stopped) return Ended::OverLimit;
  return gSignal ? Ended::Signal : Ended::Exited;
}

std::string TempBase() {
  const char* t = getenv("TMPDIR");
  if (t && t[0] == '/') return t;
  return "/tmp";
}

// The stand-ins' temporary directories live in one directory of the user's
// own below $TMPDIR, so looking for orphans reads only ours, however full
// the shared directory is.
std::string UserTempDir() { return TempBase() + "/zipglass-unpack-" + std::to_string(geteuid()); }

// Opens the user's directory, making it if need be. Only a real directory
// (never a link) that belongs to this user and that no one else may enter
// is used. -1 with a reason otherwise.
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

// The most the stand-ins unpack in one run: ZIPGLASS_UNPACK_LIMIT_MB
// mebibytes (256 unless set), and 10,000 entries.
uint64_t UnpackByteLimit(const ArchiverJob& job) {
  const uint64_t kDefault = 256;
  const char* v = getenv("ZIPGLASS_UNPACK_LIMIT_MB");
  if (!v || !*v) return kDefault << 20;
  char* end = nullptr;
  errno = 0;
  unsigned long long mb = strtoull(v, &end, 10);
  if (errno || *end || mb == 0 || mb > (1ull << 30) || v[0] == '-') {
    Say(job, std::string("ZIPGLASS_UNPACK_LIMIT_MB is not a number of megabytes: ") + v +
                 "; the limit stays at " + std::to_string(kDefault) + " MB");
    return kDefault << 20;
  }
  return static_cast<uint64_t>(mb) << 20;
}
const size_t kEntryLimit = 10000;

}  // namespace

std::string CleanFileName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    bool bad = c < 0x20 || c == 0x7F || strchr("\"*/:<>?\\|", c) != nullptr;
    out += bad ? '_' : static_cast<char>(c);
  }
  // DOS drops trailing blanks from a name, so such a file could never be
  // opened again by its listed name.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) out = "_";
  return out;
}

void ToolWrite(const char* data, size_t len) {
  std::string out;
  out.reserve(len + 16);
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\n' && !gLastWasCr) out += '\r';
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') c = '_';
    if (c == 0x7F) c = '_';
    out += static_cast<char>(c);
    gLastWasCr = c == '\r';
  }
  for (size_t off = 0; off < out.size();) {
    ssize_t w = write(1, out.data() + off, out.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
}

void ToolWrite(const std::string& text) { ToolWrite(text.data(), text.size()); }

int RunArchiver(const ArchiverJob& job, int argc, char** argv) {
  // Keep 0..2 taken, so no descriptor of ours lands where the extractor's
  // standard streams go.
  for (int fd = open("/dev/null", O_RDWR); fd >= 0; fd = open("/dev/null", O_RDWR)) {
    if (fd > 2) {
      close(fd);
      break;
    }
  }
  std::vector<std::string> positional;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.empty() || IsSwitch(a)) continue;
    positional.push_back(a);
  }
  if (!job.commands.empty()) {
    if (positional.empty() || std::find(job.commands.begin(), job.commands.end(),
                                        Upper(positional[0])) == job.commands.end()) {
      Say(job, "only extracting is supported");
      return 1;
    }
    positional.erase(positional.begin());
  }
  if (positional.empty()) {
    Say(job, "no archive named");
    return 1;
  }
  if (positional.size() < 2) {
    Say(job, "no target directory named");
    return 1;
  }
  // The door's command lines hold the archive and the target and, for ARJ,
  // "*.*". Any other word means a name that held a blank: it is not
  // guessed at, so no word can move the target elsewhere.
  for (size_t i = 2; i < positional.size(); ++i) {
    if (!(job.takesWildcard && positional[i] == "*.*")) {
      Say(job, "unexpected word on the command line: " + positional[i]);
      return 1;
    }
  }

  std::string archive, target;
  struct stat st;
  if (ResolveDosPath(positional[0], archive) != 0 || lstat(archive.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    Say(job, "archive not found: " + positional[0]);
    return 1;
  }
  std::string targetDos = positional[1];
  int targetFd = -1;
  if (ResolveDosPath(targetDos, target) == 0)
    targetFd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (targetFd < 0) {
    Say(job, "target directory not found: " + targetDos);
    return 1;
  }
  int archiveFd = open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (archiveFd < 0) {
    Say(job, "cannot open " + positional[0] + ": " + strerror(errno));
    close(targetFd);
    return 1;
  }

  // Stop signals are held except while waiting for the extractor, so the
  // temporary directory is always removed.
  sigset_t stops, openMask;
  sigemptyset(&stops);
  for (int s : kStopSignals) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &openMask);
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
  // Whoever reads our output may be gone (the door ended): the files are
  // still moved and the temporary directory still removed.
  signal(SIGPIPE, SIG_IGN);

  std::string why, leaf;
  int userFd = OpenUserTempDir(why);
  if (userFd >= 0) {
    RemoveOrphans(userFd);
    leaf = MakeRunDir(userFd);
  }
  if (leaf.empty()) {
    Say(job, "cannot make a temporary directory in " + UserTempDir() + ": " +
                 (userFd < 0 ? why : strerror(errno)));
    if (userFd >= 0) close(userFd);
    close(archiveFd);
    close(targetFd);
    sigprocmask(SIG_SETMASK, &openMask, nullptr);
    return 1;
  }
  Meter meter;
  meter.byteLimit = UnpackByteLimit(job);
  meter.entryLimit = kEntryLimit;
  std::string tmp = UserTempDir() + "/" + leaf;
  int tmpFd = openat(userFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int code = 127;
  bool started = false;
  Ended ended = Ended::Exited;
  std::string tried;
  for (const auto& ex : job.extractors) {
    std::vector<std::string> args;
    for (const auto& a : ex.argv)
      args.push_back(a == "{A}" ? archive : a == "{FD}" ? "/dev/fd/3" : a);
    bool missing = false;
    int startErrno = 0;
    ended = RunExtractor(args, tmpFd, tmp, archiveFd, openMask, meter, code, missing, startErrno);
    if (!missing) {
      started = true;
      break;
    }
    tried += (tried.empty() ? "" : ", ") + args[0];
    if (startErrno != ENOENT) {
      Say(job, "cannot run " + args[0] + ": " + strerror(startErrno));
      code = 126;
      break;
    }
  }
  close(archiveFd);

  if (started && ended == Ended::OverLimit) {
    // Nothing of a run that passed a limit is kept.
    Say(job, meter.watchFailed ? "cannot watch the unpacked files; nothing was unpacked"
             : meter.sizes.size() > meter.entryLimit
                 ? "the archive holds more than " + std::to_string(meter.entryLimit) +
                       " files; nothing was unpacked"
                 : "the archive unpacks to more than " + std::to_string(meter.byteLimit >> 20) +
                       " MB; nothing was unpacked");
    code = 3;
  } else if (started && !gSignal) {
    if (tmpFd >= 0) MoveFiles(tmpFd, targetFd, job);
    if (code != 0)
      Say(job, "the extractor reported an error (exit code " + std::to_string(code) + ")");
  } else if (!started && code == 127) {
    Say(job, "no extractor installed (tried " + tried + ")");
  }

  if (tmpFd >= 0) close(tmpFd);
  RemoveTree(userFd, leaf);
  close(userFd);
  close(targetFd);

  sigprocmask(SIG_SETMASK, &openMask, nullptr);
  if (gSignal) return 128 + gSignal;
  return code;
}
