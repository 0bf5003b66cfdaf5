#include "host/tty.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace {

struct TtySlot {
  int fd = -1;
  TtyKind kind = TtyKind::Console;
  termios saved{}, raw{};
};
constexpr int MaxTtys = 6;
TtySlot Ttys[MaxTtys];
volatile sig_atomic_t RepaintWanted = 0;
volatile sig_atomic_t HangupIsLoss = 0;
volatile sig_atomic_t HangupSeen = 0;
bool HandlersInstalled = false;

constexpr char ConsoleReset[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

// Async-signal-safe.
void RestoreAll(bool resetScreens) {
  for (auto& t : Ttys) {
    if (t.fd < 0) continue;
    // Written while still raw, so the line discipline adds no second CR.
    if (resetScreens && t.kind == TtyKind::Console)
      WriteAll(t.fd, ConsoleReset, sizeof ConsoleReset - 1);
    tcsetattr(t.fd, TCSANOW, &t.saved);
  }
}

void EnterAll() {
  for (auto& t : Ttys)
    if (t.fd >= 0) tcsetattr(t.fd, TCSANOW, &t.raw);
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void Reraise(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void OnFatal(int sig) {
  int saved = errno;
  // A hang-up is left to the line or the console, which end the door at
  // its next wait, through its exit handlers.
  if (sig == SIGHUP) {
    if (!HangupIsLoss) HangupSeen = 1;
    errno = saved;
    return;
  }
  RestoreAll(true);
  Reraise(sig);
  errno = saved;
}

void OnStop(int sig);

void OnCont(int) {
  int saved = errno;
  EnterAll();
  RepaintWanted = 1;
  errno = saved;
}

void OnStop(int sig) {
  int saved = errno;
  RestoreAll(true);
  Reraise(sig);  // stops here until SIGCONT
  Install(sig, OnStop);
  EnterAll();
  RepaintWanted = 1;
  errno = saved;
}

void OnWinch(int) { RepaintWanted = 1; }

void AtExit() { RestoreAll(true); }

void InstallHandlers() {
  if (HandlersInstalled) return;
  HandlersInstalled = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // what our starter chose to ignore stays ignored
    Install(sig, sig == SIGTSTP ? OnStop : OnFatal);
  }
  Install(SIGCONT, OnCont);
  Install(SIGWINCH, OnWinch);
  atexit(AtExit);
}

}  // namespace

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool TtyEnterRaw(int fd, TtyKind kind) {
  if (fd < 0 || !isatty(fd)) return false;
  if (kind != TtyKind::Line) {
    // A background job may not change the terminal (it would be stopped).
    pid_t fg = tcgetpgrp(fd);
    if (fg >= 0 && fg != getpgrp()) return false;
  }
  TtySlot* slot = nullptr;
  for (auto& t : Ttys)
    if (t.fd == fd) slot = &t;
  termios saved{};
  if (slot) {
    saved = slot->saved;
  } else {
    if (tcgetattr(fd, &saved) != 0) return false;
    for (auto& t : Ttys)
      if (t.fd < 0) {
        slot = &t;
        break;
      }
    if (!slot) return false;
  }
  termios raw = saved;
  if (kind == TtyKind::KeysOnly) {
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  } else {
    cfmakeraw(&raw);
    if (kind == TtyKind::Line) {
      raw.c_cflag |= CLOCAL | CREAD;
      raw.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    }
  }
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  InstallHandlers();
  // The slot is filled before the change, so a signal in between restores it.
  slot->saved = saved;
  slot->raw = raw;
  slot->kind = kind;
  slot->fd = fd;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    slot->fd = -1;
    return false;
  }
  return true;
}

void TtyLeaveRaw(int fd) {
  for (auto& t : Ttys)
    if (t.fd == fd && fd >= 0) {
      tcsetattr(fd, TCSANOW, &t.saved);
      t.fd = -1;
    }
}

bool TtySetSpeed(int fd, long bps) {
  static constexpr struct {
    long bps;
    speed_t code;
  } Speeds[] = {{300, B300},      {600, B600},       {1200, B1200},     {2400, B2400},
                {4800, B4800},    {9600, B9600},     {19200, B19200},   {38400, B38400},
                {57600, B57600},  {115200, B115200}, {230400, B230400}, {460800, B460800},
                {921600, B921600}};
  if (bps <= 0) return false;
  for (auto& t : Ttys) {
    if (t.fd != fd || fd < 0) continue;
    // A speed between two standard ones (14400, 28800 ...) takes the next
    // faster, the fastest one beyond it.
    speed_t code = B921600;
    for (auto& s : Speeds)
      if (s.bps >= bps) {
        code = s.code;
        break;
      }
    cfsetispeed(&t.raw, code);
    cfsetospeed(&t.raw, code);
    return tcsetattr(fd, TCSADRAIN, &t.raw) == 0;
  }
  return false;
}

void TtyHangupIsCarrierLoss() {
  HangupIsLoss = 1;
  InstallHandlers();
  struct sigaction old {};
  sigaction(SIGHUP, nullptr, &old);
  if (old.sa_handler != SIG_IGN) Install(SIGHUP, OnFatal);
}

bool TtyTakeRepaint() {
  if (!RepaintWanted) return false;
  RepaintWanted = 0;
  return true;
}

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

bool TtySavedMode(int fd, termios& mode) {
  for (auto& t : Ttys)
    if (t.fd == fd && fd >= 0) {
      mode = t.saved;
      return true;
    }
  return false;
}

bool TtyHangupSeen() { return HangupSeen != 0; }

void TtyConsoleLost(int fd) { TtyLeaveRaw(fd); }

bool TtyHungUp(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}
