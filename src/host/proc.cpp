#include "host/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/dospath.h"
#include "host/terminal.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/hostif.h"

std::string LastExecHostPath;
std::vector<std::string> LastExecArgs;
int LastExecExitCode = -1;

namespace {

uint16_t DosCodeOf(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR: return 5;
    case ENOEXEC: return 11;
    default: return 8;
  }
}

// 0 and the host path of a program that can be run, else the DOS code.
uint16_t FindProgram(const PString& programPath, std::string& host) {
  if (TrimBlanks(programPath).Empty()) return 2;
  int r = ResolveDosPath(programPath.View(), host);
  if (r != 0) return 3;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return errno == ENOENT ? 2 : 3;
  if (!S_ISREG(st.st_mode) || access(host.c_str(), X_OK) != 0) return 5;
  return 0;
}

void PassThroughInt29(const char* bytes, ssize_t n) {
  for (ssize_t i = 0; i < n; i++) {
    Regs r;
    r.ax = static_cast<uint8_t>(bytes[i]);
    Intr(0x29, r);
  }
  if (TheConsole) TheConsole->Present(false);
}

// Reads the child's output until it has ended and nothing more is waiting.
// A grandchild left running with the pipe open does not keep the door here.
int PumpUntilExit(pid_t pid, int outFd) {
  int status = 0;
  bool exited = false;
  char buf[4096];
  for (;;) {
    pollfd p = {outFd, POLLIN, 0};
    int ready = poll(&p, 1, exited ? 0 : 50);
    if (ready > 0) {
      ssize_t n = read(outFd, buf, sizeof buf);
      if (n > 0) {
        PassThroughInt29(buf, n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (!exited) {  // end of file: the child closed its output
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        exited = true;
      }
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    if (exited) break;
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) exited = true;
  }
  return status;
}

struct SignalsHeld {
  struct sigaction intr, quit;
};

void HoldSignals(SignalsHeld& h) {
  struct sigaction ign = {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGINT, &ign, &h.intr);
  sigaction(SIGQUIT, &ign, &h.quit);
}

void ReleaseSignals(const SignalsHeld& h) {
  sigaction(SIGINT, &h.intr, nullptr);
  sigaction(SIGQUIT, &h.quit, nullptr);
}

}  // namespace

std::vector<std::string> SplitCommandTail(const PString& commandTail) {
  std::vector<std::string> words;
  std::string cur;
  for (int i = 0; i < commandTail.Length(); i++) {
    char c = commandTail[i];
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

uint16_t DosExec(const PString& programPath, const PString& commandTail, ExecConsole how) {
  LastExecHostPath.clear();
  LastExecArgs.clear();
  LastExecExitCode = -1;
  std::string host;
  if (uint16_t e = FindProgram(programPath, host)) return e;

  std::vector<std::string> args = SplitCommandTail(commandTail);
  std::vector<std::string> env;
  for (int i = 1; i <= EnvCount(); i++) env.push_back(EnvString(i).Str());
  std::vector<char*> argv, envp;
  argv.push_back(host.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The sysop's terminal, when the console is one; else the child is captured.
  TerminalConsole* term = how == ExecConsole::Interactive ? dynamic_cast<TerminalConsole*>(TheConsole) : nullptr;
  int ttyFd = -1;
  if (term) {
    const char* name = ttyname(term->TerminalFd());
    ttyFd = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (ttyFd < 0) ttyFd = fcntl(term->TerminalFd(), F_DUPFD_CLOEXEC, 3);
    if (ttyFd < 0) term = nullptr;
  }

  int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  int out[2] = {-1, -1};
  int report[2] = {-1, -1};  // exec's errno comes back here; closed by a good exec
  if (nullFd < 0 || pipe2(report, O_CLOEXEC) != 0 || (!term && pipe2(out, O_CLOEXEC) != 0)) {
    for (int fd : {nullFd, out[0], out[1], report[0], report[1], ttyFd})
      if (fd >= 0) close(fd);
    return 8;
  }

  if (TheConsole) TheConsole->Present(true);
  if (ActiveLine) ActiveLine->Push();  // the caller sees what was said before the child runs
  SignalsHeld held;
  if (term) {
    HoldSignals(held);
    term->Suspend();
  }

  pid_t pid = fork();
  if (pid == 0) {
    int in = term ? ttyFd : nullFd;
    int o = term ? ttyFd : out[1];
    int moved = fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    if (moved < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0) _exit(127);
    // Nothing of the door's (the caller's line, open files) reaches the child.
    if (moved != 3) {
      if (dup2(moved, 3) < 0) _exit(127);
      fcntl(3, F_SETFD, FD_CLOEXEC);
    }
    close_range(4, ~0u, 0);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGCONT, SIGWINCH, SIGCHLD})
      sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    int err = errno;
    ssize_t w = write(3, &err, sizeof err);
    (void)w;
    _exit(127);
  }

  close(report[1]);
  if (out[1] >= 0) close(out[1]);
  close(nullFd);
  if (ttyFd >= 0) close(ttyFd);
  uint16_t code = 0;
  int status = 0;
  if (pid < 0) {
    code = 8;
  } else {
    int err = 0;
    ssize_t n;
    while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof err)) code = DosCodeOf(err);
    if (term || code != 0) {
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    } else {
      status = PumpUntilExit(pid, out[0]);
    }
  }
  close(report[0]);
  if (out[0] >= 0) close(out[0]);
  if (term) {
    term->Resume();
    ReleaseSignals(held);
  }
  if (code == 0) {
    LastExecHostPath = host;
    LastExecArgs = args;
    LastExecExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return code;
}

void ResetProc() {
  LastExecHostPath.clear();
  LastExecArgs.clear();
  LastExecExitCode = -1;
}
