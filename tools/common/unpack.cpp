#include "unpack.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

std::vector<std::string> Entries(int dirFd) {
  std::vector<std::string> names;
  int fd = dup(dirFd);
  if (fd < 0) return names;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return names;
  }
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
  }
  closedir(d);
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

struct MoveState {
  const ArchiverJob* job;
  int target;
  int moved = 0;
};

void MoveFiles(int dirFd, int depth, MoveState& ms) {
  std::vector<std::string> files;
  for (const auto& name : Entries(dirFd)) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Deeper files first, so a name at the archive's top level wins.
      if (depth >= 64) continue;
      int sub = OpenSubdir(dirFd, name);
      if (sub >= 0) {
        MoveFiles(sub, depth + 1, ms);
        close(sub);
      }
    } else {
      files.push_back(name);
    }
  }
  for (const auto& name : files) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string clean = CleanFileName(name);
    // Only plain files with one link: no symbolic or hard links, no devices.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      Say(*ms.job, "skipped " + clean + " (not a regular file)");
      continue;
    }
    fchmodat(dirFd, name.c_str(), (st.st_mode & 0666) | 0600, 0);
    Placed p = PlaceEntry(dirFd, name.c_str(), ms.target, clean);
    if (p == Placed::CrossDevice) p = CopyEntry(dirFd, name.c_str(), st, ms.target, clean);
    if (p == Placed::Done) {
      ++ms.moved;
    } else if (p == Placed::NotRegular) {
      Say(*ms.job, "not replaced: " + clean + " (not a regular file in the target)");
    } else {
      Say(*ms.job, "cannot write " + clean + ": " + strerror(errno));
    }
  }
}

// In the extractor's process, before exec: where the kernel allows it, the
// extractor may change files only below its own directory, so even links it
// makes itself cannot carry a write outside. Without support it runs as is.
void ConfineWritesTo(const std::string& dir) {
#if defined(LANDLOCK_CREATE_RULESET_VERSION) && defined(SYS_landlock_create_ruleset)
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return;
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
  if (rs < 0) return;
  landlock_path_beneath_attr beneath = {};
  beneath.allowed_access = access;
  beneath.parent_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (beneath.parent_fd >= 0 &&
      syscall(SYS_landlock_add_rule, rs, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0 &&
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
    syscall(SYS_landlock_restrict_self, rs, 0);
  }
  if (beneath.parent_fd >= 0) close(beneath.parent_fd);
  close(rs);
#else
  (void)dir;
#endif
}

// Runs one extractor in dir with its output passed on through ToolWrite.
// Returns its exit status (128 + signal when killed); missing is set when the
// program could not be started at all.
int RunExtractor(const std::vector<std::string>& args, const std::string& dir, int archiveFd,
                 const sigset_t& openMask, bool& missing, int& startErrno) {
  missing = false;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return 1;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return 1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    for (int s : kStopSignals) signal(s, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &openMask, nullptr);
    int nul = open("/dev/null", O_RDONLY);
    if (nul >= 0) dup2(nul, 0);
    if (nul > 3) close(nul);
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (archiveFd >= 0 && archiveFd != 3) dup2(archiveFd, 3);
    if (archiveFd >= 0) fcntl(3, F_SETFD, 0);
    int e = 0;
    if (chdir(dir.c_str()) == 0) {
      ConfineWritesTo(dir);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
    }
    e = errno;
    ssize_t w = write(err[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    startErrno = errno;
    return 1;
  }
  int e = 0;
  ssize_t r;
  do r = read(err[0], &e, sizeof e);
  while (r < 0 && errno == EINTR);
  close(err[0]);
  if (r == static_cast<ssize_t>(sizeof e)) {
    missing = true;
    startErrno = e;
  }
  char buf[4096];
  while (!missing && !gSignal) {
    pollfd p = {out[0], POLLIN, 0};
    int n = ppoll(&p, 1, nullptr, &openMask);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    ssize_t got = read(out[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    ToolWrite(buf, static_cast<size_t>(got));
  }
  if (gSignal) kill(pid, SIGKILL);
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

std::string TempBase() {
  const char* t = getenv("TMPDIR");
  if (t && t[0] == '/') return t;
  return "/tmp";
}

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

  std::string tmp = TempBase() + "/zipglass-unpack-XXXXXX";
  if (!mkdtemp(tmp.data())) {
    Say(job, "cannot make a temporary directory in " + TempBase() + ": " + strerror(errno));
    close(archiveFd);
    close(targetFd);
    sigprocmask(SIG_SETMASK, &openMask, nullptr);
    return 1;
  }

  int code = 127;
  bool started = false;
  std::string tried;
  for (const auto& ex : job.extractors) {
    std::vector<std::string> args;
    for (const auto& a : ex.argv)
      args.push_back(a == "{A}" ? archive : a == "{FD}" ? "/dev/fd/3" : a);
    bool missing = false;
    int startErrno = 0;
    code = RunExtractor(args, tmp, archiveFd, openMask, missing, startErrno);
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

  if (started && !gSignal) {
    int tmpFd = open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (tmpFd >= 0) {
      MoveState ms{&job, targetFd};
      MoveFiles(tmpFd, 0, ms);
      close(tmpFd);
    }
    if (code != 0)
      Say(job, "the extractor reported an error (exit code " + std::to_string(code) + ")");
  } else if (!started && code == 127) {
    Say(job, "no extractor installed (tried " + tried + ")");
  }

  size_t slash = tmp.rfind('/');
  int baseFd = open(tmp.substr(0, slash ? slash : 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd >= 0) {
    RemoveTree(baseFd, tmp.substr(slash + 1));
    close(baseFd);
  }
  close(targetFd);

  sigprocmask(SIG_SETMASK, &openMask, nullptr);
  if (gSignal) return 128 + gSignal;
  return code;
}
