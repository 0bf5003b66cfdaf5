#include "door/output.h"

#include "comm/serial.h"
#include "door/colors.h"
#include "door/localansi.h"
#include "door/session.h"
#include "pc/cpu.h"
#include "pc/crt.h"

bool LastKeyRemote = false;
uint8_t LocalFore = 7;
uint8_t LocalBack = 0;
IdleMethodKind IdleMethod = IdleMethodKind::None;
PString ProgramName = "Quorvane 1.0";
TextRec DoorOutput;

namespace {

void LocalShow(const PString& s) {
  if (DoorSession.LocalAnsi)
    LocalAnsiWrite(s);
  else
    ConsoleWrite(s);
}

uint16_t DoorOutputWrite(TextRec& t) {
  // At most bufSize characters (128), a text of DoorWrite's.
  DoorWrite(PString(std::string_view(t.buffer, t.bufPos)));
  t.bufPos = 0;
  return 0;
}

uint16_t DoorOutputClose(TextRec&) { return 0; }

uint16_t DoorOutputOpen(TextRec& t) {
  t.mode = TextMode::Output;
  t.inOutFunc = DoorOutputWrite;
  t.flushFunc = DoorOutputWrite;
  return 0;
}
}  // namespace

void SendRemote(const PString& s) {
  for (int i = 0; i < s.Length(); i++) SerialSend(s[i]);
}

void DoorWrite(const PString& s) {
  if (!DoorSession.LocalMode) SendRemote(s);
  ConsoleMirroring++;  // the caller's text, not a message of the door's own
  LocalShow(s);
  ConsoleMirroring--;
}

void DoorWriteLn(const PString& s) {
  PString line = s + "\r\n";
  if (!DoorSession.LocalMode) SendRemote(line);
  ConsoleMirroring++;
  if (DoorSession.LocalAnsi)
    LocalAnsiWrite(line);
  else
    ConsoleWriteLn(s);
  ConsoleMirroring--;
}

void DoorClrScr(uint8_t alsoLocal) {
  // Only BBS terminals home the cursor on a clear, as ANSI.SYS did.
  if (!DoorSession.LocalMode) SendRemote(PString(AnsiEsc) + "[2J" + AnsiEsc + "[H");
  if (alsoLocal == 1) ClrScr();
}

void DoorClrEol() {
  if (!DoorSession.LocalMode) SendRemote(PString(AnsiEsc) + "[K");
  ClrEol();
}

void DoorGotoXY(uint8_t x, uint8_t y) {
  GotoXY(x, y);
  if (!DoorSession.LocalMode)
    SendRemote(PString(AnsiEsc) + "[" + IntText(y) + ";" + IntText(x) + "f");
}

void LocalTextColor(uint8_t c) {
  if (DoorSession.LocalColor) TextColor(c);
  LocalFore = c;
}

void LocalTextBackground(uint8_t c) {
  if (DoorSession.LocalColor) TextBackground(c & 7);
  LocalBack = c;
}

namespace {
// The caller's line as keys. A terminal ends a line with CR LF, CR NUL (telnet)
// or a lone LF, and its Backspace key often sends DEL; the door knows CR and BS.
bool callerAfterCr = false;  // the last byte from the line was CR

char CallerKey(char c) {
  if (c == '\n') return '\r';
  if (c == '\x7f') return '\b';
  return c;
}
}  // namespace

// A byte read ahead from the line, or -1 for none; an int, so that a received NUL differs from an
// empty slot.
int CallerHeldByte = -1;

// The LF or NUL that follows a CR is dropped here, so that neither a key
// test nor a key wait ever takes it for a key.
bool HoldCallerByte() {
  do {
    char c;
    SerialReceive(c);
    bool follower = callerAfterCr && (c == '\n' || c == '\0');
    // Updated after the test, and cleared by the follower itself: CR LF LF gives two Enter keys,
    // not one.
    callerAfterCr = c == '\r';
    if (!follower) CallerHeldByte = static_cast<uint8_t>(c);
  } while (CallerHeldByte < 0 && SerialCharReady());
  return CallerHeldByte >= 0;
}

bool DoorKeyPressed() {
  if (!DoorSession.LocalMode) {
    if (CallerHeldByte >= 0) return true;
    if (SerialCharReady() && HoldCallerByte()) return true;
  }
  return KeyPressed() || !DoorSession.PendingInput.Empty();
}

bool TakeRemoteChar(char& ch) {
  if (!DoorSession.RemoteBacklog.Empty()) {
    ch = CallerKey(DoorSession.RemoteBacklog[0]);
    DoorSession.RemoteBacklog.Delete(0, 1);
    return true;
  }
  // Serial input can be ready and still give no key, when all of it was the LF or NUL after a CR.
  if (CallerHeldByte < 0 && !(SerialCharReady() && HoldCallerByte())) return false;
  ch = CallerKey(static_cast<char>(CallerHeldByte));
  CallerHeldByte = -1;
  return true;
}

PString NumberText(int16_t n) { return IntText(n); }

void DoorOpenPort() {
  SerialFossilNoInit = DoorSession.FossilNoInit;
  SerialOpen(DoorSession.ComPort);
  SerialSetSpeed(DoorSession.LockedBaud != 0 ? DoorSession.LockedBaud : DoorSession.BaudRate);
  DoorSession.PortOpen = true;
}

void DoorClosePort() {
  if (DoorSession.PortOpen) {
    // SerialDrain has to come before SerialClose. With FossilNoInit the port is not closed here,
    // but PortOpen drops either way, so a second call does neither.
    SerialDrain();
    if (!DoorSession.FossilNoInit) SerialClose(DoorSession.ComPort);
  }
  DoorSession.PortOpen = false;
}

void DetectMultitasker() {
  Regs r;
  r.ax = 0x2B01;
  r.cx = 0x4445;
  r.dx = 0x5351;
  Intr(0x21, r);
  if (r.al() != 0xFF) {
    IdleMethod = IdleMethodKind::DesqviewPause;
    return;
  }
  r = Regs();
  r.ax = 0x1600;
  Intr(0x2F, r);
  uint8_t al = r.al();
  if (al != 0x00 && al != 0x01 && al != 0x80 && al != 0xFF) {
    IdleMethod = IdleMethodKind::ReleaseTimeSlice;
    return;
  }
  r = Regs();
  r.ax = 0x3000;
  Intr(0x21, r);
  uint8_t major = r.al();
  IdleMethod =
      (major >= 5 && major <= 29) ? IdleMethodKind::ReleaseTimeSlice : IdleMethodKind::None;
}

void GiveTime() {
  Regs r;
  switch (IdleMethod) {
    case IdleMethodKind::DesqviewPause:
      r.ax = 0x101A;
      Intr(0x15, r);
      r.ax = 0x1000;
      Intr(0x15, r);
      r.ax = 0x1025;
      Intr(0x15, r);
      break;
    case IdleMethodKind::ReleaseTimeSlice:
      r.ax = 0x1680;
      Intr(0x2F, r);
      break;
    case IdleMethodKind::None:
      break;
  }
}

void DoorOutputSetup() {
  DoorOutput = TextRec();
  DoorOutput.handle = -1;
  DoorOutput.mode = TextMode::Closed;
  DoorOutput.bufSize = 128;
  DoorOutput.openFunc = DoorOutputOpen;
  DoorOutput.closeFunc = DoorOutputClose;
  // The open function must be in place before this call, which opens the record for output.
  RewriteText(DoorOutput);
}

void ResetDoorOutput() {
  LastKeyRemote = false;
  callerAfterCr = false;
  CallerHeldByte = -1;
  LocalFore = 7;
  LocalBack = 0;
  ProgramName = "Quorvane 1.0";
  DoorOutput = TextRec();
}
