#include "host/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/dospath.h"

std::string LastExecHostPath;
std::vector<std::string> LastExecArgs;
int LastExecExitCode = -1;

namespace {

// The program DosExec is waiting for. A captured one leads its own process
// group, whose number is its pid.
struct RunningChild {
  pid_t pid = -1;
  bool ownGroup = false;
  bool reaped = false;
  int status = 0;
};
RunningChild running;

uint16_t DosCodeOf(int err) {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case ENOEXEC:
      return 11;
    default:
      return 8;
  }
}

// 0 and the host path of a program that can be run, else the DOS code.
uint16_t FindProgram(std::string_view programPath, std::string& host) {
  if (programPath.find_first_not_of(' ') == std::string_view::npos) return 2;
  if (ResolveDosPath(programPath, host) != 0) return 3;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return errno == ENOENT ? 2 : 3;
  if (!S_ISREG(st.st_mode) || access(host.c_str(), X_OK) != 0) return 5;
  return 0;
}

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Collects the running child's status when it has ended (or waits for it).
bool Reap(bool block) {
  if (running.reaped) return true;
  for (;;) {
    pid_t w = waitpid(running.pid, &running.status, block ? 0 : WNOHANG);
    if (w == running.pid) return running.reaped = true;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return running.reaped = true;  // not ours to wait for any more
    return false;
  }
}

// Whether no process of target (a pid, or a group as -pgid) is left, within ms.
bool GoneWithin(pid_t target, uint32_t ms) {
  uint64_t until = NowMs() + ms;
  for (;;) {
    Reap(false);
    if (kill(target, 0) != 0 && errno == ESRCH) return true;
    if (NowMs() >= until) return false;
    poll(nullptr, 0, 10);
  }
}

// Passes the child's output on until it has ended and nothing more is
// waiting, calling watch on the way. The wait blocks in poll: on the output,
// on the child's end (a pidfd) and on the next turn of the watch. A
// grandchild left running with the pipe open does not keep the door here.
void PumpUntilExit(int outFd, void (*output)(const char*, size_t), void (*watch)()) {
  int pidFd = OpenPidFd(running.pid);
  bool outOpen = true;
  uint64_t nextWatch = NowMs() + ChildWatchMs;
  char buf[4096];
  for (;;) {
    bool ended = running.reaped;
    if (ended && !outOpen) break;
    pollfd p[2];
    nfds_t n = 0;
    if (outOpen) p[n++] = {outFd, POLLIN, 0};
    nfds_t endAt = n;
    if (!ended && pidFd >= 0) p[n++] = {pidFd, POLLIN, 0};
    int timeout = 0;
    if (!ended) {
      uint64_t now = NowMs();
      timeout = watch ? static_cast<int>(nextWatch > now ? nextWatch - now : 0) : -1;
      // Without a pidfd only a look now and then sees the end.
      if (pidFd < 0 && (timeout < 0 || timeout > 50)) timeout = 50;
    }
    int ready = poll(p, n, timeout);
    if (ready < 0 && errno != EINTR) break;
    bool passed = false;
    if (ready > 0 && outOpen && p[0].revents) {
      ssize_t got = read(outFd, buf, sizeof buf);
      if (got > 0) {
        output(buf, static_cast<size_t>(got));
        passed = true;
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        outOpen = false;
      }
    }
    if (ended) {
      if (passed) continue;
      break;  // the child is gone and its output drained
    }
    // Its pidfd tells when the child has ended; without one, every look asks.
    if (pidFd < 0 || (ready > 0 && p[endAt].revents)) Reap(false);
    if (!running.reaped && watch && NowMs() >= nextWatch) {
      watch();
      nextWatch = NowMs() + ChildWatchMs;
    }
  }
  if (pidFd >= 0) close(pidFd);
  Reap(true);
}

// The door's own handlers and the signals it ignores: defaults for a child.
constexpr int ChildDefaultSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGPIPE,
                                       SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH,
                                       SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2};
constexpr size_t ChildStack = 256 * 1024;

// What the child's process does before its exec. It borrows the door's
// memory until then (the door waits for the exec), so it only makes calls
// on what was made ready for it, and writes nothing but err.
struct ChildStart {
  const char* path;
  char* const* argv;
  char* const* envp;
  int in, out;
  // A captured child leads a process group of its own; one on a terminal
  // leads a session with that terminal as its controlling terminal.
  bool ownSession;
  pid_t parent;     // the door
  int deathSignal;  // what the child gets when the door ends without ending it
  int err = 0;      // the errno of a start that failed before the exec
};

__attribute__((no_sanitize_address)) int StartChild(void* arg) {
  ChildStart& c = *static_cast<ChildStart*>(arg);
  // Every signal is held until the exec, so no handler of the door's runs here.
  for (int sig : ChildDefaultSignals) signal(sig, SIG_DFL);
  // A door killed outright takes its child along (the signal survives the
  // exec); a door already gone before the signal was set is seen here.
  if (prctl(PR_SET_PDEATHSIG, c.deathSignal) != 0 || getppid() != c.parent) {
    c.err = ECHILD;
    return 127;
  }
  // A descriptor already in place only loses its close-on-exec flag.
  auto place = [](int from, int to) { return from == to ? fcntl(to, F_SETFD, 0) : dup2(from, to); };
  bool group = c.ownSession ? setsid() >= 0 && ioctl(c.in, TIOCSCTTY, 0) == 0 : setpgid(0, 0) == 0;
  if (!group || place(c.in, 0) < 0 || place(c.out, 1) < 0 || place(c.out, 2) < 0) {
    c.err = errno;
    return 127;
  }
  syscall(SYS_close_range, 3u, ~0u, 0u);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(c.path, c.argv, c.envp);
  c.err = errno;
  return 127;
}

// Starts the program without copying the door: its process borrows the
// door's memory until the exec. stdin, stdout and stderr as given, no other
// descriptor of the door's (the caller's line, open files), the door's
// signals at their defaults and none blocked. Returns 0 or an errno.
int Spawn(const std::string& host, const std::vector<std::string>& args,
          const std::vector<std::string>& env, int in, int out, bool ownSession, int deathSignal,
          pid_t& pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(host.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  void* stack = mmap(nullptr, ChildStack, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return errno;
  ChildStart start = {.path = host.c_str(),
                      .argv = argv.data(),
                      .envp = envp.data(),
                      .in = in,
                      .out = out,
                      .ownSession = ownSession,
                      .parent = getpid(),
                      .deathSignal = deathSignal};
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  pid = clone(StartChild, static_cast<char*>(stack) + ChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD,
              &start);
  int err = pid < 0 ? errno : start.err;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  munmap(stack, ChildStack);
  if (pid > 0 && err != 0) {
    // It ended without its exec; nobody else will collect it.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return err;
}

// The command tail as the arguments the child gets.
std::vector<std::string> SplitCommandTail(std::string_view commandTail) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : commandTail) {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) words.push_back(cur);
  return words;
}

uint16_t DosExec(const HostExec& exec) {
  LastExecHostPath.clear();
  LastExecArgs.clear();
  LastExecExitCode = -1;
  std::string host;
  if (uint16_t e = FindProgram(exec.programPath, host)) return e;
  std::vector<std::string> args = SplitCommandTail(exec.commandTail);
  static const std::vector<std::string> noEnvironment;
  const std::vector<std::string>& env = exec.environment ? *exec.environment : noEnvironment;

  // Both screens show what was said before the child: the sysop's terminal
  // before it is lent, else while the child's start gets going.
  auto showSoFar = [] {
    TheConsole->Present(true);
    if (ActiveLine) ActiveLine->Push();
  };
  int ttyFd = -1;
  if (exec.how == ExecConsole::Interactive) {
    showSoFar();
    ttyFd = TheConsole->Suspend();
  }
  bool term = ttyFd >= 0;
  int nullFd = term ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out[2] = {-1, -1};
  if (!term && (nullFd < 0 || pipe2(out, O_CLOEXEC) != 0)) {
    if (nullFd >= 0) close(nullFd);
    return 8;
  }

  pid_t pid = -1;
  // The sysop's shell leads a session on the terminal the console lends it;
  // a captured child gets a group of its own. Should the door be killed,
  // the shell is hung up as by a lost terminal, and a captured child is
  // killed (the stand-ins, ours, take over from there and clean up).
  int err = term ? Spawn(host, args, env, ttyFd, ttyFd, true, SIGHUP, pid)
                 : Spawn(host, args, env, nullFd, out[1], false, SIGKILL, pid);
  for (int fd : {nullFd, ttyFd, out[1]})
    if (fd >= 0) close(fd);
  if (!term) showSoFar();
  if (err == 0) {
    running = RunningChild{pid, !term, false, 0};
    if (term) {
      TheConsole->ShowProgram(pid);
      Reap(true);
    } else {
      PumpUntilExit(out[0], exec.output, exec.watch);
    }
  }
  if (out[0] >= 0) close(out[0]);
  if (term) TheConsole->Resume();
  if (err != 0) return DosCodeOf(err);
  LastExecHostPath = host;
  LastExecArgs = args;
  LastExecExitCode = WIFEXITED(running.status) ? WEXITSTATUS(running.status) : -1;
  running = RunningChild();
  return 0;
}

// Ends the program DosExec is waiting for and every process of its group:
// a request to stop, then, when a second has not seen them all go, a kill.
void EndRunningChild() {
  if (running.pid <= 0 || (running.reaped && !running.ownGroup)) return;
  pid_t target = running.ownGroup ? -running.pid : running.pid;
  // The archivers clean up on a request to stop; one that does not listen
  // is killed.
  kill(target, SIGTERM);
  if (!GoneWithin(target, 1000)) {
    kill(target, SIGKILL);
    // Killed processes go at once; what stays is a zombie nobody reaps.
    GoneWithin(target, 500);
  }
  Reap(true);
}

struct LinuxProcesses : HostProcesses {
  std::vector<std::string> Environment() override {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; e++) env.emplace_back(*e);
    return env;
  }
  std::string ProgramPath() override {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  uint16_t Run(const HostExec& exec) override { return DosExec(exec); }
  void EndRunning() override { EndRunningChild(); }
};
LinuxProcesses linuxProcesses;

}  // namespace

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

HostProcesses* HostRealProcesses() { return &linuxProcesses; }

void KillSession(int sid) {
  if (sid <= 0) return;
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* e = readdir(proc)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    char path[32], stat[512];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) continue;
    size_t got = std::fread(stat, 1, sizeof stat - 1, f);
    std::fclose(f);
    stat[got] = 0;
    // pid (name) state ppid pgrp session: the name may hold anything but
    // ends at the last parenthesis.
    const char* after = std::strrchr(stat, ')');
    int ppid, pgrp, session;
    if (after && std::sscanf(after + 1, " %*c %d %d %d", &ppid, &pgrp, &session) == 3 &&
        session == sid)
      kill(pid, SIGKILL);
  }
  closedir(proc);
}
