#include "extractor.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "landlock.h"
#include "listener.h"
#include "output.h"
#include "seccomp.h"
#include "stops.h"

namespace {

uint64_t MonotonicMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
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
  rlimit fileSize, cpu;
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
  signal(SIGXCPU, SIG_DFL);
  sigprocmask(SIG_SETMASK, s.mask, nullptr);
  setrlimit(RLIMIT_FSIZE, &s.fileSize);
  setrlimit(RLIMIT_CPU, &s.cpu);
  if (s.nullFd >= 0) dup2(s.nullFd, 0);
  dup2(s.outFd, 1);
  dup2(s.outFd, 2);
  if (s.archiveFd >= 0 && s.archiveFd != 3) dup2(s.archiveFd, 3);
  if (s.archiveFd >= 0) fcntl(3, F_SETFD, 0);
  if (chdir(s.dir) == 0) {
    RestrictSelf(s.confinement);
    int listener = s.sock >= 0 ? InstallOpenFilter(s.filter) : -1;
    if (listener >= 0) {
      SendListener(s.sock, *s.message, listener);
      close(listener);
    }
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

const size_t kStartStack = 256 * 1024;

// An extractor between its start and its end.
struct Running {
  pid_t pid = -1;
  int out = -1;       // read end of its output
  int listener = -1;  // its paused opens, or -1
  int pidFd = -1;     // readable when it has ended, or -1
  int closer = -1;    // the inotify closer's gate, or -1
};

// Starts the extractor's process and waits for its exec. False when it
// could not be started (result says why).
bool Spawn(const std::string& program, const std::vector<std::string>& args, int tmpFd,
           const std::string& dir, const std::string& archive, int archiveFd,
           const sigset_t& openMask, const ExtractorBounds& bounds, Meter& meter, Running& run,
           ExtractorResult& result) {
  int out[2], sock[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  void* stack = MapStack(kStartStack);
  if (!stack) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock) != 0) sock[0] = sock[1] = -1;
  StartMeter(meter, tmpFd, dir);

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<sock_filter> filter = OpenFilter();
  FdMessage message;
  ExtractorStart start = {};
  start.program = program.c_str();
  start.argv = argv.data();
  start.dir = dir.c_str();
  start.parent = getpid();
  start.mask = &openMask;
  start.fileSize = {static_cast<rlim_t>(meter.byteLimit), static_cast<rlim_t>(meter.byteLimit)};
  // SIGXCPU at the bound, SIGKILL a second later for one that ignores it.
  start.cpu = {bounds.cpuSeconds, bounds.cpuSeconds + 1u};
  start.nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  start.outFd = out[1];
  start.archiveFd = archiveFd;
  start.confinement = Confinement(dir, archive, archiveFd, program);
  start.filter = {static_cast<unsigned short>(filter.size()), filter.data()};
  start.sock = sock[1];
  start.message = &message;
  // This process waits until the extractor's has made its exec.
  pid_t pid = clone(StartExtractor, static_cast<char*>(stack) + kStartStack,
                    CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  int cloneErrno = errno;
  munmap(stack, kStartStack);
  for (int fd : {out[1], sock[1], start.nullFd, start.confinement})
    if (fd >= 0) close(fd);
  if (pid < 0) {
    if (sock[0] >= 0) close(sock[0]);
    close(out[0]);
    close(meter.fd);
    meter.fd = -1;
    result.startErrno = cloneErrno;
    return false;
  }
  setpgid(pid, pid);  // either side may come first
  // What its process set before the exec, or a lower limit it inherited.
  meter.extractor = pid;
  meter.extractorLimit = meter.byteLimit;
  if (start.err != 0) {
    result.missing = true;
    result.startErrno = start.err;
  }
  run.pid = pid;
  run.out = out[0];
  run.listener = sock[0] >= 0 ? ReceiveListener(sock[0]) : -1;
  if (sock[0] >= 0) close(sock[0]);
  fcntl(run.out, F_SETFL, O_NONBLOCK);
  run.pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  run.closer = meter.fd >= 0 ? StartCloser(meter.fd) : -1;
  return true;
}

// The extractor's output, held while opens pause and passed on at most once
// a tick (or a bufferful): a line passed at every open would wake the door
// for every file, and the door's turns are taken from the extractor too.
struct Relay {
  static const size_t kChunk = 4096;
  std::string held;
  uint64_t passedAt = MonotonicMs();
  bool open = true;

  void Pass() {
    if (!held.empty()) ToolWrite(held);
    held.clear();
    passedAt = MonotonicMs();
  }
  // Takes in all the pipe holds.
  void Read(int fd) {
    char buf[kChunk];
    while (open) {
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        held.append(buf, static_cast<size_t>(got));
        // A pipe gives all it holds: a short read emptied it.
        if (static_cast<size_t>(got) < sizeof buf) break;
        continue;
      }
      if (got == 0) open = false;
      break;
    }
  }
};

// The memory pid holds (resident), from /proc; 0 when it cannot be read.
uint64_t ResidentBytes(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/statm";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  unsigned long long size = 0, resident = 0;
  if (sscanf(buf, "%llu %llu", &size, &resident) != 2) return 0;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Waits for the extractor's end, a stop signal, a passed unpack cap (true)
// or its memory bound (noted in result), relaying its output and answering
// its opens.
bool Watch(Running& run, const sigset_t& openMask, const ExtractorBounds& bounds, Meter& meter,
           ExtractorResult& result) {
  Relay relay;
  bool over = false;
  bool mayHaveEnded = true;           // its pidfd says when; without one, every pass asks
  uint64_t memoryAt = MonotonicMs();  // when its memory was looked at last
  for (;;) {
    siginfo_t info = {};
    // Seen, not yet reaped: the group can still be killed by its number.
    if (mayHaveEnded &&
        waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == run.pid)
      break;
    if (StopSignal()) break;
    // While opens pause, each of them is when the count must be right: the
    // output and the watch are read then and on a short tick, since waking
    // for every line and every event takes turns from the extractor.
    bool paced = run.listener >= 0;
    pollfd p[4];
    nfds_t n = 0;
    if (relay.open && !paced) p[n++] = {run.out, POLLIN, 0};
    if (meter.fd >= 0 && !paced) p[n++] = {meter.fd, POLLIN, 0};
    nfds_t end = n;
    if (run.pidFd >= 0) p[n++] = {run.pidFd, POLLIN, 0};
    nfds_t opens = n;
    if (run.listener >= 0) p[n++] = {run.listener, POLLIN, 0};
    // The tick also looks at the memory it holds, and without a pidfd for
    // its end.
    timespec tick = {0, (paced ? 10 : 20) * 1000 * 1000};
    if (ppoll(p, n, &tick, &openMask) < 0 && errno != EINTR) break;
    if (MonotonicMs() - memoryAt >= 20) {
      memoryAt = MonotonicMs();
      if (ResidentBytes(run.pid) > bounds.memory) {
        result.bound = Bound::Memory;
        break;
      }
    }
    mayHaveEnded = run.pidFd < 0 || p[end].revents != 0;
    if (run.listener >= 0 && (p[opens].revents & POLLIN) && !AnswerOpen(run.listener, meter)) {
      over = true;
      break;
    }
    if (run.listener >= 0 && (p[opens].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      close(run.listener);
      run.listener = -1;
    }
    relay.Read(run.out);
    if (!paced || relay.held.size() >= Relay::kChunk || MonotonicMs() - relay.passedAt >= 10)
      relay.Pass();
    if (meter.fd >= 0) {
      meter.Drain();
      if (meter.Over()) {
        over = true;
        break;
      }
      LimitFileSize(run.pid, meter);
    }
  }
  relay.Pass();
  return over;
}

// Ends what is left of the extractor's group, reaps it and passes on the
// last of its output (none after a passed limit); the final count is taken
// from the directory itself.
ExtractorResult Finish(Running& run, bool over, const ExtractorBounds& bounds, Meter& meter,
                       ExtractorResult result) {
  kill(-run.pid, SIGKILL);
  int status = 0;
  rusage use = {};
  while (wait4(run.pid, &status, 0, &use) < 0 && errno == EINTR) {
  }
  char buf[Relay::kChunk];
  for (;;) {
    ssize_t got = read(run.out, buf, sizeof buf);
    if (got <= 0) break;
    if (!over) ToolWrite(buf, static_cast<size_t>(got));
  }
  close(run.out);
  if (run.pidFd >= 0) close(run.pidFd);
  if (run.listener >= 0) close(run.listener);
  if (meter.fd >= 0) CloseAside(meter.fd, run.closer);
  meter.fd = -1;
  meter.Rescan();
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.code = 128 + WTERMSIG(status);
  result.killed = WIFSIGNALED(status);
  // The kernel's bound: SIGXCPU, or SIGKILL for one that went on after it.
  if (WIFSIGNALED(status) && result.bound == Bound::None &&
      (WTERMSIG(status) == SIGXCPU ||
       (WTERMSIG(status) == SIGKILL &&
        use.ru_utime.tv_sec + use.ru_stime.tv_sec >= static_cast<time_t>(bounds.cpuSeconds))))
    result.bound = Bound::Cpu;
  // An extractor that met the limit and failed was stopped by it, whether
  // it died of SIGXFSZ or took the refused write as an error.
  bool stopped = (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) ||
                 (meter.total >= meter.byteLimit && result.code != 0);
  result.ended = result.bound != Bound::None       ? Ended::Exited
                 : over || meter.Over() || stopped ? Ended::OverLimit
                 : StopSignal()                    ? Ended::Signal
                                                   : Ended::Exited;
  return result;
}

}  // namespace

ExtractorResult RunExtractor(const std::vector<std::string>& args, int tmpFd,
                             const std::string& dir, const std::string& archive, int archiveFd,
                             const sigset_t& openMask, const ExtractorBounds& bounds,
                             Meter& meter) {
  ExtractorResult result;
  std::string program;
  if (int err = FindOnPath(args[0], dir, program)) {
    result.missing = true;
    result.startErrno = err;
    result.code = 127;
    return result;
  }
  Running run;
  if (!Spawn(program, args, tmpFd, dir, archive, archiveFd, openMask, bounds, meter, run, result))
    return result;
  bool over = Watch(run, openMask, bounds, meter, result);
  return Finish(run, over, bounds, meter, result);
}
