// The sysop's console on Linux: the PC text screen painted on a terminal,
// the terminal's keys turned into PC keys; plain lines when output is a pipe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "pc/bios.h"
#include "pc/hostif.h"

// One picture of the PC screen as the renderer sees it.
struct ConsoleFrame {
  uint8_t cells[ScreenColumns * ScreenRowsMax * 2] = {};
  uint8_t cursorCol = 0, cursorRow = 0;
  bool cursorShown = true;
};

// What the terminal shows now, as far as the renderer knows.
struct PaintState {
  bool valid = false;  // false: contents unknown, the next paint is a full one
  ConsoleFrame shown;
  int termCol = -1, termRow = -1;                  // terminal cursor, -1 unknown
  int attr = -1;                                   // attribute the terminal draws with, -1 unknown
  int cursorShown = -1;                            // -1 unknown
  int rows = ScreenRowsMax, cols = ScreenColumns;  // the part of the terminal we may use
};

// Appends to out the bytes that turn the terminal from st into f (only the
// cells that changed) and updates st.
void RenderFrame(PaintState& st, const ConsoleFrame& f, std::string& out);
// The 0-based index of the last row that is not blank, -1 when all are blank.
int LastUsedRow(const ConsoleFrame& f);

struct PcKey {
  uint8_t ascii = 0, scan = 0;
  bool operator==(const PcKey&) const = default;
};

// Turns terminal input bytes into PC keys. Bytes of an escape sequence that
// is not complete wait; a lone ESC becomes the Esc key after EscTimeoutMs
// without a further byte.
class KeyDecoder {
 public:
  static constexpr uint64_t EscTimeoutMs = 50;
  void Feed(const uint8_t* data, size_t n, uint64_t nowMs, std::vector<PcKey>& out);
  // Delivers a held sequence once its pause has passed.
  void Tick(uint64_t nowMs, std::vector<PcKey>& out);
  bool Holding() const { return !held_.empty(); }

 private:
  void Decode(bool timedOut, std::vector<PcKey>& out);
  std::string held_;
  uint64_t heldSince_ = 0;
};

class PipeConsole;

// A console that can hand the door's messages to a log as well.
class MessageCopyingConsole : public HostConsole {
 public:
  ~MessageCopyingConsole() override;
  // The door's messages go to fd as lines too (a board's log).
  void CopyMessagesTo(int fd);

 protected:
  PipeConsole* messages_ = nullptr;
};

// The PC screen on a real terminal (raw mode, restored at every end).
class TerminalConsole : public MessageCopyingConsole {
 public:
  // inFd may be -1 (no keys). ownsFds closes them on destruction.
  TerminalConsole(int inFd, int outFd, bool ownsFds);
  ~TerminalConsole() override;
  void PollKeys() override;
  void PollKeysAfterWait() override;
  void Present(bool force) override;
  void Tone(uint16_t hz, uint32_t ms) override;
  void CursorVisible(bool on) override;
  int PollFd() override { return inFd_; }
  void Text(uint8_t ch) override;
  void Shutdown() override;
  // Hands the terminal to another program (the sysop's shell) and takes it back.
  void Suspend();
  void Resume();
  // The terminal itself, for a program that is handed it.
  int TerminalFd() const { return outFd_; }
  // Leaves the terminal to someone else without a further byte.
  void Release();
  // The smallest terminal the PC screen fits on.
  static constexpr int NeedCols = 80, NeedRows = 25;

 private:
  void Flush(const std::string& bytes);
  void QuerySize();
  int termCols_ = NeedCols, termRows_ = NeedRows;
  bool noticeShown_ = false;
  int inFd_, outFd_;
  bool owns_;
  bool down_ = false;
  PaintState st_;
  KeyDecoder keys_;
  uint32_t lastGen_ = 0;
  uint64_t lastPaint_ = 0, lastRead_ = 0, lastBell_ = 0;
};

// Console text as plain UTF-8 lines, for a pipe or a log. Keys come from
// stdin when it is a terminal. With messagesOnly it stands in for a missing
// sysop's console: only the door's own messages (not what the caller is also
// sent, not the status line) are written, and no empty lines.
class PipeConsole : public MessageCopyingConsole {
 public:
  PipeConsole(int outFd, int keyFd, bool messagesOnly = false);
  ~PipeConsole() override;
  void PollKeys() override;
  void PollKeysAfterWait() override;
  void Present(bool force) override;
  void Text(uint8_t ch) override;
  void ClearedScreen() override;
  int PollFd() override { return keyFd_; }
  void Shutdown() override;
  void Release();

 private:
  void Write(bool endLine);
  void EndLine();
  void TextAnyCase(uint8_t ch);
  void Send();
  int outFd_, keyFd_;
  bool messagesOnly_;
  std::string out_;     // UTF-8 ready to go
  std::string line_;    // CP437 bytes of the current line
  size_t written_ = 0;  // how much of line_ is already out
  KeyDecoder keys_;
  uint64_t lastRead_ = 0;
  bool down_ = false;
};

// Draws nowhere and reads no keys.
class NullConsole : public HostConsole {
 public:
  void PollKeys() override {}
  void Present(bool) override {}
};

// ZIPGLASS_CONSOLE (a terminal device) → that terminal; else with the line on
// stdio → the door's messages as lines on stderr (nowhere when stderr is the
// caller's terminal too); else stdout a terminal → it; else plain lines on
// stdout. A console on stdout copies the door's messages to a stderr that
// goes elsewhere. drawsOnStdio tells whether the console uses stdin or stdout.
HostConsole* MakeHostConsole(bool lineOnStdio, bool* drawsOnStdio = nullptr);
// A console made by MakeHostConsole gives up its terminal silently.
void ReleaseConsole(HostConsole* console);

// Terminals switched to raw mode by this process; every one is put back at
// exit and on fatal signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT), and raw mode
// comes back after a stop (SIGTSTP, SIGCONT).
enum class TtyKind : uint8_t {
  Console,   // the sysop's screen: raw; colours and cursor reset when left on a signal
  KeysOnly,  // keys from a terminal whose output is elsewhere: no echo, no line editing
  Line,      // a caller's line: raw 8-bit, no modem control by the kernel
};
bool TtyEnterRaw(int fd, TtyKind kind);
void TtyLeaveRaw(int fd);
bool TtySetSpeed(int fd, long bps);
// From now on a hang-up (SIGHUP) is the caller's line dropping, which the
// line itself notices, and no longer ends the program.
void TtyHangupIsCarrierLoss();
// Set by SIGWINCH and after a stop; a console repaints all and clears it.
bool TtyTakeRepaint();
