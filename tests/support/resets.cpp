/*
 * Puts the door's global state back to its start values, one module after another, and can then
 * set up a running session on top of it. Both steps read the clock, so the host must be installed
 * first.
 */
#include "resets.h"

#include "app/browser.h"
#include "app/cleanup.h"
#include "app/cmdline.h"
#include "app/viewercfg.h"
#include "comm/serial.h"
#include "door/hotkeys.h"
#include "door/keywait.h"
#include "door/localansi.h"
#include "door/localvideo.h"
#include "door/output.h"
#include "door/session.h"
#include "dos/exec.h"
#include "dos/swap.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"
#include "setup/config.h"

void ResetDoorRecords() {
  ResetDoorSession();
  // The session begins now: the key wait ends one past its time limit.
  uint8_t h, m, sec, hs;
  // Set after ResetDoorSession, which would otherwise wipe the start time again.
  DosGetTime(h, m, sec, hs);
  DoorSession.StartHour = h;
  DoorSession.StartMinute = m;
  DoorSession.StartSecond = sec;
  ResetDoorOutput();
  ResetKeyWait();
  ResetLocalVideo();
  ResetLocalAnsiState();
  ResetHotKeys();
  ResetDoorConfig();
  ResetSerial();
  ResetExec();
  ResetSwap();
  ResetCommandLine();
  ResetViewerConfig();
  ResetBrowser();
  ResetCleanup();
  FileOpenMode = 2;
  // Has to follow ResetSerial, so that the serial reset cannot undo it.
  SerialCarrierLost = CarrierLoss;  // as the door start-up leaves it
}

void StartDoorSession(bool local, int16_t timeLeft) {
  DoorSessionRecord& s = DoorSession;
  s.LocalMode = local;
  s.UserFirstName = "JOHN";
  s.UserLastName = "SMITH";
  s.TimeLeft = timeLeft;
  ProgramName = "ZIPGLASS 1.0";
  Window(1, 1, 80, 24);
  uint8_t h, m, sec, hs;
  // Read afresh, because a test may have moved the clock since the reset.
  DosGetTime(h, m, sec, hs);
  s.StartHour = h;
  s.StartMinute = m;
  s.StartSecond = sec;
  LocalVideoStartup();  // DOS 7: the wait releases time slices
  InstallHotKeys();
  if (!local) {
    s.ComPort = 1;
    DoorOpenPort();
  }
}
