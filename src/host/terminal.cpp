#include "host/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/clock.h"

// ---------------------------------------------------------------------------
// Renderer

namespace {

void AppendNum(std::string& out, int n) { out += std::to_string(n); }

// PC colour order (blue before red) to ANSI order (red before blue).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
int FgCode(int fg) { return fg < 8 ? 30 + AnsiColour[fg] : 90 + AnsiColour[fg - 8]; }
int BgCode(int bg) { return 40 + AnsiColour[bg]; }

void SetAttr(PaintState& st, int a, std::string& out) {
  if (st.attr == a) return;
  std::string p;
  auto add = [&p](int code) {
    if (!p.empty()) p += ';';
    p += std::to_string(code);
  };
  int fg = a & 15, bg = (a >> 4) & 7;
  bool blink = a & 0x80;
  if (st.attr < 0) {
    add(0);
    add(FgCode(fg));
    add(BgCode(bg));
    if (blink) add(5);
  } else {
    if ((st.attr & 15) != fg) add(FgCode(fg));
    if (((st.attr >> 4) & 7) != bg) add(BgCode(bg));
    if (((st.attr & 0x80) != 0) != blink) add(blink ? 5 : 25);
  }
  out += "\x1b[";
  out += p;
  out += 'm';
  st.attr = a;
}

bool BlankGlyph(uint8_t ch) { return ch == 0 || ch == 0x20 || ch == 0xFF; }

void Cup(std::string& out, int c, int r) {
  if (c == 0 && r == 0) {
    out += "\x1b[H";
    return;
  }
  out += "\x1b[";
  AppendNum(out, r + 1);
  if (c != 0) {
    out += ';';
    AppendNum(out, c + 1);
  }
  out += 'H';
}

void MoveTo(PaintState& st, const ConsoleFrame& f, int c, int r, std::string& out) {
  if (st.termRow == r && st.termCol == c) return;
  if (st.termRow == r && st.termCol >= 0) {
    int gap = c - st.termCol;
    if (gap > 0) {
      std::string csi = "\x1b[";
      if (gap > 1) csi += std::to_string(gap);
      csi += 'C';
      // Cells in between are unchanged; writing them again is often shorter.
      std::string again;
      bool same = true;
      for (int x = st.termCol; x < c && same; x++) {
        const uint8_t* cell = &f.cells[(r * ScreenColumns + x) * 2];
        if (cell[1] != st.attr)
          same = false;
        else
          again += Cp437ToUtf8(cell[0]);
      }
      out += (same && again.size() < csi.size()) ? again : csi;
    } else if (c == 0) {
      out += '\r';
    } else {
      out += "\x1b[";
      if (-gap > 1) AppendNum(out, -gap);
      out += 'D';
    }
  } else if (st.termRow >= 0 && r == st.termRow + 1 && c == 0) {
    out += "\r\n";
  } else {
    Cup(out, c, r);
  }
  st.termCol = c;
  st.termRow = r;
}

}  // namespace

void RenderFrame(PaintState& st, const ConsoleFrame& f, std::string& out) {
  int rows = std::clamp(st.rows, 1, ScreenRowsMax);
  int cols = std::clamp(st.cols, 1, ScreenColumns);
  if (!f.cursorShown && st.cursorShown != 0) {
    out += "\x1b[?25l";
    st.cursorShown = 0;
  }
  bool full = !st.valid;
  if (full) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    st.attr = -1;
    st.termCol = 0;
    st.termRow = 0;
  }
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      int i = (r * ScreenColumns + c) * 2;
      uint8_t ch = f.cells[i], a = f.cells[i + 1];
      if (!full && ch == st.shown.cells[i] && a == st.shown.cells[i + 1]) continue;
      MoveTo(st, f, c, r, out);
      // A blank shows only its background.
      if (!(BlankGlyph(ch) && st.attr >= 0 && (st.attr & 0x70) == (a & 0x70))) SetAttr(st, a, out);
      out += Cp437ToUtf8(ch);
      // After the last column the terminal's cursor position is uncertain
      // (pending wrap), so the next move is absolute.
      st.termCol = c + 1 >= ScreenColumns ? -1 : c + 1;
    }
  }
  if (f.cursorShown) {
    MoveTo(st, f, std::min<int>(f.cursorCol, cols - 1), std::min<int>(f.cursorRow, rows - 1), out);
    if (st.cursorShown != 1) {
      out += "\x1b[?25h";
      st.cursorShown = 1;
    }
  }
  st.shown = f;
  st.valid = true;
}

int LastUsedRow(const ConsoleFrame& f) {
  for (int r = ScreenRowsMax - 1; r >= 0; r--)
    for (int c = 0; c < ScreenColumns; c++) {
      const uint8_t* cell = &f.cells[(r * ScreenColumns + c) * 2];
      if (!BlankGlyph(cell[0]) || (cell[1] & 0x70) != 0) return r;
    }
  return -1;
}

// ---------------------------------------------------------------------------
// Key decoder

namespace {

// Scan codes of the PC keyboard for the letters a..z.
constexpr uint8_t LetterScans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

uint8_t LetterScan(uint8_t c) {
  if (c >= 'a' && c <= 'z') return LetterScans[c - 'a'];
  if (c >= 'A' && c <= 'Z') return LetterScans[c - 'A'];
  return 0;
}

// The key a plain byte is on a US keyboard.
PcKey AsciiKey(uint8_t b) {
  switch (b) {
    case 8:
    case 127:
      return {8, 14};
    case 9:
      return {9, 15};
    case 10:
    case 13:
      return {13, 28};
    case 27:
      return {27, 1};
    case 0:
      return {0, 3};
    case 28:
      return {28, 43};
    case 29:
      return {29, 27};
    case 30:
      return {30, 7};
    case 31:
      return {31, 12};
    case ' ':
      return {b, 57};
    default:
      break;
  }
  if (b < 27) return {b, LetterScans[b - 1]};
  if (LetterScan(b)) return {b, LetterScan(b)};
  if (b >= '1' && b <= '9') return {b, static_cast<uint8_t>(b - '1' + 2)};
  static constexpr struct {
    char ch;
    uint8_t scan;
  } Others[] = {{'0', 11},  {')', 11}, {'!', 2},  {'@', 3},  {'#', 4},   {'$', 5},  {'%', 6},
                {'^', 7},   {'&', 8},  {'*', 9},  {'(', 10}, {'-', 12},  {'_', 12}, {'=', 13},
                {'+', 13},  {'[', 26}, {'{', 26}, {']', 27}, {'}', 27},  {';', 39}, {':', 39},
                {'\'', 40}, {'"', 40}, {'`', 41}, {'~', 41}, {'\\', 43}, {'|', 43}, {',', 51},
                {'<', 51},  {'.', 52}, {'>', 52}, {'/', 53}, {'?', 53}};
  for (auto& o : Others)
    if (o.ch == static_cast<char>(b)) return {b, o.scan};
  return {b, 0};
}

enum Ext { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, F1 };  // F1..F12 follow F1

uint8_t ExtScan(int key, int mod) {
  // mod: xterm modifier parameter minus one (bit 0 Shift, 1 Alt, 2 Ctrl)
  static constexpr uint8_t Plain[10] = {72, 80, 75, 77, 71, 79, 73, 81, 82, 83};
  static constexpr uint8_t Ctrl[10] = {141, 145, 115, 116, 119, 117, 132, 118, 146, 147};
  static constexpr uint8_t Alt[10] = {152, 160, 155, 157, 151, 159, 153, 161, 162, 163};
  bool ctrl = mod & 4, alt = mod & 2, shift = mod & 1;
  if (key < F1) return ctrl ? Ctrl[key] : alt ? Alt[key] : Plain[key];
  int n = key - F1;  // 0..11
  if (n < 10) return static_cast<uint8_t>((ctrl ? 94 : alt ? 104 : shift ? 84 : 59) + n);
  return static_cast<uint8_t>((ctrl ? 137 : alt ? 139 : shift ? 135 : 133) + (n - 10));
}

int LetterKey(uint8_t f) {
  switch (f) {
    case 'A':
      return Up;
    case 'B':
      return Down;
    case 'C':
      return Right;
    case 'D':
      return Left;
    case 'H':
      return Home;
    case 'F':
      return End;
    case 'P':
      return F1;
    case 'Q':
      return F1 + 1;
    case 'R':
      return F1 + 2;
    case 'S':
      return F1 + 3;
    default:
      return -1;
  }
}

int TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Home;
    case 2:
      return Ins;
    case 3:
      return Del;
    case 4:
    case 8:
      return End;
    case 5:
      return PgUp;
    case 6:
      return PgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return F1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return F1 + 5 + (n - 17);
    case 23:
    case 24:
      return F1 + 10 + (n - 23);
    default:
      return -1;
  }
}

constexpr size_t MaxSequence = 32;
// Numbers in a sequence stop growing here: no key has a larger one.
constexpr int MaxParam = 10000;

// Decodes one key or sequence at s[i]. Returns the bytes used; 0 when the
// sequence is not complete yet and more bytes may still come.
size_t ParseOne(const std::string& s, size_t i, bool timedOut, std::vector<PcKey>& out) {
  auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  size_t n = s.size();
  uint8_t b = at(i);
  if (b == 0x1B) {
    if (i + 1 >= n) {
      if (!timedOut) return 0;
      out.push_back({27, 1});
      return 1;
    }
    uint8_t c = at(i + 1);
    if (c == '[') {
      size_t j = i + 2;
      if (j < n && at(j) == '[') {  // Linux console F1..F5
        if (j + 1 >= n) return timedOut ? j + 1 - i : 0;
        uint8_t f = at(j + 1);
        if (f >= 'A' && f <= 'E') out.push_back({0, ExtScan(F1 + (f - 'A'), 0)});
        return j + 2 - i;
      }
      while (j < n && at(j) >= 0x20 && at(j) <= 0x3F && j - i < MaxSequence) j++;
      if (j - i >= MaxSequence) return j - i;  // garbage: dropped
      if (j >= n) return timedOut ? j - i : 0;
      uint8_t f = at(j);
      size_t used = j + 1 - i;
      if (f < 0x40 || f > 0x7E) return used - 1;  // broken sequence: drop what came before
      std::string params = s.substr(i + 2, j - i - 2);
      if (!params.empty() && (params[0] < '0' || params[0] > ';')) return used;  // private
      int p[2] = {0, 0};
      int np = 0;
      for (char ch : params) {
        if (ch == ';') {
          if (++np >= 2) break;
        } else if (ch >= '0' && ch <= '9' && p[np] < MaxParam) {
          p[np] = p[np] * 10 + (ch - '0');
        }
      }
      int mod = p[1] > 1 ? p[1] - 1 : 0;
      int key = -1;
      if (f == '~' || f == '^') {
        key = TildeKey(p[0]);
        if (f == '^') mod |= 4;
      } else if (f == 'Z') {
        out.push_back({0, 15});
        return used;
      } else {
        key = LetterKey(f);
      }
      if (key >= 0) out.push_back({0, ExtScan(key, mod)});
      return used;
    }
    if (c == 'O') {
      size_t j = i + 2;
      while (j < n && at(j) >= '0' && at(j) <= '9' && j - i < MaxSequence) j++;
      if (j >= n) {
        if (!timedOut) return 0;
        if (j == i + 2) {
          out.push_back({0, LetterScan('O')});  // Alt+O
          return 2;
        }
        return j - i;
      }
      int mod = 0;
      for (size_t k = i + 2; k < j && mod < MaxParam; k++) mod = mod * 10 + (at(k) - '0');
      mod = mod > 1 ? mod - 1 : 0;
      uint8_t f = at(j);
      int key = LetterKey(f);
      if (key >= 0) {
        out.push_back({0, ExtScan(key, mod)});
      } else if (f == 'M') {
        out.push_back({13, 28});
      } else if (f >= 'p' && f <= 'y') {
        out.push_back(AsciiKey(static_cast<uint8_t>('0' + (f - 'p'))));
      } else {
        static constexpr char Pad[] = "j*k+l,m-n.o/X=";
        for (int k = 0; Pad[k]; k += 2)
          if (Pad[k] == static_cast<char>(f))
            out.push_back(AsciiKey(static_cast<uint8_t>(Pad[k + 1])));
      }
      return j + 1 - i;
    }
    if (LetterScan(c)) {
      out.push_back({0, LetterScan(c)});
      return 2;
    }
    if (c >= '1' && c <= '9') {
      out.push_back({0, static_cast<uint8_t>(120 + (c - '1'))});
      return 2;
    }
    if (c == '0') {
      out.push_back({0, 129});
      return 2;
    }
    out.push_back({27, 1});  // Esc, then the next byte on its own
    return 1;
  }
  if (b < 0x80) {
    out.push_back(AsciiKey(b));
    return 1;
  }
  size_t len = b >= 0xC2 && b <= 0xDF   ? 2
               : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xF0 && b <= 0xF4 ? 4
                                        : 0;
  if (len == 0) {  // not UTF-8: taken as a code page byte
    out.push_back({b, 0});
    return 1;
  }
  if (i + len > n && !timedOut) {
    for (size_t k = i + 1; k < n; k++)
      if ((at(k) & 0xC0) != 0x80) goto invalid;
    return 0;
  }
  if (i + len <= n) {
    uint32_t cp = b & (0x7F >> len);
    for (size_t k = 1; k < len; k++) {
      if ((at(i + k) & 0xC0) != 0x80) goto invalid;
      cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    int code = UnicodeToCp437(cp);
    if (code > 0) out.push_back({static_cast<uint8_t>(code), 0});
    return len;  // a character the code page lacks is dropped
  }
invalid:
  out.push_back({b, 0});
  return 1;
}

}  // namespace

void KeyDecoder::Decode(bool timedOut, std::vector<PcKey>& out) {
  size_t i = 0;
  while (i < held_.size()) {
    size_t used = ParseOne(held_, i, timedOut, out);
    if (used == 0) break;
    i += used;
  }
  held_.erase(0, i);
}

void KeyDecoder::Feed(const uint8_t* data, size_t n, uint64_t nowMs, std::vector<PcKey>& out) {
  if (!held_.empty() && nowMs - heldSince_ >= EscTimeoutMs) Decode(true, out);
  held_.append(reinterpret_cast<const char*>(data), n);
  heldSince_ = nowMs;
  Decode(false, out);
}

void KeyDecoder::Tick(uint64_t nowMs, std::vector<PcKey>& out) {
  if (!held_.empty() && nowMs - heldSince_ >= EscTimeoutMs) Decode(true, out);
}

// ---------------------------------------------------------------------------
// Raw mode, restored at every end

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
bool HandlersInstalled = false;

constexpr char ConsoleReset[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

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
  if (sig == SIGHUP && HangupIsLoss) {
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

// ---------------------------------------------------------------------------
// TerminalConsole

namespace {

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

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
    Cup(out, 0, std::min(last, st_.rows - 1));
    out += "\r\n";
  }
  out += "\x1b[?25h";
  Flush(out);
  TtyLeaveRaw(outFd_);
  if (inFd_ >= 0) TtyLeaveRaw(inFd_);
  down_ = true;
}

// ---------------------------------------------------------------------------
// PipeConsole

PipeConsole::PipeConsole(int outFd, int keyFd, bool messagesOnly)
    : outFd_(outFd), keyFd_(keyFd), messagesOnly_(messagesOnly) {
  if (keyFd_ >= 0 && !TtyEnterRaw(keyFd_, TtyKind::KeysOnly)) keyFd_ = -1;
  keyLooks = keyFd_ >= 0 ? KeyLooks::FewWhileWriting : KeyLooks::Never;
}

PipeConsole::~PipeConsole() { Shutdown(); }

MessageCopyingConsole::~MessageCopyingConsole() { delete messages_; }

void MessageCopyingConsole::CopyMessagesTo(int fd) {
  delete messages_;
  messages_ = new PipeConsole(fd, -1, true);
}

void TerminalConsole::Text(uint8_t ch) {
  // Asked at the end of every run of the caller's text at the latest.
  textRun.Drop();
  textRun.Open(ByteRun::Size);
  if (messages_ && ConsoleMirroring <= 0) messages_->Text(ch);
}

namespace {
using Bytes = uint8_t __attribute__((vector_size(16)));
// Bytes below 20h (which wrap round) or above 7Eh.
inline Bytes OutsidePlainAscii(const char* p) {
  Bytes b;
  std::memcpy(&b, p, sizeof b);
  return (b - 0x20) > 0x5E;
}
inline bool AnyByte(Bytes b) {
  uint64_t halves[2];
  std::memcpy(halves, &b, sizeof halves);
  return halves[0] | halves[1];
}

// How many characters from p on are plain ASCII (20h to 7Eh, or a tab):
// sixteen at a time while no byte of sixteen is below 20h or above 7Eh.
size_t PlainAsciiRun(const char* p, size_t n) {
  size_t i = 0;
  for (; i + sizeof(Bytes) <= n; i += sizeof(Bytes))
    if (AnyByte(OutsidePlainAscii(p + i))) break;
  auto plain = [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; };
  while (i < n && plain(p[i])) i++;
  return i;
}

// Whether all of n characters from p on go out as they are, for a line at
// a time: one test at the end, the last sixteen overlapping the others.
bool AllPlainAscii(const char* p, size_t n) {
  if (n < sizeof(Bytes)) return PlainAsciiRun(p, n) == n;
  Bytes outside = OutsidePlainAscii(p + n - sizeof(Bytes));
  for (size_t i = 0; i + sizeof(Bytes) < n; i += sizeof(Bytes)) outside |= OutsidePlainAscii(p + i);
  return !AnyByte(outside);
}
}  // namespace

void PipeConsole::Write(bool endLine) {
  textRun.JoinTo(line_);
  if (endLine && messagesOnly_ && line_.empty()) return;
  for (size_t i = written_; i < line_.size();) {
    // Plain ASCII reads the same in UTF-8 and leaves in runs.
    size_t run = i + PlainAsciiRun(line_.data() + i, line_.size() - i);
    if (run > i) {
      out_.append(line_, i, run - i);
      i = run;
    } else {
      out_ += Cp437ToUtf8(static_cast<uint8_t>(line_[i++]));
    }
  }
  if (endLine) {
    out_ += '\n';
    line_.clear();
    written_ = 0;
  } else {
    written_ = line_.size();
  }
  // Lines leave together, when the door waits or a few kilobytes are ready.
  if (out_.size() >= 4096) Send();
}

// Most lines are all in the run and plain ASCII, which reads the same in
// UTF-8: they go out as they are, with no copy on the way.
void PipeConsole::EndLine() {
  if (line_.empty()) {
    size_t from = out_.size();
    textRun.JoinTo(out_);
    size_t n = out_.size() - from;
    if (AllPlainAscii(out_.data() + from, n)) {
      if (n == 0 && messagesOnly_) return;
      out_ += '\n';
      if (out_.size() >= 4096) Send();
      return;
    }
    line_.assign(out_, from, n);
    out_.resize(from);
  }
  Write(true);
}

void PipeConsole::Send() {
  if (!out_.empty()) WriteAll(outFd_, out_.data(), out_.size());
  out_.clear();
}

void PipeConsole::Text(uint8_t ch) {
  // Text also sent to the caller is no message: the copy of the messages
  // would leave it out.
  if (messages_ && ConsoleMirroring <= 0) messages_->Text(ch);
  // The bulk: a printable character joins the run.
  if (ch >= ' ' && textRun.Put(static_cast<char>(ch))) [[likely]]
    return;
  // They leave no mark on the line, and the run goes on past them.
  if (ch == '\r' || ch == 7) return;
  TextAnyCase(ch);
}

void PipeConsole::TextAnyCase(uint8_t ch) {
  if (down_ || (messagesOnly_ && ConsoleMirroring > 0)) return;
  if (ch == '\n') {
    EndLine();
  } else {
    textRun.JoinTo(line_);
    if (ch == 8) {
      // What is already out stays.
      if (line_.size() > written_) line_.pop_back();
    } else {
      line_ += static_cast<char>(ch);
    }
  }
  size_t unwritten = line_.size() - written_;
  if (unwritten >= 4096)
    Write(false);
  else if (!messagesOnly_)
    textRun.Open(4095 - unwritten);
}

void PipeConsole::ClearedScreen() {
  textRun.JoinTo(line_);
  if (!line_.empty()) Write(true);
}

void PipeConsole::Present(bool force) {
  if (!force) return;
  if (messages_) messages_->Present(true);
  // A message goes out as one line.
  textRun.JoinTo(line_);
  if (line_.size() > written_ && !messagesOnly_) Write(false);
  Send();
}

void PipeConsole::PollKeys() {
  if (keyFd_ < 0) return;
  uint64_t now = HostMonotonicMillis();
  std::vector<PcKey> keys;
  if (now != lastRead_) {
    lastRead_ = now;
    uint8_t buf[256];
    ssize_t n = read(keyFd_, buf, sizeof buf);
    if (n > 0)
      keys_.Feed(buf, static_cast<size_t>(n), now, keys);
    else
      keys_.Tick(now, keys);
  } else {
    keys_.Tick(now, keys);
  }
  for (const PcKey& k : keys) KeyboardPush(k.ascii, k.scan);
}

void PipeConsole::PollKeysAfterWait() {
  lastRead_ = 0;
  PollKeys();
}

void PipeConsole::Release() {
  if (messages_) messages_->Release();
  if (!down_ && keyFd_ >= 0) TtyLeaveRaw(keyFd_);
  textRun.JoinTo(line_);
  line_.clear();
  out_.clear();
  down_ = true;
}

void PipeConsole::Shutdown() {
  if (messages_) messages_->Shutdown();
  textRun.JoinTo(line_);
  if (!line_.empty()) Write(true);
  Send();
  if (!down_ && keyFd_ >= 0) TtyLeaveRaw(keyFd_);
  down_ = true;
}

// ---------------------------------------------------------------------------

HostConsole* MakeHostConsole(bool lineOnStdio, bool* drawsOnStdio) {
  if (drawsOnStdio) *drawsOnStdio = false;
  const char* dev = std::getenv("ZIPGLASS_CONSOLE");
  if (dev && *dev) {
    int fd = open(dev, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && isatty(fd)) return new TerminalConsole(fd, fd, true);
    if (fd >= 0) close(fd);
  }
  if (lineOnStdio) {
    bool callersTerminal =
        isatty(2) && ((isatty(0) && SameTerminal(0, 2)) || (isatty(1) && SameTerminal(1, 2)));
    if (callersTerminal) return new NullConsole;
    return new PipeConsole(2, -1, true);
  }
  if (drawsOnStdio) *drawsOnStdio = true;
  struct stat out {
  }, err{};
  bool errElsewhere =
      fstat(2, &err) == 0 && (fstat(1, &out) != 0 || out.st_dev != err.st_dev ||
                              out.st_ino != err.st_ino || out.st_rdev != err.st_rdev);
  if (isatty(1)) {
    auto* t = new TerminalConsole(isatty(0) ? 0 : -1, 1, false);
    if (errElsewhere) t->CopyMessagesTo(2);
    return t;
  }
  auto* p = new PipeConsole(1, isatty(0) ? 0 : -1);
  if (errElsewhere) p->CopyMessagesTo(2);
  return p;
}

void ReleaseConsole(HostConsole* console) {
  if (auto* t = dynamic_cast<TerminalConsole*>(console))
    t->Release();
  else if (auto* p = dynamic_cast<PipeConsole*>(console))
    p->Release();
}
