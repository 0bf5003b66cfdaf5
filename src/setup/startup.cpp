#include "setup/startup.h"

#include "comm/serial.h"
#include "door/colors.h"
#include "door/hotkeys.h"
#include "door/keywait.h"
#include "door/localansi.h"
#include "door/output.h"
#include "door/rip.h"
#include "door/session.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "setup/config.h"
#include "setup/dropfiles.h"

namespace {
void LocalScreenLayout() {
  DoorSession.ScreenRows = 25;
  Window(1, 1, 80, 25);
  ClrScr();
  // Narrowed after the clear, so the bottom row is blanked too but later scrolling stays out of
  // it.
  Window(1, 1, 80, DoorSession.ScreenRows - 1);
}

PString CurrentDirectory() {
  PString dir;
  DosGetCurDir(0, dir);
  return PString(static_cast<char>('A' + DosGetDrive())) + ":\\" + dir;
}

// The caller's port through the configured driver; a FOSSIL that did not
// come up is reported on the local console and the session goes on.
void OpenCallersPort() {
  if (DoorSession.UseFossil)
    SerialSelectFossil();
  else
    SerialSelectInternal();
  // A caller who hangs up while the door waits to send ends the session
  // as every carrier loss does, so the node's INUSE.FLG goes too.
  SerialCarrierLost = CarrierLoss;
  SerialSendWatch = WatchWhileSending;
  DoorOpenPort();
  if (DoorSession.UseFossil && !SerialOpenOk) {
    ConsoleWriteLn();
    ConsoleWriteLn("Fossil was not initialized properly! You should change to INTERNAL");
    ConsoleWriteLn("communications routines.");
    Delay(1500);
  }
}

// Without DESQview there is no one to give a pause to: the DESQview answer
// decides whether its pause calls do anything.
void SettleDesqviewPause() {
  Regs r;
  r.ax = 0x2B01;
  r.cx = 0x4445;
  r.dx = 0x5351;
  Intr(0x21, r);
  if (r.al() == 0xFF && IdleMethod == IdleMethodKind::DesqviewPause)
    IdleMethod = IdleMethodKind::None;
}
}  // namespace

void DoorStartup(const PString& configFileName) {
  DoorSessionRecord& s = DoorSession;
  // Where to come back to after the sysop's shell; the local ANSI
  // interpreter starts outside any sequence.
  s.StartDirectory = CurrentDirectory();
  LocalAnsiReset();
  // The kit's defaults, before the configuration and the drop file.
  s.InactivityMinutes = 4;
  Regs video;
  video.setAh(0x0F);  // the video mode, as the BIOS tells it
  Intr(0x10, video);
  s.SavedVideoMode = video.al();
  s.RemoteBacklog = PString();
  s.StackedCommands = PString();
  s.LocalAnsi = false;
  s.PortOpen = false;
  LocalScreenLayout();
  s.NodeNumber = 1;
  s.StatusFore = 7;
  s.StatusBack = 1;
  s.ForcedGraphics = 0;
  s.ComPort = 0;
  s.PushedBackKey = 0;
  // Every end from here on runs the door's exit routine, a lost console's
  // too; the hot keys and the machine's port table are in place before the
  // configuration.
  InstallDoorExitRoutine();
  ConsoleLostHandler = ConsoleLoss;
  s.StatusNeedsRedraw = true;
  InstallHotKeys();
  SerialGetPortDefaults(s.PortBase, s.PortIrq);
  ReadDoorConfig(configFileName);
  // The configuration may have changed the screen's rows.
  LocalScreenLayout();
  LocalTextColor(7);
  LocalTextBackground(0);
  s.DefaultFore = 7;
  s.DefaultBack = 0;
  // The session starts now, to the second: hundredths are dropped.
  uint8_t hour, minute, second, hundredths;
  DosGetTime(hour, minute, second, hundredths);
  s.StartHour = hour;
  s.StartMinute = minute;
  s.StartSecond = second;
  // The caller from the drop file or the local logon; the cards sit where
  // the configuration says.
  ReadDropFile(s.BbsType);
  SerialSetPortTable(s.PortBase, s.PortIrq);
  if (!s.LocalMode) OpenCallersPort();
  // RIP graphics: forced by /R, else asked of the caller's terminal.
  if (s.ForcedGraphics == 4) s.GraphicsMode = 5;
  if (s.GraphicsMode != 5 && DetectRip()) s.GraphicsMode = 5;
  SettleDesqviewPause();
  // The caller's colours start at the defaults; an ANSI caller is sent the
  // status line's.
  s.CurrentFore = s.DefaultFore;
  s.CurrentBack = s.DefaultBack;
  if (s.GraphicsMode == 3) {
    DoorTextColor(s.StatusFore);
    DoorTextBackground(s.StatusBack);
  }
  // The time limit and typed-ahead input start afresh; names are shown in
  // upper case, and node 0 is node 1.
  s.TimeLimitOn = true;
  s.TimeAdjust = 0;
  s.LastInput = PString();
  s.PendingInput = PString();
  s.TimeLimitMinimum = 1;
  SetCut(s.UserFirstName, UpCase(s.UserFirstName), 30);
  SetCut(s.UserLastName, UpCase(s.UserLastName), 30);
  if (s.NodeNumber == 0) s.NodeNumber = 1;
  DoorOutputSetup();
}
