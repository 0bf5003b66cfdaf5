#include "door/keywait.h"

#include "comm/serial.h"
#include "door/colors.h"
#include "door/hotkeys.h"
#include "door/localvideo.h"
#include "door/output.h"
#include "door/session.h"
#include "door/statusline.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"

namespace {
ExitHandler previousExit = nullptr;
// A send's wait for the line: the session is ending; the time it began.
bool sendEnding = false;
uint32_t sendWaitFrom[3];

constexpr uint8_t ScanPageUp = 73;
constexpr uint8_t ScanPageDown = 81;
constexpr uint16_t StatusPasses = 1000;
constexpr uint16_t IdlePasses = 100;

// Reads the local keyboard; an extended key yields its scan code after the
// hot keys and the time keys have had their turn.
void TakeLocalKey(char& key) {
  // Returning without touching key keeps a character that TakeRemoteChar has just put there.
  if (!KeyPressed()) return;
  key = ReadKey();
  if (key != 0 || !KeyPressed()) return;
  uint8_t scan = static_cast<uint8_t>(ReadKey());
  DispatchHotKey(scan);
  if (scan == ScanPageUp) {
    DoorSession.TimeAdjust = static_cast<int16_t>(DoorSession.TimeAdjust + 2);
    scan = 0;
  } else if (scan == ScanPageDown) {
    DoorSession.TimeAdjust = static_cast<int16_t>(DoorSession.TimeAdjust - 2);
    scan = 0;
  }
  key = static_cast<char>(scan);
}

void DrawCountdown(const PString& t) {
  // Column 50 is where the number stands in the warning line, after 48 characters of text and the
  // parenthesis.
  DoorGotoXY(50, 24);
  DoorSetColor(11, 4);
  DoorWrite(t);
  DoorSetColor(15, 4);
  DoorWrite(")");
  DoorSetColor(14, 4);
  DoorWrite(" seconds! ");
  DoorClrEol();
}
}  // namespace

[[noreturn]] void CarrierLoss() {
  ConsoleWriteLn();
  ConsoleWriteLn("Carrier Dropped, returning to BBS.");
  RemoveInUseFlag();
  Halt(0);
}

[[noreturn]] void ConsoleLoss() {
  RemoveInUseFlag();
  Halt(0);
}

void ElapsedSince(uint32_t h0, uint32_t m0, uint32_t s0, uint16_t& hours, uint16_t& minutes,
                  uint16_t& seconds) {
  uint8_t h, m, s, hundredths;
  DosGetTime(h, m, s, hundredths);
  int32_t hour = h;
  // One midnight is allowed for.
  if (hour < static_cast<int32_t>(h0)) hour += 24;
  // Started at 23:50:00 and now 00:10:30: hour becomes 24, t is 87030 - 85800 = 1230, which splits
  // into 0 hours, 20 minutes and 30 seconds.
  int32_t t = (hour * 3600 + m * 60 + s) - static_cast<int32_t>(h0 * 3600 + m0 * 60 + s0);
  hours = static_cast<uint16_t>(t >= 3600 ? t / 3600 : 0);
  t -= (t / 3600) * 3600;
  minutes = static_cast<uint16_t>(t >= 60 ? t / 60 : 0);
  seconds = static_cast<uint16_t>(t - (t / 60) * 60);
}

int16_t MinutesRemaining() {
  uint16_t eh, em, es;
  ElapsedSince(DoorSession.StartHour, DoorSession.StartMinute, DoorSession.StartSecond, eh, em, es);
  return static_cast<int16_t>(DoorSession.TimeLeft + DoorSession.TimeAdjust - (eh * 60 + em));
}

void WaitForKey(char& key) {
  int16_t lastMark = MinutesRemaining();
  uint16_t pass = 0;
  key = 0;
  LastKeyRemote = false;
  do {
    if (!DoorSession.LocalMode) {
      if (!SerialCarrier()) CarrierLoss();
      if (TakeRemoteChar(key)) LastKeyRemote = true;
    }
    TakeLocalKey(key);
    if (key == 0 && pass % IdlePasses == IdlePasses - 1) GiveTime();
    if (DoorSession.StatusLineOn) {
      pass++;
      if (pass == 1) DoorStatusLine();
      if (pass == StatusPasses) pass = 0;
    } else {
      // The status line is off while a text is paged: the time limit is
      // checked here instead, so no wait holds the node past it.
      TimeLimitEnd();
    }
    if (!DoorKeyPressed() && lastMark - MinutesRemaining() >= DoorSession.InactivityMinutes) {
      InactivityWarning();
      lastMark = MinutesRemaining();
    }
  } while (key == 0);
}

void InactivityWarning() {
  DoorGotoXY(1, 24);
  DoorSetColor(0, 0);
  DoorClrEol();
  DoorSetColor(14, 4);
  DoorWrite("                 Inactivity Warning! Log Off in ");
  DoorSetColor(15, 4);
  DoorWrite("(");
  DoorSetColor(11, 4);
  DoorWrite("30");
  DoorSetColor(15, 4);
  DoorWrite(")");
  DoorSetColor(14, 4);
  DoorWrite(" seconds! ");
  DoorClrEol();

  // The count is drawn when it changes, not on every pass: redrawing a
  // field that shows the same number floods the caller's line for half a
  // minute, and the steady output would keep the wait from ever idling.
  PString shown;
  PString t;
  do {
    uint16_t eh, em, es;
    ElapsedSince(DoorSession.StartHour, DoorSession.StartMinute, DoorSession.StartSecond, eh, em,
                 es);
    // es is the seconds part of the time since the session began, not since the warning. At 12 the
    // field shows 18, at 30 it shows 0 and the count ends.
    t = NumberText(static_cast<int16_t>(30 - es));
    t.Truncate(2);
    if (t != shown) {
      DrawCountdown(t);
      shown = t;
    }
  } while (t != "0" && !DoorKeyPressed());

  DoorGotoXY(1, 24);
  DoorSetColor(0, 0);
  DoorClrEol();
  // Any other text means that a key ended the wait; it is still unread and is left for WaitForKey.
  if (t != "0") return;
  DoorSetColor(15, 0);
  DoorWrite("             User caught sleeping at keyboard, Returning to BBS!");
  Delay(1500);
  RemoveInUseFlag();
  Halt(0);
}

bool TimeLimitReached() {
  return DoorSession.TimeLimitOn && MinutesRemaining() < DoorSession.TimeLimitMinimum;
}

void TimeLimitEnd() {
  if (!TimeLimitReached()) return;
  CursorOn();
  DoorWriteLn();
  RemoveInUseFlag();
  Halt(0);
}

// A send that waits for the line (a caller who stopped reading) is a wait
// as well: the time limit ends the session there, and so does a wait as
// long as the inactivity limit (a minute at least), with the inactivity
// end's words. The end's own text then goes out only as far as the line
// takes it.
bool WatchWhileSending(bool firstTurn) {
  if (sendEnding) return true;
  uint8_t h, m, s, hundredths;
  if (firstTurn) {
    DosGetTime(h, m, s, hundredths);
    sendWaitFrom[0] = h;
    sendWaitFrom[1] = m;
    sendWaitFrom[2] = s;
  }
  if (TimeLimitReached()) {
    sendEnding = true;
    TimeLimitEnd();
  }
  uint16_t eh, em, es;
  ElapsedSince(sendWaitFrom[0], sendWaitFrom[1], sendWaitFrom[2], eh, em, es);
  uint32_t limit = DoorSession.InactivityMinutes ? DoorSession.InactivityMinutes : 1;
  if (eh * 60u + em < limit) return false;
  sendEnding = true;
  DoorGotoXY(1, 24);
  DoorSetColor(15, 0);
  DoorWrite("             User caught sleeping at keyboard, Returning to BBS!");
  Delay(1500);
  RemoveInUseFlag();
  Halt(0);
}

void RemoveInUseFlag() {
  const PString flag = "INUSE.FLG";
  uint16_t handle;
  if (DosOpen(flag, 0, handle) != 0) return;
  DosClose(handle);
  // A flag that cannot be deleted stays; the session ends all the same.
  DosDelete(flag);
}

void DoorExitRoutine() {
  // The older handler is put back first, so the exit chain goes on with it.
  ExitProc = previousExit;
  if (!DoorSession.LocalMode) DoorClosePort();
  Regs r;
  r.ax = 0x0F00;
  Intr(0x10, r);
  // Setting a mode clears the screen, so it is done only when the mode has changed.
  if (r.al() != DoorSession.SavedVideoMode) {
    r = Regs();
    r.ax = static_cast<uint16_t>(DoorSession.SavedVideoMode & 0xFF);
    Intr(0x10, r);
  }
  CursorOn();
}

void InstallDoorExitRoutine() {
  // A second call while it is installed would store DoorExitRoutine as its own predecessor, and
  // the chain would never end.
  previousExit = ExitProc;
  ExitProc = DoorExitRoutine;
}

void ResetKeyWait() {
  previousExit = nullptr;
  sendEnding = false;
}
