// Terminals in raw mode, put back at every end of the program, and the
// signals that end, stop or resize it.
#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>

// Terminals switched to raw mode by this process; every one is put back at
// exit and on fatal signals (SIGINT, SIGTERM, SIGQUIT), and raw mode comes
// back after a stop (SIGTSTP, SIGCONT). A hang-up (SIGHUP) only tells the
// console, which ends the door through its usual end (TtyHangupSeen).
enum class TtyKind : uint8_t {
  Console,   // the sysop's screen: raw; colours and cursor reset when left on a signal
  KeysOnly,  // keys from a terminal whose output is elsewhere: no echo, no line editing
  Line,      // a caller's line: raw 8-bit, no modem control by the kernel
};
bool TtyEnterRaw(int fd, TtyKind kind);
void TtyLeaveRaw(int fd);
bool TtySetSpeed(int fd, long bps);
// From now on a hang-up (SIGHUP) is the caller's line dropping, which the
// line itself notices, and no longer the console's.
void TtyHangupIsCarrierLoss();
// A hang-up (SIGHUP) came that was not the caller's line: the console's
// terminal has gone.
bool TtyHangupSeen();
// Set by SIGWINCH and after a stop; a console repaints all and clears it.
bool TtyTakeRepaint();

// Whether the terminal on fd has hung up (its far end is gone).
bool TtyHungUp(int fd);
// The mode fd had before it was made raw; false when it is not raw.
bool TtySavedMode(int fd, termios& mode);
// The sysop's terminal on fd has gone: its mode is put back where it still
// can be, and nothing more is written to it, at exit or on a signal.
void TtyConsoleLost(int fd);

// Whether two descriptors are the same terminal device.
bool SameTerminal(int a, int b);

// Writes all of p, through interruptions; false when an error stopped it.
bool WriteAll(int fd, const char* p, size_t n);
