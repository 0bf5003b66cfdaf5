#include "door/keywait.h"

#include "comm/serial.h"
#include "door/output.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "setup/session.h"

namespace {
ExitHandler previousExit = nullptr;
}

void ElapsedSince(uint32_t, uint32_t, uint32_t, uint16_t& hours, uint16_t& minutes, uint16_t& seconds) {
  hours = minutes = seconds = 0;
}

int16_t MinutesRemaining() { return static_cast<int16_t>(DoorSession.TimeLeft + DoorSession.TimeAdjust); }

// Takes keys from both sides; the watch comes with the session issue.
void WaitForKey(char& key) {
  key = 0;
  LastKeyRemote = false;
  int pass = 0;
  while (key == 0) {
    if (!DoorSession.LocalMode && TakeRemoteChar(key)) LastKeyRemote = true;
    if (KeyPressed()) key = ReadKey();
    if (key == 0 && ++pass % 100 == 99) GiveTime();
  }
}

void InactivityWarning() {}
void TimeLimitEnd() {}
void RemoveInUseFlag() {}

void DoorExitRoutine() {
  ExitProc = previousExit;
  if (!DoorSession.LocalMode) DoorClosePort();
}

void InstallDoorExitRoutine() {
  previousExit = ExitProc;
  ExitProc = DoorExitRoutine;
}
