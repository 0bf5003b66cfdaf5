#include "host/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/clock.h"
#include "host/pipeconsole.h"
#include "host/tty.h"
#include "pc/bios.h"

TerminalConsole::TerminalConsole(int inFd, int outFd, bool ownsFds)
    : inFd_(inFd), outFd_(outFd), owns_(ownsFds) {
  keyLooks = KeyLooks::FewWhileWriting;
  takesCallersText = false;     // the screen shows it; only messages go to a copy
  textRun.Open(ByteRun::Size);  // and it is dropped unread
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
  WriteAll(outFd_, bytes.data(), bytes.size());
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
  if (!force && (ScreenGeneration == lastGen_ || now - lastPaint_ < 30)) return;
  lastGen_ = ScreenGeneration;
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

// The terminal's cursor follows the BIOS cursor shape (read at every paint);
// a change of shape alone is a change of the picture.
void TerminalConsole::CursorVisible(bool) { ScreenTouched(); }

void TerminalConsole::Suspend() {
  if (down_) return;
  Present(true);
  Flush("\x1b[0m\x1b[?25h");
  TtyLeaveRaw(outFd_);
  if (inFd_ >= 0) TtyLeaveRaw(inFd_);
  st_.valid = false;
}

void TerminalConsole::Resume() {
  if (down_) return;
  TtyEnterRaw(outFd_, TtyKind::Console);
  if (inFd_ >= 0 && inFd_ != outFd_ && !SameTerminal(inFd_, outFd_))
    TtyEnterRaw(inFd_, TtyKind::KeysOnly);
  QuerySize();
  st_.valid = false;
  st_.cursorShown = -1;
  ScreenTouched();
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

void TerminalConsole::Text(uint8_t ch) {
  // Asked at the end of every run of the caller's text at the latest.
  textRun.Drop();
  textRun.Open(ByteRun::Size);
  if (messages_) messages_->Text(ch);
}
