#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/clock.h"
#include "host/pipeconsole.h"
#include "host/proc.h"
#include "host/tty.h"
#include "pc/bios.h"

TerminalConsole::TerminalConsole(int inFd, int outFd, bool ownsFds)
    : inFd_(inFd), outFd_(outFd), owns_(ownsFds) {
  keyLooks = KeyLooks::Paced;
  bool raw = TtyEnterRaw(outFd_, TtyKind::Console);
  // Reads never block only in raw mode; the mode belongs to the device, so
  // the same terminal on two fds is set once.
  if (inFd_ >= 0) {
    if (inFd_ == outFd_ || SameTerminal(inFd_, outFd_)) {
      if (!raw) inFd_ = -1;
    } else if (!TtyEnterRaw(inFd_, TtyKind::KeysOnly)) {
      inFd_ = -1;
    }
  }
  QuerySize();
}

TerminalConsole::~TerminalConsole() {
  Shutdown();
  delete messages_;
  if (owns_) {
    if (inFd_ >= 0 && inFd_ != outFd_) close(inFd_);
    close(outFd_);
  }
}

void TerminalConsole::QuerySize() {
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    termRows_ = ws.ws_row;
    termCols_ = ws.ws_col;
    st_.rows = std::min<int>(ws.ws_row, ScreenRowsMax);
    st_.cols = std::min<int>(ws.ws_col, ScreenColumns);
  }
}

void TerminalConsole::Flush(const std::string& bytes) {
  if (!WriteAll(outFd_, bytes.data(), bytes.size()) && TtyHungUp(outFd_)) Lose();
}

void TerminalConsole::CheckHangUp() {
  if (down_) return;
  if (TtyHangupSeen()) return Lose();
  for (int fd : {inFd_, outFd_})
    if (fd >= 0 && TtyHungUp(fd)) return Lose();
}

void TerminalConsole::Lose() {
  if (down_) return;
  TtyConsoleLost(outFd_);
  if (inFd_ >= 0) TtyConsoleLost(inFd_);
  lost_ = down_ = true;
}

// Keys are read at most once a millisecond; a door that writes looks
// between any two characters, and only some of those looks come here.
void TerminalConsole::PollKeys() {
  if (down_) return;
  uint64_t now = HostMonotonicMillis();
  std::vector<PcKey> keys;
  if (inFd_ >= 0 && now != lastRead_) {
    lastRead_ = now;
    uint8_t buf[256];
    ssize_t n;
    bool any = false;
    while ((n = read(inFd_, buf, sizeof buf)) > 0) {
      keys_.Feed(buf, static_cast<size_t>(n), now, keys);
      any = true;
      if (static_cast<size_t>(n) < sizeof buf) break;
    }
    if (!any) keys_.Tick(now, keys);
  } else {
    keys_.Tick(now, keys);
  }
  for (const PcKey& k : keys) KeyboardPush(k.ascii, k.scan);
}

// A wait ends when keys are there: they are read at once, even in the
// millisecond of the last look, rather than by waits that return at once
// until the clock moves on.
void TerminalConsole::PollKeysAfterWait() {
  // A terminal that hung up ends every wait at once, with nothing to read.
  CheckHangUp();
  lastRead_ = 0;
  PollKeys();
}

void TerminalConsole::Present(bool force) {
  if (down_) return;
  if (messages_ && force) messages_->Present(true);
  if (TtyTakeRepaint()) {
    QuerySize();
    st_.valid = false;
    force = true;
  }
  uint64_t now = HostMonotonicMillis();
  // What changed is found by comparing the screen with what was painted,
  // so a program that writes text memory itself is shown as well.
  if (!force && now - lastPaint_ < 30) return;
  lastPaint_ = now;
  if (termCols_ < NeedCols || termRows_ < NeedRows) {
    // A cut picture would hide the status line and half the listing.
    if (!noticeShown_) {
      std::string text =
          "\x1b[0m\x1b[H\x1b[2JThe ZIPGLASS console needs a terminal of 80x25; this one is " +
          std::to_string(termCols_) + "x" + std::to_string(termRows_) + ".\r\n";
      Flush(text);
      noticeShown_ = true;
      st_.valid = false;
      st_.cursorShown = -1;
    }
    return;
  }
  noticeShown_ = false;
  ConsoleFrame f;
  std::memcpy(f.cells, TextScreen(), sizeof f.cells);
  BiosGetCursor(f.cursorCol, f.cursorRow);
  f.cursorShown = BiosCursorShown();
  std::string out;
  RenderFrame(st_, f, out);
  if (!out.empty()) Flush(out);
}

void TerminalConsole::Tone(uint16_t hz, uint32_t) {
  if (down_ || hz == 0) return;
  uint64_t now = HostMonotonicMillis();
  if (lastBell_ != 0 && now - lastBell_ < 250) return;  // a two-tone beep rings once
  lastBell_ = now;
  Flush("\a");
}

int TerminalConsole::Suspend() {
  if (down_) return -1;
  Present(true);
  int pty = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (pty < 0 || grantpt(pty) != 0 || unlockpt(pty) != 0 || ptsname_r(pty, name, sizeof name)) {
    if (pty >= 0) close(pty);
    return -1;
  }
  int end = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (end < 0) {
    close(pty);
    return -1;
  }
  // The program's terminal has the modes the sysop's had before the door
  // (erase key, line ends ...) and its size.
  termios mode{};
  if (TtySavedMode(outFd_, mode)) tcsetattr(end, TCSANOW, &mode);
  program_ = pty;
  SizeProgramTerminal();
  Flush("\x1b[0m\x1b[?25h");
  st_.valid = false;
  return end;
}

void TerminalConsole::SizeProgramTerminal() {
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0) ioctl(program_, TIOCSWINSZ, &ws);
}

namespace {
// Whether the child pid has ended; it is left to be collected.
bool Ended(int pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid == pid;
}
}  // namespace

void TerminalConsole::ShowProgram(int pid) {
  if (program_ < 0) return;
  int pidFd = OpenPidFd(pid);
  bool programOpen = true;  // until every holder of its end has closed it
  char buf[4096];
  for (;;) {
    pollfd p[4];
    nfds_t n = 0;
    p[n++] = {outFd_, 0, 0};  // only its hang-up
    if (inFd_ >= 0 && inFd_ != outFd_) p[n++] = {inFd_, POLLIN, 0};
    if (inFd_ == outFd_) p[0].events = POLLIN;
    nfds_t programAt = n;
    if (programOpen) p[n++] = {program_, POLLIN, 0};
    nfds_t endAt = n;
    if (pidFd >= 0) p[n++] = {pidFd, POLLIN, 0};
    // Without a pidfd only a look now and then sees the end.
    int ready = poll(p, n, pidFd >= 0 ? -1 : 50);
    if (ready < 0 && errno != EINTR) break;
    if (TtyHangupSeen()) Lose();
    if (lost_) break;
    if (TtyTakeRepaint()) {
      QuerySize();
      SizeProgramTerminal();
    }
    if (ready <= 0) {
      if (pidFd < 0 && Ended(pid)) break;
      continue;
    }
    for (nfds_t i = 0; i < programAt; i++) {
      if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL)) Lose();
      if (!(p[i].revents & POLLIN)) continue;
      ssize_t got = read(p[i].fd, buf, sizeof buf);
      if (got > 0) WriteAll(program_, buf, static_cast<size_t>(got));
    }
    if (programOpen && p[programAt].revents) {
      ssize_t got = read(program_, buf, sizeof buf);
      if (got > 0)
        Flush(std::string(buf, static_cast<size_t>(got)));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        programOpen = false;  // EIO: nobody holds the program's end any more
    }
    if (lost_ || (pidFd >= 0 && p[endAt].revents) || (pidFd < 0 && Ended(pid))) break;
  }
  // The sysop's terminal has gone: so does everything that ran on the one
  // lent to the program, and the door goes back to its end.
  if (lost_) return EndProgram(pid, pidFd);
  // What the program wrote last is shown; a job it left running in the
  // background loses its terminal with it.
  pollfd last = {program_, POLLIN, 0};
  while (programOpen && poll(&last, 1, 0) == 1 && (last.revents & POLLIN)) {
    ssize_t got = read(program_, buf, sizeof buf);
    if (got <= 0) break;
    Flush(std::string(buf, static_cast<size_t>(got)));
  }
  if (pidFd >= 0) close(pidFd);
  close(program_);
  program_ = -1;
}

void TerminalConsole::EndProgram(int pid, int pidFd) {
  // The hang-up of its terminal sends the program and its foreground job
  // SIGHUP; whatever is left of its session a moment later is killed.
  close(program_);
  program_ = -1;
  kill(-pid, SIGHUP);
  if (pidFd >= 0) {
    pollfd end = {pidFd, POLLIN, 0};
    poll(&end, 1, 500);
    close(pidFd);
  }
  KillSession(pid);
}

void TerminalConsole::Resume() {
  if (down_) return;
  if (program_ >= 0) {
    close(program_);
    program_ = -1;
  }
  QuerySize();
  st_.valid = false;
  st_.cursorShown = -1;
}

void TerminalConsole::Release() {
  if (messages_) messages_->Release();
  if (down_) return;
  TtyLeaveRaw(outFd_);
  if (inFd_ >= 0) TtyLeaveRaw(inFd_);
  down_ = true;
}

void TerminalConsole::Shutdown() {
  if (messages_) messages_->Shutdown();
  if (down_) return;
  Present(true);
  std::string out = "\x1b[0m";
  int last = LastUsedRow(st_.shown);
  if (last < 0) {
    out += "\x1b[H";
  } else {
    CursorTo(out, 0, std::min(last, st_.rows - 1));
    out += "\r\n";
  }
  out += "\x1b[?25h";
  Flush(out);
  TtyLeaveRaw(outFd_);
  if (inFd_ >= 0) TtyLeaveRaw(inFd_);
  down_ = true;
}

void TerminalConsole::CopyMessagesTo(int fd) {
  delete messages_;
  messages_ = new PipeConsole(fd, -1);
}

// The screen shows the text; only the door's messages go to a copy.
void TerminalConsole::Text(uint8_t ch, bool callersText) {
  if (messages_) messages_->Text(ch, callersText);
}
