#include "door/rip.h"

#include "comm/serial.h"
#include "door/keywait.h"
#include "door/output.h"
#include "door/session.h"
#include "pc/cpu.h"
#include "pc/crt.h"

namespace {
constexpr int AnswerPasses = 666;
constexpr int AnswerMax = 14;
}  // namespace

bool DetectRip() {
  if (DoorSession.LocalMode) return false;
  // Black text: whatever the terminal shows in reply stays unseen.
  SendRemote(PString(AnsiEsc) + "[0;30m\r\n");
  ConsoleWriteLn();
  ConsoleWriteLn("Checking for RIP");
  SendRemote(PString(AnsiEsc) + "[!");
  Delay(222);
  PString answer;
  int passes = 0, received = 0;
  LastKeyRemote = false;
  do {
    char ch = 0;
    passes++;
    if (!SerialCarrier()) {
      ConsoleWriteLn();
      ConsoleWriteLn("Carrier Dropped or Comport not opened.");
      ConsoleWriteLn("Returning to BBS.");
      RemoveInUseFlag();
      Halt(0);
    }
    if (TakeRemoteChar(ch)) LastKeyRemote = true;
    if (ch != 0) {
      answer += ch;
      received++;
    }
    // The 2 ms wait hands the time back already; a released time slice on
    // top would stretch the caller's wait well past the window.
    Delay(2);
  } while (passes <= AnswerPasses && received < AnswerMax);
  bool rip = Copy(answer, 1, 3) == "RIP";
  if (rip) {
    ConsoleWriteLn("Rip Detected");
    char ch = 0;
    if (TakeRemoteChar(ch)) LastKeyRemote = true;
  }
  DoorWriteLn();
  return rip;
}
