// The sysop's console on a terminal: the PC text screen painted on it, its
// keys turned into PC keys, raw mode for as long as the door runs.
#pragma once
#include <cstdint>

#include "host/keydecoder.h"
#include "host/render.h"
#include "pc/hostif.h"

class PipeConsole;

// The PC screen on a real terminal (raw mode, restored at every end).
class TerminalConsole : public HostConsole {
 public:
  // inFd may be -1 (no keys). ownsFds closes them on destruction.
  TerminalConsole(int inFd, int outFd, bool ownsFds);
  ~TerminalConsole() override;
  void PollKeys() override;
  void PollKeysAfterWait() override;
  void Present(bool force) override;
  void Tone(uint16_t hz, uint32_t ms) override;
  int PollFd() override { return down_ ? -1 : inFd_; }
  bool Lost() override { return lost_; }
  void Text(uint8_t ch, bool callersText) override;
  void Shutdown() override;
  // The door's messages go to fd as lines too (a board's log).
  void CopyMessagesTo(int fd);
  // Lends another program (the sysop's shell) a pseudo-terminal of its own,
  // shown on this one, which stays raw: the program's job control and
  // Ctrl-C work there, and this terminal never leaves the door. Suspend
  // gives the program's end, ShowProgram passes keys and output both ways
  // until the program has ended, Resume paints the door's screen again.
  int Suspend() override;
  void ShowProgram(int pid) override;
  void Resume() override;
  // The terminal itself, for a program that is handed it.
  int TerminalFd() const override { return outFd_; }
  // Leaves the terminal to someone else without a further byte.
  void Release();
  // The smallest terminal the PC screen fits on.
  static constexpr int NeedCols = 80, NeedRows = 25;

 private:
  void Flush(const std::string& bytes);
  void QuerySize();
  // A terminal that has hung up is lost: from then on it is left alone.
  void CheckHangUp();
  void Lose();
  // Hangs the lent terminal up and ends every process left on it.
  void EndProgram(int pid, int pidFd);
  void SizeProgramTerminal();
  int program_ = -1;  // the lent pseudo-terminal's own end
  PipeConsole* messages_ = nullptr;
  int termCols_ = NeedCols, termRows_ = NeedRows;
  bool noticeShown_ = false;
  int inFd_, outFd_;
  bool owns_;
  bool down_ = false;
  bool lost_ = false;
  PaintState st_;
  KeyDecoder keys_;
  uint64_t lastPaint_ = 0, lastRead_ = 0, lastBell_ = 0;
};
